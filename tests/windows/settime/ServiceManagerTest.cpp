// The clock service as the service manager runs it: registered for LOCAL SERVICE, started,
// asked by SetLocalTime's client over the real pipe, stopped and removed. It is the service's
// own code with the clock hook (HookedService.cpp), which writes what it set to a file here.
#include "AuditLine.h"
#include "ClockHelperProtocol.h"
#include "ClockService.h"
#include "EarliestTime.h"
#include "HookedServiceControl.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ServiceManagerTest, RunsTheServiceThatSetsTheClockForACaller) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring log = std::wstring(temp) + L"vesperon-service-hook.log";
  ::DeleteFileW(log.c_str());

  hooked_service::Service service(log);
  ASSERT_TRUE(service.Running()) << "error " << ::GetLastError();

  // 18:40:01.250 UTC on the day after the build's.
  const clock_helper::UtcTime asked{kEarliestUtcSeconds + 86'400 + 67'201, 250'000'000};
  EXPECT_TRUE(AskClockService(kClockServicePipe, {asked, clock_helper::MomentNow()}));
  const std::string calls = ReadAll(log);
  EXPECT_EQ(calls.rfind("SetSystemTime " + UtcText(asked).substr(0, 21), 0), 0u) << calls;
  EXPECT_NE(calls.find(" privilege 1 "), std::string::npos) << calls;
  EXPECT_EQ(calls.find('\n'), calls.size() - 1) << "one call: " << calls;

  EXPECT_TRUE(service.StopAndRemove());
  // Stopped: no one serves the pipe any more.
  EXPECT_FALSE(AskClockService(kClockServicePipe, {asked, clock_helper::MomentNow()}, 200ms));
}

}  // namespace
