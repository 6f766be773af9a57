// The folder an installed program starts in, on Windows (platform/StartFolder.h): the user's own
// list in %APPDATA%\Vesperon comes first, else the executable's folder, where the installation
// puts the shipped list. Only the installation's argument moves the program (app/Program.h).
#include "Program.h"
#include "RegularFile.h"
#include "ScopedWorkDir.h"
#include "ServerList.h"
#include "StartFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using gui_testing::ScopedWorkDir;

constexpr char kOwnList[] = "Own server\r\n127.0.0.1\r\n";

fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path ExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// APPDATA as a test sets it, put back as it was afterwards.
class AppDataSetting {
public:
  AppDataSetting() {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", value, 32768);
    if (length > 0 && length < 32768) saved_ = std::wstring(value, length);
  }
  ~AppDataSetting() { ::SetEnvironmentVariableW(L"APPDATA", saved_ ? saved_->c_str() : nullptr); }
  AppDataSetting(const AppDataSetting&) = delete;
  AppDataSetting& operator=(const AppDataSetting&) = delete;

  void Set(const fs::path& folder) const { ::SetEnvironmentVariableW(L"APPDATA", folder.c_str()); }
  void Unset() const { ::SetEnvironmentVariableW(L"APPDATA", nullptr); }

private:
  std::optional<std::wstring> saved_;
};

class StartFolderWindowsTest : public testing::Test {
protected:
  // The user's own folder for the program under an APPDATA of the test's.
  fs::path OwnFolder(const std::wstring& appDataName = L"AppData") {
    const fs::path appData = work_.Path() / appDataName;
    fs::create_directories(appData / "Vesperon");
    appData_.Set(appData);
    return appData / "Vesperon";
  }
  static void WriteList(const fs::path& folder) {
    std::ofstream(folder / kServerListFileName, std::ios::binary) << kOwnList;
  }
  // Entered the folder: the return value and the current folder both name it.
  static void ExpectEntered(const std::string& entered, const fs::path& folder) {
    ASSERT_FALSE(entered.empty());
    EXPECT_TRUE(fs::equivalent(FromUtf8(entered), folder)) << entered;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder)) << fs::current_path();
  }

  ScopedWorkDir work_;  // the folder the program was started in
  AppDataSetting appData_;
};

TEST_F(StartFolderWindowsTest, TheUsersOwnListComesFirst) {
  const fs::path own = OwnFolder();
  WriteList(own);
  ExpectEntered(EnterListFolder(kServerListFileName), own);
  EXPECT_EQ(ReadServerListFile(kServerListFileName), kOwnList);
}

TEST_F(StartFolderWindowsTest, AnOwnFolderWithoutAListLeavesTheShippedOne) {
  OwnFolder();
  ExpectEntered(EnterListFolder(kServerListFileName), ExecutableFolder());
}

TEST_F(StartFolderWindowsTest, AFolderOfTheListsNameIsNoList) {
  fs::create_directory(OwnFolder() / kServerListFileName);
  ExpectEntered(EnterListFolder(kServerListFileName), ExecutableFolder());
}

TEST_F(StartFolderWindowsTest, WithoutAppDataTheShippedOne) {
  appData_.Unset();
  ExpectEntered(EnterListFolder(kServerListFileName), ExecutableFolder());
}

// A user's folder may hold characters of no ANSI code page; the list is read there as the
// program reads it, by its name alone.
TEST_F(StartFolderWindowsTest, AnOwnFolderOfAnyCharacters) {
  const fs::path own = OwnFolder(L"Zeit \u00e4\u00df\u03a9 \u6642\u8a08");
  WriteList(own);
  ExpectEntered(EnterListFolder(kServerListFileName), own);
  EXPECT_EQ(ReadServerListFile(kServerListFileName), kOwnList);
}

TEST_F(StartFolderWindowsTest, OnlyTheInstalledArgumentMovesTheProgram) {
  const fs::path own = OwnFolder();
  WriteList(own);
  char program[] = "vesperon.exe";
  char installed[] = "--installed";
  char other[] = "--other";
  char* plain[] = {program, nullptr};
  char* otherwise[] = {program, other, installed, nullptr};
  ChooseStartFolder(1, plain);
  ChooseStartFolder(3, otherwise);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), work_.Path())) << fs::current_path();
  char* fromShortcut[] = {program, installed, nullptr};
  ChooseStartFolder(2, fromShortcut);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), own)) << fs::current_path();
}

}  // namespace
