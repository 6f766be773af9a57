// A system log of the test's own at /dev/log, in the private /dev that in-log-namespace.sh gives
// the test program: what the helper writes there, each line with the moment it arrived, or a
// log that takes nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct LoggedLine {
  int priority = 0;        // facility and level, as syslog(3) numbers them
  std::string ident;       // "vesperon-settime"
  std::string message;
  // When the kernel queued it for the log, real-time nanoseconds since 1970 (SO_TIMESTAMPNS):
  // comparable with the clock guard's reading of the real time at a call.
  long long arrival = 0;
};

class LogListener {
public:
  // Reading: every line is taken as it comes. Full: the socket's queue is filled first and
  // never read, as a log whose reader is stuck.
  enum class Kind { Reading, Full };
  explicit LogListener(Kind kind = Kind::Reading);
  ~LogListener();  // no log at /dev/log any more
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;

  // The lines received so far.
  std::vector<LoggedLine> Lines() const;
  // The lines once `count` have come, or those there are after 5 s.
  std::vector<LoggedLine> WaitForLines(std::size_t count) const;

private:
  void Read();

  int socket_ = -1;
  int filler_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

// "<86>Dec 17 19:40:01 vesperon-settime[42]: text" as a line; priority -1 when it is not one.
LoggedLine ParseLogLine(const std::string& datagram);

}  // namespace testing_support
