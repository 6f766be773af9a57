// The application title derived from the executable's path.
#include "Application.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
  const char* path;
  const char* title;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.path; }

class TitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, DerivedFromTheFileName) {
  EXPECT_EQ(TApplication::DeriveTitle(GetParam().path),
            GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TitleTest,
    testing::Values(TitleCase{"/opt/Tools/MyApp.Test.EXE", "Myapp"},  // cut at the first dot
                    TitleCase{"/opt/Tools/abc.exe", "abc"},
                    TitleCase{"/usr/bin/vesperon", "vesperon"},          // no dot: taken whole
                    TitleCase{"/usr/bin/VESPERON", "Vesperon"},          // upper case
                    TitleCase{"/usr/bin/vEsPeRoN.bin", "vesperon"},      // the first keeps its case
                    TitleCase{"/a.b/c", "c"},                            // dots in folders count not
                    TitleCase{"/usr/bin/.hidden", ""},
                    TitleCase{"relative/Name", "Name"},
                    TitleCase{"X", "X"}));

}  // namespace
