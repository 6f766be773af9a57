// A main window built in a private working folder, with the server list file the test gives; the
// same on every backend (the Linux and the Windows suites of the main window build it).
#pragma once

#include "ScopedWorkDir.h"
#include "ServerList.h"
#include "TestApplication.h"
#include "Unit1.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gui_testing {

class FormInFolder {
public:
  // listFile: the bytes of ntpservlist.ini, or nullopt for a folder without it.
  explicit FormInFolder(std::optional<std::string> listFile = std::string()) {
    TestApplication();
    if (listFile) dir_.Write(kServerListFileName, *listFile);
    form_ = std::make_unique<TForm1>();
  }
  // makeList: puts whatever the test needs at the list's path before the window is built.
  explicit FormInFolder(const std::function<void(const std::filesystem::path& list)>& makeList) {
    TestApplication();
    makeList(dir_.Path() / kServerListFileName);
    form_ = std::make_unique<TForm1>();
  }
  TForm1& operator*() const { return *form_; }
  TForm1* operator->() const { return form_.get(); }
  const ScopedWorkDir& Dir() const { return dir_; }
  void Destroy() { form_.reset(); }
  // Writes the list file anew and has the window read it.
  void WriteList(const std::string& bytes) const {
    dir_.Write(kServerListFileName, bytes);
    form_->LoadServerList();
  }

private:
  ScopedWorkDir dir_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace gui_testing
