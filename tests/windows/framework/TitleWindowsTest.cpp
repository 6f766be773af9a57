// The title rule on Windows, where "\" separates folders as well as "/", and lower case comes
// from the system's own tables: more paths for the test of the rules shared with Linux
// (tests/unit/framework/TitleTest.cpp).
#include "Application.h"
#include "TitleCases.h"

#include <gtest/gtest.h>

namespace {

INSTANTIATE_TEST_SUITE_P(
    WindowsPaths, TitleTest,
    testing::Values(TitleCase{"C:\\Program Files\\Vesperon\\VESPERON.EXE", "Vesperon"},
                    TitleCase{"C:\\Tools\\MyApp.Test.exe", "Myapp"},
                    TitleCase{"C:/Tools/abc.exe", "abc"},
                    TitleCase{"C:\\a.b/c.d\\Name.exe", "Name"},  // mixed: the last of either
                    TitleCase{"C:/a.b\\c.d/Name.exe", "Name"},
                    TitleCase{"\\\\server\\share\\Tool.exe", "Tool"},
                    TitleCase{"C:\\Tools\\.hidden", ""}, TitleCase{"C:\\Tools\\", ""},
                    TitleCase{"Name.exe", "Name"},
                    // Upper case beyond ASCII, by the system's Unicode tables.
                    TitleCase{"C:\\\xC3\x9C\\\xC3\x84RGER.exe", "\xC3\x84rger"},
                    TitleCase{"C:\\x\\\xCE\xA9MEGA\xCE\xA3.exe", "\xCE\xA9mega\xCF\x83"},
                    // Not UTF-8: the bytes stay as they are.
                    TitleCase{"C:\\x\\AB\xFF"
                              "CD.exe",
                              "AB\xFF"
                              "CD"}));

// The running program's own title, from the path the system gives for it (its first letter keeps
// its case).
TEST(TitleWindowsTest, TheApplicationsTitleIsItsFileName) {
  ASSERT_NE(Application, nullptr);
  EXPECT_EQ(Application->Title(), "windows_framework_tests");
}

}  // namespace
