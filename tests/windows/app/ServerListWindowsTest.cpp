// The server list on Windows: the file read through the system's own calls, the error text as
// the system words it, who may control a list that is read, and the rows the real list view
// shows (the files are the Linux suite's too: tests/unit/app/ListRowsCases.h).
#include "Exceptions.h"
#include "FormFixture.h"
#include "ListRowsCases.h"
#include "ServerList.h"
#include "Win32GuiTestSupport.h"
#include "Win32Native.h"
#include "win32/FileTrustRule.h"

#include <aclapi.h>
#include <commctrl.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using gui_testing::FormInFolder;
using gui_testing::MessageBoxWatcher;
using gui_testing::ScopedWorkDir;
using gui_testing::ShownRows;

std::string operator""_b(const char* s, std::size_t n) { return std::string(s, n); }

TEST(ServerListFileWindowsTest, ReadsTheBytesUnchanged) {
  ScopedWorkDir dir;
  const std::string bytes = "\xEF\xBB\xBFn\r\n\x00\xFF\r\n\x1A tail"_b;  // Ctrl-Z is no end
  dir.Write(kServerListFileName, bytes);
  EXPECT_EQ(ReadServerListFile(kServerListFileName), bytes);
}

// Windows has no folder link, FIFO or device under a file's name that a user would make; what
// it has is a missing file and a folder, which cannot be opened as a file at all.
struct Unreadable {
  const char* name;
  void (*make)(const std::filesystem::path& list);
  int systemError;  // the code whose system text ends the message
};

void Missing(const std::filesystem::path&) {}
void Folder(const std::filesystem::path& list) { std::filesystem::create_directory(list); }

const Unreadable kUnreadable[] = {
    {"Missing", Missing, ERROR_FILE_NOT_FOUND},
    {"Folder", Folder, ERROR_ACCESS_DENIED},
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class OpenErrorWindowsTest : public testing::TestWithParam<Unreadable> {};

TEST_P(OpenErrorWindowsTest, MessageNamesTheFullPathAndTheSystemText) {
  ScopedWorkDir dir;
  GetParam().make(dir.Path() / kServerListFileName);
  const std::string systemText = SystemErrorText(GetParam().systemError);
  ASSERT_FALSE(systemText.empty());
  const std::string expected = "Cannot open file \"" + dir.Path().string() + "\\" +
                               kServerListFileName + "\". " + systemText;
  try {
    ReadServerListFile(kServerListFileName);
    FAIL() << "no error raised";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), expected);
  }
}

// At start the error goes to the default error display, with its full stop, and the window comes
// up with an empty list.
TEST_P(OpenErrorWindowsTest, AtStartTheErrorBoxShowsItAndTheListIsEmpty) {
  const MessageBoxWatcher watcher;
  FormInFolder form(GetParam().make);
  const auto boxes = watcher.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, gui_testing::TestApplication().Title());
  EXPECT_EQ(boxes[0].text, "Cannot open file \"" + form.Dir().Path().string() + "\\" +
                               kServerListFileName + "\". " +
                               SystemErrorText(GetParam().systemError) + ".");
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
  EXPECT_TRUE(ShownRows(NativeView(*form->lv_serv), 2).empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenErrorWindowsTest, testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Who controls the list -------------------------------------------------------------------

// The rule through its inputs, as the clock service's membership check is tested: wine keeps no
// owner of its own (every file is the user's) and builds the access list from the Unix modes.
const std::wstring kUser = L"S-1-5-21-1-2-3-1001";
const std::wstring kAnotherUser = L"S-1-5-21-1-2-3-1002";
constexpr wchar_t kSystem[] = L"S-1-5-18";
constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr wchar_t kUsers[] = L"S-1-5-32-545";
constexpr wchar_t kAuthenticatedUsers[] = L"S-1-5-11";
constexpr wchar_t kEveryone[] = L"S-1-1-0";
constexpr wchar_t kCreatorOwner[] = L"S-1-3-0";
constexpr wchar_t kOwnerRights[] = L"S-1-3-4";
// "Modify" as the file properties' Security tab grants it: all but changing who may.
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

AccessEntry Allow(std::wstring trustee, DWORD rights) { return {true, false, rights, trustee}; }
AccessEntry Deny(std::wstring trustee, DWORD rights) { return {false, false, rights, trustee}; }
AccessEntry InheritOnly(AccessEntry entry) {
  entry.inheritOnly = true;
  return entry;
}

// What a file in a user's own folder inherits: full control for SYSTEM, Administrators and the
// user alone.
std::vector<AccessEntry> UsersOwn(std::vector<AccessEntry> more = {}) {
  std::vector<AccessEntry> entries = {Allow(kSystem, FILE_ALL_ACCESS),
                                      Allow(kAdministrators, FILE_ALL_ACCESS),
                                      Allow(kUser, FILE_ALL_ACCESS)};
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// What an installed program's folder gives: Users may read, CREATOR OWNER's entry is for what
// is made there later.
std::vector<AccessEntry> Installed() {
  return {Allow(kTrustedInstaller, FILE_ALL_ACCESS), Allow(kSystem, FILE_ALL_ACCESS),
          Allow(kAdministrators, FILE_ALL_ACCESS),
          Allow(kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE),
          InheritOnly(Allow(kCreatorOwner, GENERIC_ALL))};
}

struct SecurityCase {
  const char* name;
  SecurityFacts facts;
  FileTrust asFile;
  FileTrust asFolder;
};

void PrintTo(const SecurityCase& c, std::ostream* os) { *os << c.name; }

using enum FileTrust;

const SecurityCase kSecurityCases[] = {
    {"TheUsersOwn", {kUser, UsersOwn()}, trusted, trusted},
    {"InstalledByTrustedInstaller", {kTrustedInstaller, Installed()}, trusted, trusted},
    {"OwnedBySystem", {kSystem, UsersOwn()}, trusted, trusted},
    {"OwnedByAdministrators", {kAdministrators, UsersOwn()}, trusted, trusted},
    {"OwnedByAnotherUser", {kAnotherUser, UsersOwn()}, ownedByAnother, folderOwnedByAnother},
    {"OwnedByTheUsersGroup", {kUsers, UsersOwn()}, ownedByAnother, folderOwnedByAnother},
    {"OwnerNotKnown", {L"", UsersOwn()}, ownedByAnother, folderOwnedByAnother},
    {"NoAccessList", {kUser, std::nullopt}, writableByOthers, folderWritableByOthers},
    {"OthersMayRead", {kUser, UsersOwn({Allow(kEveryone, FILE_GENERIC_READ)})}, trusted, trusted},
    {"EveryoneMayWrite",
     {kUser, UsersOwn({Allow(kEveryone, FILE_GENERIC_WRITE)})},
     writableByOthers,
     trusted},
    {"UsersMayModify", {kUser, UsersOwn({Allow(kUsers, kModify)})}, writableByOthers, trusted},
    {"AnotherMayAppend",
     {kUser, UsersOwn({Allow(kAnotherUser, FILE_APPEND_DATA)})},
     writableByOthers,
     trusted},
    {"AnotherMayDelete",
     {kUser, UsersOwn({Allow(kAnotherUser, DELETE)})},
     writableByOthers,
     trusted},
    {"AnotherMayDeleteWhatItHolds",
     {kUser, UsersOwn({Allow(kAnotherUser, FILE_DELETE_CHILD)})},
     trusted,
     folderWritableByOthers},
    {"AnotherMayChangeWhoMay",
     {kUser, UsersOwn({Allow(kAnotherUser, WRITE_DAC)})},
     writableByOthers,
     folderWritableByOthers},
    {"AnotherMayTakeIt",
     {kUser, UsersOwn({Allow(kAnotherUser, WRITE_OWNER)})},
     writableByOthers,
     folderWritableByOthers},
    {"EveryoneFullControl",
     {kUser, UsersOwn({Allow(kEveryone, FILE_ALL_ACCESS)})},
     writableByOthers,
     folderWritableByOthers},
    {"EveryoneGenericAll",
     {kUser, UsersOwn({Allow(kEveryone, GENERIC_ALL)})},
     writableByOthers,
     folderWritableByOthers},
    // A system drive's root: every account may add a file there, not remove another's.
    {"OthersMayAddFiles",
     {kSystem, UsersOwn({Allow(kAuthenticatedUsers, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY)})},
     writableByOthers,
     trusted},
    {"ForWhatIsMadeThereLater",
     {kUser, UsersOwn({InheritOnly(Allow(kEveryone, GENERIC_ALL))})},
     trusted,
     trusted},
    {"ADenialDoesNotUndoAGrant",
     {kUser, UsersOwn({Deny(kEveryone, FILE_ALL_ACCESS), Allow(kEveryone, FILE_ALL_ACCESS)})},
     writableByOthers,
     folderWritableByOthers},
    {"ADenialAlone", {kUser, UsersOwn({Deny(kEveryone, FILE_ALL_ACCESS)})}, trusted, trusted},
    {"OwnerRights", {kUser, UsersOwn({Allow(kOwnerRights, FILE_ALL_ACCESS)})}, trusted, trusted},
    {"AnAccountNotKnown",
     {kUser, UsersOwn({Allow(L"", FILE_ALL_ACCESS)})},
     writableByOthers,
     folderWritableByOthers},
    // FAT keeps no owners nor access lists: whatever the system shows counts as the user's.
    {"AVolumeWithoutAccessLists", {kAnotherUser, std::nullopt, false}, trusted, trusted},
};

class FileTrustRuleWindowsTest : public testing::TestWithParam<SecurityCase> {};

TEST_P(FileTrustRuleWindowsTest, AsAFileAndAsAFolder) {
  EXPECT_EQ(JudgeFile(GetParam().facts, kUser), GetParam().asFile);
  EXPECT_EQ(JudgeFolder(GetParam().facts, kUser), GetParam().asFolder);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FileTrustRuleWindowsTest, testing::ValuesIn(kSecurityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user whose SID the system did not give is nobody's match, not the match of an owner that
// could not be read either.
TEST(FileTrustRuleWindowsTest, AnUnknownUserOwnsNothing) {
  EXPECT_EQ(JudgeFile({L"", UsersOwn()}, L""), ownedByAnother);
  EXPECT_EQ(JudgeFolder({L"", UsersOwn()}, L""), folderOwnedByAnother);
}

// The real files, as wine shows them: an access list given through the system's own call, which
// wine keeps as the file's Unix mode and shows again as Everyone's entry.
std::wstring ThisProcessUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  DWORD size = 0;
  const bool got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  if (!got || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
    return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// Gives the file or folder an access list in which the user and everyone have full control.
void LetEveryoneChange(const std::filesystem::path& path) {
  const std::wstring sddl = L"D:P(A;;FA;;;" + ThisProcessUserSid() + L")(A;;FA;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* list = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  std::wstring name = path.wstring();
  const DWORD error = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
  ::LocalFree(descriptor);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
}

struct ChangedByEveryone {
  const char* name;
  void (*make)(const std::filesystem::path& list);
  const char* why;
};

void PrintTo(const ChangedByEveryone& c, std::ostream* os) { *os << c.name; }

void WritableFile(const std::filesystem::path& list) {
  std::ofstream(list, std::ios::binary) << "Local\r\n127.0.0.1\r\n";
  LetEveryoneChange(list);
}

void FileInAWritableFolder(const std::filesystem::path& list) {
  std::ofstream(list, std::ios::binary) << "Local\r\n127.0.0.1\r\n";
  LetEveryoneChange(list.parent_path());
}

const ChangedByEveryone kChangedByEveryone[] = {
    {"WritableFile", WritableFile, "Others may write to it"},
    {"FileInAWritableFolder", FileInAWritableFolder,
     "Others may replace it: its folder is writable by others"},
};

class ListControlWindowsTest : public testing::TestWithParam<ChangedByEveryone> {};

TEST_P(ListControlWindowsTest, TheMessageSaysWhy) {
  ScopedWorkDir dir;
  GetParam().make(dir.Path() / kServerListFileName);
  const std::string expected = "Cannot open file \"" + dir.Path().string() + "\\" +
                               kServerListFileName + "\". " + GetParam().why;
  try {
    ReadServerListFile(kServerListFileName);
    FAIL() << "no error raised";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), expected);
  }
}

TEST_P(ListControlWindowsTest, AtStartTheErrorBoxSaysWhyAndTheListIsEmpty) {
  const MessageBoxWatcher watcher;
  FormInFolder form(GetParam().make);
  const auto boxes = watcher.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open file \"" + form.Dir().Path().string() + "\\" +
                               kServerListFileName + "\". " + GetParam().why + ".");
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
  EXPECT_TRUE(ShownRows(NativeView(*form->lv_serv), 2).empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ListControlWindowsTest, testing::ValuesIn(kChangedByEveryone),
                         [](const auto& info) { return std::string(info.param.name); });

using list_rows_cases::RowsCase;
using list_rows_cases::ShownByTheFramework;

class ListRowsWindowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(ListRowsWindowsTest, TheListViewShowsEachPair) {
  const MessageBoxWatcher watcher;
  FormInFolder form(GetParam().file);
  EXPECT_TRUE(watcher.Seen().empty());
  HWND view = NativeView(*form->lv_serv);
  EXPECT_EQ(ShownRows(view, 2), GetParam().shown);
  EXPECT_EQ(ShownByTheFramework(*form->lv_serv), GetParam().shown);
  EXPECT_EQ(form->lv_serv->RowCount(), static_cast<int>(GetParam().shown.size()));
}

// Read again, the list replaces the rows shown before.
TEST_P(ListRowsWindowsTest, ReadAgainOverALongerList) {
  FormInFolder form(list_rows_cases::kLongerList);
  ASSERT_EQ(ShownRows(NativeView(*form->lv_serv), 2).size(), 4u);
  form.WriteList(GetParam().file);
  EXPECT_EQ(ShownRows(NativeView(*form->lv_serv), 2), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Files, ListRowsWindowsTest, testing::ValuesIn(list_rows_cases::kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListViewWindowsTest, TwoColumnsWithTheirCaptions) {
  FormInFolder form(std::string("n\r\n127.0.0.1\r\n"));
  HWND header =
      reinterpret_cast<HWND>(::SendMessageW(NativeView(*form->lv_serv), LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(form->lv_serv->ColumnCount(), 2);
}

}  // namespace
