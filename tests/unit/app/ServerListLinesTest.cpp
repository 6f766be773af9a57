// The server list's rows: the file's text split into lines and the lines paired, text rules
// alone, the same on every platform (the Windows suites run this file too).
#include "ServerList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::pair<std::string, std::string>>;  // name and address

struct SplitCase {
  const char* name;
  std::string text;
  Lines lines;  // every line of the text, in order
  Rows rows;
};

std::string operator""_b(const char* s, std::size_t n) { return std::string(s, n); }

const SplitCase kSplitCases[] = {
    {"WorkedExample",
     "Main office\r\n192.0.2.10\r\nBackup\r\n  198.51.100.7\r\nSpare\r\n",
     {"Main office", "192.0.2.10", "Backup", "  198.51.100.7", "Spare"},
     {{"Main office", "192.0.2.10"}, {"Backup", "  198.51.100.7"}}},
    {"BlankLineShiftsThePairs",
     "Main office\r\n192.0.2.10\r\n\r\nBackup\r\n  198.51.100.7\r\nSpare\r\n",
     {"Main office", "192.0.2.10", "", "Backup", "  198.51.100.7", "Spare"},
     {{"Main office", "192.0.2.10"}, {"", "Backup"}, {"  198.51.100.7", "Spare"}}},
    {"EmptyFile", "", {}, {}},
    {"OneLine", "Lonely\r\n", {"Lonely"}, {}},
    {"ThreeLines", "a\nb\nc", {"a", "b", "c"}, {{"a", "b"}}},
    {"TwoBareBreaks", "\r\n\r\n", {"", ""}, {{"", ""}}},
    {"LineFeedsOnly",
     "n1\na1\nn2\na2\nn3\na3\n",
     {"n1", "a1", "n2", "a2", "n3", "a3"},
     {{"n1", "a1"}, {"n2", "a2"}, {"n3", "a3"}}},
    {"CarriageReturnLineFeeds",
     "n1\r\na1\r\nn2\r\na2\r\nn3\r\na3\r\n",
     {"n1", "a1", "n2", "a2", "n3", "a3"},
     {{"n1", "a1"}, {"n2", "a2"}, {"n3", "a3"}}},
    {"CarriageReturnsOnly", "n1\ra1\r", {"n1", "a1"}, {{"n1", "a1"}}},
    {"LineFeedCarriageReturnIsTwoBreaks", "a\n\rb", {"a", "", "b"}, {{"a", ""}}},
    {"CrCrLfGivesOneEmptyLine", "a\r\r\nb", {"a", "", "b"}, {{"a", ""}}},
    {"NoBreakAtTheEnd", "a\r\nb", {"a", "b"}, {{"a", "b"}}},
    {"EveryFurtherBreakAddsAnEmptyLine", "name\r\n\r\n", {"name", ""}, {{"name", ""}}},
    {"ByteOrderMarkIsText",
     "\xEF\xBB\xBFName\r\n10.0.0.1\r\n",
     {"\xEF\xBB\xBFName", "10.0.0.1"},
     {{"\xEF\xBB\xBFName", "10.0.0.1"}}},
    {"ZeroByteEndsTheText", "n1\r\na1\r\nn2\0\r\na2\r\n"_b, {"n1", "a1", "n2"}, {{"n1", "a1"}}},
    {"ZeroByteAtTheStart", "\0n1\r\na1"_b, {}, {}},
    {"DuplicatePairs", "x\ny\nx\ny\n", {"x", "y", "x", "y"}, {{"x", "y"}, {"x", "y"}}},
    {"BlanksKeptInBothColumns",
     "  Name \t\r\n \t127.0.0.1  \r\n",
     {"  Name \t", " \t127.0.0.1  "},
     {{"  Name \t", " \t127.0.0.1  "}}},
    {"HighBytesUnchanged",
     "Z\xFCrich\n\x80\xFF\n",
     {"Z\xFCrich", "\x80\xFF"},
     {{"Z\xFCrich", "\x80\xFF"}}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

Rows RowsOf(const ServerList& list) {
  Rows rows;
  for (std::size_t i = 0; i < list.size(); ++i)
    rows.emplace_back(std::string(list[i].name), std::string(list[i].address));
  return rows;
}

// The lines a list's rows hold, in order: each row's name, then its address.
Lines LinesOf(const ServerList& list) {
  Lines lines;
  for (const auto& [name, address] : RowsOf(list)) {
    lines.push_back(name);
    lines.push_back(address);
  }
  return lines;
}

// The lines that fill rows: all but an odd last one.
Lines WholePairs(Lines lines) {
  lines.resize(lines.size() / 2 * 2);
  return lines;
}

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, RowsPairTheLines) {
  EXPECT_EQ(RowsOf(ServerList{GetParam().text}), GetParam().rows);
}

// The rows hold every line but an odd last one; behind one empty line more, each line moves one
// column on and an odd last one becomes an address, so the two lists show every line.
TEST_P(SplitTest, EveryLineInOrder) {
  const Lines& lines = GetParam().lines;
  Lines behindAnEmptyLine{""};
  behindAnEmptyLine.insert(behindAnEmptyLine.end(), lines.begin(), lines.end());
  EXPECT_EQ(LinesOf(ServerList{GetParam().text}), WholePairs(lines));
  EXPECT_EQ(LinesOf(ServerList{"\n" + GetParam().text}), WholePairs(behindAnEmptyLine));
}

INSTANTIATE_TEST_SUITE_P(Files, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
  std::string text;
  std::string trimmed;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimControlChars(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Addresses, TrimTest,
                         testing::Values(TrimCase{"127.0.0.1", "127.0.0.1"},
                                         TrimCase{" \t127.0.0.1\t ", "127.0.0.1"},
                                         TrimCase{"127.0.0.1\r\n", "127.0.0.1"},
                                         TrimCase{"\x01\x1F host\x7F ", "host\x7F"},
                                         TrimCase{"a b", "a b"}, TrimCase{"\xA0x\xA0", "\xA0x\xA0"},
                                         TrimCase{"   ", ""}, TrimCase{"", ""},
                                         TrimCase{" \0x\0 "_b, "x"}));

}  // namespace
