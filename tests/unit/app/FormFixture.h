// A main window built in a private working folder, with the server list file the test gives.
#pragma once

#include "GuiTestSupport.h"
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
    if (listFile) dir_.Write("ntpservlist.ini", *listFile);
    form_ = std::make_unique<TForm1>();
  }
  // makeList: puts whatever the test needs at the list's path before the window is built.
  explicit FormInFolder(const std::function<void(const std::filesystem::path& list)>& makeList) {
    TestApplication();
    makeList(dir_.Path() / "ntpservlist.ini");
    form_ = std::make_unique<TForm1>();
  }
  TForm1& operator*() const { return *form_; }
  TForm1* operator->() const { return form_.get(); }
  const ScopedWorkDir& Dir() const { return dir_; }
  void Destroy() { form_.reset(); }

private:
  ScopedWorkDir dir_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace gui_testing
