// Reading the server list file: its bytes, a list linked from elsewhere, what cannot be read,
// and what is not read because someone besides the user and the system controls it.
#include "ClockGuard.h"
#include "Exceptions.h"
#include "FakeNtpServer.h"
#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "ListFileKinds.h"
#include "ServerList.h"
#include "posix/FileTrustRule.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

namespace {

std::string operator""_b(const char* s, std::size_t n) { return std::string(s, n); }

TEST(ServerListFileTest, ReadsTheBytesUnchanged) {
  gui_testing::ScopedWorkDir dir;
  const std::string bytes = "\xEF\xBB\xBFn\r\n\x00\xFF"_b;
  dir.Write(kServerListFileName, bytes);
  EXPECT_EQ(ReadServerListFile(kServerListFileName), bytes);
}

TEST(ServerListFileTest, ReadsAListLinkedFromElsewhere) {
  gui_testing::ScopedWorkDir dir;
  const std::string bytes = "n\r\n127.0.0.1\r\n";
  list_files::LinkToRegularFile(dir.Path() / kServerListFileName, bytes);
  EXPECT_EQ(ReadServerListFile(kServerListFileName), bytes);
}

class OpenErrorTest : public testing::TestWithParam<list_files::Unreadable> {};

TEST_P(OpenErrorTest, MessageNamesTheFullPathAndTheSystemText) {
  gui_testing::ScopedWorkDir dir;
  GetParam().make(dir.Path() / kServerListFileName);
  const list_files::Watchdog watchdog;
  const std::string expected = "Cannot open file \"" + (dir.Path() / kServerListFileName).string() +
                               "\". " + GetParam().systemText;
  try {
    ReadServerListFile(kServerListFileName);
    FAIL() << "no error raised";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenErrorTest, testing::ValuesIn(list_files::kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Who controls the list ------------------------------------------------------------------

using list_files::Control;
using list_files::Placement;

const std::string kListBytes = "Local\n127.0.0.14\n";
constexpr char kRead[] = "read";

// What reading the list of the current folder gives: kRead when its bytes came back, else the
// open error's message.
std::string ReadOutcome() {
  try {
    return ReadServerListFile(kServerListFileName) == kListBytes ? kRead : "other bytes";
  } catch (const EFOpenError& error) {
    return error.Message();
  }
}

std::string ExpectedOutcome(const gui_testing::ScopedWorkDir& dir, const Control& c) {
  if (c.why == nullptr) return kRead;
  return "Cannot open file \"" + (dir.Path() / kServerListFileName).string() + "\". " + c.why;
}

class ListControlTest : public testing::TestWithParam<std::tuple<Control, Placement>> {};

TEST_P(ListControlTest, ReadOnlyWhenOnlyTheUserAndTheSystemControlIt) {
  const auto& [control, placement] = GetParam();
  gui_testing::ScopedWorkDir dir;
  placement.place(dir.Path() / kServerListFileName, control, kListBytes);
  EXPECT_EQ(ReadOutcome(), ExpectedOutcome(dir, control));
}

std::string ControlCaseName(const testing::TestParamInfo<std::tuple<Control, Placement>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(ByOthers, ListControlTest,
                         testing::Combine(testing::ValuesIn(list_files::kControlledByOthers),
                                          testing::ValuesIn(list_files::kPlacements)),
                         ControlCaseName);
INSTANTIATE_TEST_SUITE_P(ByTheUser, ListControlTest,
                         testing::Combine(testing::ValuesIn(list_files::kControlledByTheUser),
                                          testing::ValuesIn(list_files::kPlacements)),
                         ControlCaseName);

// Runs what on a thread of its own whose user is uid. The kernel keeps a thread's user with the
// thread: the system call changes this one alone (the C library's setresuid would change them
// all), and the change, the dropped capabilities with it, ends with the thread.
std::string AsUser(uid_t uid, const std::function<std::string()>& what) {
  std::string result = "the user could not be changed";
  std::thread([&] {
    if (::syscall(SYS_setresuid, uid, uid, uid) == 0) result = what();
  }).join();
  return result;
}

class ListControlAsAUserTest : public testing::TestWithParam<Control> {};

TEST_P(ListControlAsAUserTest, TheUsersOwnAndTheSystemsAreRead) {
  gui_testing::ScopedWorkDir dir;
  list_files::FileInPlace(dir.Path() / kServerListFileName, GetParam(), kListBytes);
  EXPECT_EQ(AsUser(list_files::kNobody, ReadOutcome), ExpectedOutcome(dir, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Nobody, ListControlAsAUserTest,
                         testing::ValuesIn(list_files::kSeenByNobody),
                         [](const auto& info) { return std::string(info.param.name); });

// The rule through its inputs, for what this machine's kernel cannot mount: on FAT and exFAT
// (a stick's file systems) every file shows the mount's owner and mode, which say nothing about
// who made it, and counts as the user's.
struct FactsCase {
  const char* name;
  FileFacts facts;
  FileTrust asFile;
  FileTrust asFolder;
};

void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }

constexpr uid_t kUser = 1000;
constexpr long kExt4 = EXT4_SUPER_MAGIC;

const FactsCase kFactsCases[] = {
    {"FatOfAnotherWritableByAll",
     {list_files::kNobody, 0777, MSDOS_SUPER_MAGIC},
     FileTrust::trusted,
     FileTrust::trusted},
    {"ExFatOfAnotherWritableByAll",
     {list_files::kNobody, 0777, EXFAT_SUPER_MAGIC},
     FileTrust::trusted,
     FileTrust::trusted},
    {"Ext4OfAnotherWritableByAll",
     {list_files::kNobody, 0777, kExt4},
     FileTrust::ownedByAnother,
     FileTrust::folderOwnedByAnother},
    {"Ext4OfTheUserWritableByAll",
     {kUser, 0777, kExt4},
     FileTrust::writableByOthers,
     FileTrust::folderWritableByOthers},
    {"Ext4OfTheUserStickyWritableByAll",
     {kUser, 01777, kExt4},
     FileTrust::writableByOthers,
     FileTrust::trusted},
    {"Ext4OfTheSystem", {0, 0755, kExt4}, FileTrust::trusted, FileTrust::trusted},
    {"Ext4OfTheUser", {kUser, 0700, kExt4}, FileTrust::trusted, FileTrust::trusted},
};

class FileTrustRuleTest : public testing::TestWithParam<FactsCase> {};

TEST_P(FileTrustRuleTest, AsAFileAndAsAFolder) {
  EXPECT_EQ(JudgeFile(GetParam().facts, kUser), GetParam().asFile);
  EXPECT_EQ(JudgeFolder(GetParam().facts, kUser), GetParam().asFolder);
}

INSTANTIATE_TEST_SUITE_P(Facts, FileTrustRuleTest, testing::ValuesIn(kFactsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At start the error box says why, once; the window runs with an empty list, and a
// synchronization asks no server and sets no clock.
class ControlledListAtStartTest : public testing::TestWithParam<std::tuple<Control, Placement>> {};

TEST_P(ControlledListAtStartTest, TheErrorBoxOnceAndNothingAsked) {
  const auto& [control, placement] = GetParam();
  testing_support::ClockGuardLog log;
  testing_support::FakeNtpServer server("127.0.0.14");
  gui_testing::MessageBoxWatcher watcher;
  gui_testing::FormInFolder form(
      [&](const std::filesystem::path& list) { placement.place(list, control, kListBytes); });
  ASSERT_EQ(watcher.Seen().size(), 1u);
  EXPECT_EQ(watcher.Seen()[0].text, ExpectedOutcome(form.Dir(), control) + ".");
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
  form->IdSNTP1->SetPort(server.Port());
  form->Button1Click(nullptr);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_TRUE(log.Calls().empty());
  EXPECT_EQ(watcher.Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ByOthers, ControlledListAtStartTest,
                         testing::Combine(testing::ValuesIn(list_files::kControlledByOthers),
                                          testing::ValuesIn(list_files::kPlacements)),
                         ControlCaseName);

}  // namespace
