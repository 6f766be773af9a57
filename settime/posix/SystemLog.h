// The system log, written to as syslog(3) writes to it: one RFC 3164 line on the local socket
// /dev/log, a datagram socket or a stream socket (syslog-ng's unix-stream), where a stream's
// line ends with a NUL byte. But never waited on longer than a bound, and a line counts as
// taken only once the log has read it off the socket.
#pragma once

#include <chrono>
#include <string>

class SystemLog {
public:
  // Connects to the log's socket now (the helper does so before it confines itself): as a
  // datagram socket, and as a stream socket when the socket is one (EPROTOTYPE). A stream log
  // whose queue of connections is full is waited for `bound` at most.
  SystemLog(std::string ident, int facility, std::chrono::milliseconds bound,
            const char* path = "/dev/log");
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // Writes one line at `priority` (a level of syslog.h; the facility is the log's). True once
  // the log has read all of it; false when it did not within `bound` (no room for it, a reader
  // that does not read, a log that went away) and always when there is no log (no socket, or
  // no one behind it).
  bool Write(int priority, const std::string& message, std::chrono::milliseconds bound);

private:
  std::string ident_;
  int facility_;
  int socket_ = -1;
  bool stream_ = false;
};
