// The text rules of the application object: the title derived from the executable's path, and
// the full stop the error display adds. Text rules alone: the Windows suites run this file too.
#include "Application.h"
#include "TitleCases.h"

#include <gtest/gtest.h>

namespace {

TEST_P(TitleTest, DerivedFromTheFileName) {
  EXPECT_EQ(TApplication::DeriveTitle(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TitleTest,
    testing::Values(TitleCase{"/opt/Tools/MyApp.Test.EXE", "Myapp"},  // cut at the first dot
                    TitleCase{"/opt/Tools/abc.exe", "abc"},
                    TitleCase{"/usr/bin/vesperon", "vesperon"},      // no dot: taken whole
                    TitleCase{"/usr/bin/VESPERON", "Vesperon"},      // upper case
                    TitleCase{"/usr/bin/vEsPeRoN.bin", "vesperon"},  // the first keeps its case
                    TitleCase{"/a.b/c", "c"},                        // dots in folders count not
                    TitleCase{"/usr/bin/.hidden", ""}, TitleCase{"relative/Name", "Name"},
                    TitleCase{"X", "X"}));

struct FullStopCase {
  const char* message;
  const char* shown;
};

void PrintTo(const FullStopCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class FullStopTest : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopTest, AddedAfterCharactersAboveTheFullStop) {
  EXPECT_EQ(TApplication::WithFullStop(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    LastCharacters, FullStopTest,
    testing::Values(FullStopCase{"Task icon already destroyed !", "Task icon already destroyed !"},
                    FullStopCase{"(x)", "(x)"}, FullStopCase{"a,", "a,"}, FullStopCase{"a-", "a-"},
                    FullStopCase{"a ", "a "}, FullStopCase{"Done.", "Done."},
                    FullStopCase{"Failed", "Failed."}, FullStopCase{"Error 7", "Error 7."},
                    FullStopCase{"Reason:", "Reason:."}, FullStopCase{"Why?", "Why?."},
                    FullStopCase{"/", "/."}, FullStopCase{"", ""}));

}  // namespace
