// The rows the main window's list view shows for a server list file, read through the framework
// on the Qt backend; the table is both backends' (ListRowsCases.h).
#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "ListRowsCases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gui_testing::FormInFolder;
using gui_testing::MessageBoxWatcher;
using list_rows_cases::RowsCase;
using list_rows_cases::ShownByTheFramework;

class ListRowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(ListRowsTest, TheListViewShowsEachPair) {
  MessageBoxWatcher watcher;
  FormInFolder form(GetParam().file);
  EXPECT_TRUE(watcher.Seen().empty());
  EXPECT_EQ(ShownByTheFramework(*form->lv_serv), GetParam().shown);
  EXPECT_EQ(form->lv_serv->RowCount(), static_cast<int>(GetParam().shown.size()));
}

// Read again, the list replaces the rows shown before.
TEST_P(ListRowsTest, ReadAgainOverALongerList) {
  FormInFolder form(list_rows_cases::kLongerList);
  ASSERT_EQ(form->lv_serv->RowCount(), 4);
  form.WriteList(GetParam().file);
  EXPECT_EQ(ShownByTheFramework(*form->lv_serv), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Files, ListRowsTest, testing::ValuesIn(list_rows_cases::kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
