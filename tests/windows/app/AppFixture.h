// What the Windows suites of the main window share: the one application object, a private
// working folder, a main window built in it, message boxes caught and closed while they are open,
// and the texts the real controls show, read back through their own messages.
#pragma once

#include "Application.h"
#include "Unit1.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_testing {

// The process's TApplication, created at first use and kept to the end.
TApplication& TestApplication();

// A fresh folder under the user's temporary folder, made the current directory for the object's
// life.
class ScopedWorkDir {
public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  // As the system gives it (GetCurrentDirectoryW), without a separator at the end.
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;

private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

struct SeenMessageBox {
  std::string title;
  std::string text;
};

// While it lives, every message box that this process opens is recorded and closed with its OK
// button, from a thread that looks for one every 20 ms.
class MessageBoxCatcher {
public:
  MessageBoxCatcher();
  ~MessageBoxCatcher();
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;
  std::vector<SeenMessageBox> Seen() const;

private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The main window built in a private folder: listFile holds the bytes of ntpservlist.ini, or
// nullopt for a folder without it; makeList, when given, puts whatever the test needs at the
// list's path instead. Message boxes are caught from before the window is built.
class FormInFolder {
public:
  explicit FormInFolder(std::optional<std::string> listFile = std::string());
  FormInFolder(void (*makeList)(const std::filesystem::path& list));
  ~FormInFolder();
  TForm1& operator*() const { return *form_; }
  TForm1* operator->() const { return form_.get(); }
  const ScopedWorkDir& Dir() const { return dir_; }
  const MessageBoxCatcher& Boxes() const { return boxes_; }
  // Writes the list file anew and has the window read it.
  void WriteList(const std::string& bytes) const;

private:
  ScopedWorkDir dir_;
  MessageBoxCatcher boxes_;
  std::unique_ptr<TForm1> form_;
};

// The rows of a report-style list view as the control gives them (LVM_GETITEMTEXTW), UTF-8.
std::vector<std::vector<std::string>> ShownRows(HWND view, int columns);
// The text of one part of a status bar as the control gives it (SB_GETTEXTW), UTF-8.
std::string ShownStatusText(HWND bar, int part);

}  // namespace app_testing
