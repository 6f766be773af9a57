// What the GUI tests share: the one application object, message boxes found and closed while
// they are open, bounded waits that keep the event loop turning, and a private working folder.
#pragma once

#include "Application.h"
#include "Forms.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui_testing {

// The process's TApplication, created at first use and kept to the end.
TApplication& TestApplication();

struct SeenMessageBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;  // the texts of its buttons
  bool applicationModal = false;
};

// While it lives, every message box that opens is recorded and closed with its first button,
// from a zero-delay timer that runs inside the box's own event loop.
class MessageBoxWatcher {
public:
  MessageBoxWatcher();
  ~MessageBoxWatcher();
  const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
  void Poll();
  QTimer timer_;
  std::vector<SeenMessageBox> seen_;
};

// Turns the event loop until done() is true or the limit has passed; returns done(). The limit
// is generous, since a wait that holds ends as soon as it does: on a loaded machine the first
// message box of a process has taken more than 5 s to show.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Handles the events that are due now, without waiting.
void ProcessPendingEvents();

// Counts the close events that reach the form's window from now on.
std::shared_ptr<int> CountCloses(const TForm& form);

// The smallest form there is: a window with nothing in it, closes counted.
class BareForm : public TForm {
public:
  BareForm();
  int Closes() const { return *closes_; }

private:
  std::shared_ptr<int> closes_;
};

// A fresh temporary folder made the current directory for the object's life.
class ScopedWorkDir {
public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  const std::filesystem::path& Path() const { return path_; }
  // Writes bytes to a file in the folder.
  void Write(const std::string& name, const std::string& bytes) const;

private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace gui_testing
