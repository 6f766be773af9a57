// Reading the server list file: its bytes, a list linked from elsewhere, and what cannot be read.
#include "Exceptions.h"
#include "GuiTestSupport.h"
#include "ListFileKinds.h"
#include "ServerList.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  const std::string expected = "Cannot open file \"" +
                               (dir.Path() / kServerListFileName).string() + "\". " +
                               GetParam().systemText;
  try {
    ReadServerListFile(kServerListFileName);
    FAIL() << "no error raised";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenErrorTest, testing::ValuesIn(list_files::kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
