// The title rule's cases: an executable's path and the title derived from it. TitleTest.cpp holds
// the rules of every system; the Windows suites run the same test over their own paths as well
// (tests/windows/framework/TitleWindowsTest.cpp).
#pragma once

#include <gtest/gtest.h>

#include <ostream>

struct TitleCase {
  const char* path;
  const char* title;
};

inline void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.path; }

class TitleTest : public testing::TestWithParam<TitleCase> {};
