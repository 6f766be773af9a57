// The one application object of a test program, on every backend.
#pragma once

#include "Application.h"

#include <gtest/gtest.h>

namespace gui_testing {

// The process's TApplication (the one already made, if any), created at first use and kept to
// the end of the process.
TApplication& TestApplication();

// What the backend's test support does before the application object is made: on Linux, Qt
// without a display unless the caller chose a platform; nothing on Windows. Each backend's test
// support defines it.
void PrepareTestToolkit();

// Makes the application object before the first test, for fixtures that build windows as
// members: ::testing::AddGlobalTestEnvironment(new ApplicationFirst).
class ApplicationFirst : public ::testing::Environment {
public:
  void SetUp() override { TestApplication(); }
};

}  // namespace gui_testing
