// A system log of the test's own at /dev/log, in the private /dev that in-log-namespace.sh gives
// the test program: a datagram socket (journald's, rsyslog's) or a stream socket (syslog-ng's
// unix-stream), and what the helper writes there, each line with the moment it arrived; or a
// log that takes nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct LoggedLine {
  int priority = 0;   // facility and level, as syslog(3) numbers them
  std::string ident;  // "vesperon-settime"
  std::string message;
  // When it was in the log's socket, real-time nanoseconds since 1970: for a datagram the
  // moment the kernel queued it (SO_TIMESTAMPNS), for a stream the moment the reader found it
  // there, before reading it. Comparable with the clock guard's reading of the real time at a
  // call.
  long long arrival = 0;
};

class LogListener {
public:
  enum class Type { Datagram, Stream };
  // Reading: every line is taken as it comes. NeverReading: lines are let in (a stream's
  // connections accepted) and never read, as a log whose reader is stuck. Full: no room for a
  // line (a datagram socket's queue filled first; a stream socket's queue of connections
  // filled, none accepted). Gone: the socket is there, no one behind it (its log ended).
  enum class Kind { Reading, NeverReading, Full, Gone };
  explicit LogListener(Kind kind = Kind::Reading, Type type = Type::Datagram);
  ~LogListener();  // no log at /dev/log any more
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;

  // The lines received so far.
  std::vector<LoggedLine> Lines() const;
  // The lines once `count` have come, or those there are after 5 s.
  std::vector<LoggedLine> WaitForLines(std::size_t count) const;
  // Bytes received that ended no line yet: a stream's line without its NUL.
  std::string Unended() const;

private:
  void ReadDatagrams();
  void ReadStreams();
  void Keep(LoggedLine line);

  Kind kind_;
  int socket_ = -1;
  std::vector<int> fillers_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
  std::string unended_;
};

// "<86>Dec 17 19:40:01 vesperon-settime[42]: text" as a line; priority -1 when it is not one.
LoggedLine ParseLogLine(const std::string& datagram);

}  // namespace testing_support
