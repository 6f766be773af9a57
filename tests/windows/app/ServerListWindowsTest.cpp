// The server list on Windows: the file read through the system's own calls, the error text as
// the system words it, and the rows the real list view shows (the files are the Linux suite's
// too: tests/unit/app/ListRowsCases.h).
#include "Exceptions.h"
#include "FormFixture.h"
#include "ListRowsCases.h"
#include "ServerList.h"
#include "Win32GuiTestSupport.h"
#include "Win32Native.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>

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

INSTANTIATE_TEST_SUITE_P(Files, ListRowsWindowsTest,
                         testing::ValuesIn(list_rows_cases::kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListViewWindowsTest, TwoColumnsWithTheirCaptions) {
  FormInFolder form(std::string("n\r\n127.0.0.1\r\n"));
  HWND header = reinterpret_cast<HWND>(::SendMessageW(NativeView(*form->lv_serv), LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(form->lv_serv->ColumnCount(), 2);
}

}  // namespace
