// Server list files and the rows the main window's list view shows for each, one table for both
// backends: ListRowsTest.cpp reads the rows through the framework, and
// tests/windows/app/ServerListWindowsTest.cpp through the framework and the real control.
#pragma once

#include "Forms.h"

#include <ostream>
#include <string>
#include <vector>

namespace list_rows_cases {

using Rows = std::vector<std::vector<std::string>>;

struct RowsCase {
  const char* name;
  std::string file;
  Rows shown;  // name and address of each row as the list view shows them, UTF-8
};

inline void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

inline const RowsCase kRowsCases[] = {
    {"CarriageReturnLineFeeds",
     "Main office\r\n192.0.2.10\r\nBackup\r\n  198.51.100.7\r\nSpare\r\n",
     {{"Main office", "192.0.2.10"}, {"Backup", "  198.51.100.7"}}},
    {"LineFeedsOnly", "n1\na1\nn2\na2\n", {{"n1", "a1"}, {"n2", "a2"}}},
    {"MixedBreaks", "n1\r\na1\nn2\ra2", {{"n1", "a1"}, {"n2", "a2"}}},
    {"BlanksKept", "  Name \t\r\n \t127.0.0.1  \r\n", {{"  Name \t", " \t127.0.0.1  "}}},
    // One character per byte: the list is not read as UTF-8.
    {"HighBytesAsLatin1", "Z\xFCrich\r\n\xE9t\xE9\r\n", {{"Z\xC3\xBCrich", "\xC3\xA9t\xC3\xA9"}}},
    {"ByteOrderMarkShown",
     "\xEF\xBB\xBFName\r\n10.0.0.1\r\n",
     {{"\xC3\xAF\xC2\xBB\xC2\xBFName", "10.0.0.1"}}},
    {"OddLineIgnored", "Lonely\r\n", {}},
    {"Empty", "", {}},
};

// A list the cases' files replace when it is read again.
inline const std::string kLongerList = "a\r\n1\r\nb\r\n2\r\nc\r\n3\r\nd\r\n4\r\n";

// The rows of a list view as the framework gives them (TListView::Cell), two columns each.
inline Rows ShownByTheFramework(const TListView& list) {
  Rows rows;
  for (int row = 0; row < list.RowCount(); ++row)
    rows.push_back({list.Cell(row, 0), list.Cell(row, 1)});
  return rows;
}

}  // namespace list_rows_cases
