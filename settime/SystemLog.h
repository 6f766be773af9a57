// The system log, written to as syslog(3) writes to it (one RFC 3164 line a datagram on the
// local socket /dev/log), but never waited on longer than a bound: a log that cannot take a
// line is told apart from a machine that keeps no log at all.
#pragma once

#include <chrono>
#include <string>

class SystemLog {
public:
  // Connects to the log's socket now: the helper does so before it confines itself.
  SystemLog(std::string ident, int facility, const char* path = "/dev/log");
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // True when there is no log to write to: no socket, or no one behind it.
  bool Absent() const { return socket_ < 0; }

  // Writes one line at `priority` (a level of syslog.h; the facility is the log's). False when
  // the log did not take it within `bound` (its queue full, or it went away); always false for
  // an absent log.
  bool Write(int priority, const std::string& message, std::chrono::milliseconds bound);

private:
  std::string ident_;
  int facility_;
  int socket_ = -1;
};
