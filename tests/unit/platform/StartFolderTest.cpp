// The folder an installed program starts in, on Linux (platform/StartFolder.h): the user's own
// list in ${XDG_CONFIG_HOME:-~/.config}/vesperon comes first, as the desktop entry's launcher
// chooses, else share/vesperon beside the executable's folder.
#include "ScopedWorkDir.h"
#include "StartFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using gui_testing::ScopedWorkDir;

constexpr char kList[] = "ntpservlist.ini";

// An environment variable as a test sets it, put back as it was afterwards.
class Setting {
public:
  explicit Setting(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~Setting() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  void Set(const fs::path& value) const { ::setenv(name_, value.c_str(), 1); }
  void Unset() const { ::unsetenv(name_); }

private:
  const char* name_;
  std::optional<std::string> saved_;
};

class StartFolderTest : public testing::Test {
protected:
  static void WriteList(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / kList) << "Own server\n127.0.0.1\n";
  }
  // The test program runs from the build tree, whose bin/ has no share/vesperon beside it.
  static void ExpectStayed(const std::string& entered, const fs::path& folder) {
    EXPECT_EQ(entered, "");
    EXPECT_EQ(fs::current_path(), folder);
  }

  ScopedWorkDir work_;  // the folder the program was started in
  Setting config_{"XDG_CONFIG_HOME"};
  Setting home_{"HOME"};
};

TEST_F(StartFolderTest, TheUsersOwnListComesFirst) {
  config_.Set(work_.Path() / "config");
  WriteList(work_.Path() / "config" / "vesperon");
  EXPECT_EQ(EnterListFolder(kList), (work_.Path() / "config" / "vesperon").string());
  EXPECT_EQ(fs::current_path(), work_.Path() / "config" / "vesperon");
}

TEST_F(StartFolderTest, WithoutXdgConfigHomeTheHomesConfigFolder) {
  config_.Unset();
  home_.Set(work_.Path() / "home");
  WriteList(work_.Path() / "home" / ".config" / "vesperon");
  EXPECT_EQ(EnterListFolder(kList), (work_.Path() / "home" / ".config" / "vesperon").string());
}

TEST_F(StartFolderTest, WithoutAnOwnListTheInstalledFolder) {
  ASSERT_FALSE(fs::exists(fs::canonical("/proc/self/exe").parent_path() / "../share/vesperon"));
  config_.Set(work_.Path() / "config");
  fs::create_directories(work_.Path() / "config" / "vesperon");
  ExpectStayed(EnterListFolder(kList), work_.Path());
}

TEST_F(StartFolderTest, AFolderOfTheListsNameIsNoList) {
  config_.Set(work_.Path() / "config");
  fs::create_directories(work_.Path() / "config" / "vesperon" / kList);
  ExpectStayed(EnterListFolder(kList), work_.Path());
}

}  // namespace
