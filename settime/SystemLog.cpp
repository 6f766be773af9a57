/*
 * Sends syslog-style lines over a nonblocking datagram socket connected once at construction, so
 * that later writes need no file access. When the constructor cannot connect, socket_ stays -1 and
 * every Write returns false at once. Write prefixes each message with the priority, local time and
 * process id, retries sends that a signal interrupted, and, while the log's queue is full, polls
 * for room until a deadline fixed when the write began.
 */
#include "SystemLog.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// "<86>Dec 17 19:40:01 vesperon-settime[4242]: ", as syslog(3) begins a line: the local time,
// from the zone loaded before the helper confined itself.
std::string Head(int priority, const std::string& ident) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %T", &local);
  return "<" + std::to_string(priority) + ">" + stamp + " " + ident + "[" +
         std::to_string(::getpid()) + "]: ";
}

}  // namespace

SystemLog::SystemLog(std::string ident, int facility, const char* path)
    : ident_(std::move(ident)), facility_(facility) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path leaves no room for its terminating NUL, so the log is left absent.
  if (std::strlen(path) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path);
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

SystemLog::~SystemLog() {
  if (socket_ >= 0) ::close(socket_);
}

bool SystemLog::Write(int priority, const std::string& message, std::chrono::milliseconds bound) {
  if (socket_ < 0) return false;
  const std::string line = Head(facility_ | priority, ident_) + message;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) >= 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    // The log's queue is full: wait for room, as long as the bound allows.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Rounding up keeps a remainder under a millisecond from becoming a zero timeout; only a
    // deadline already passed ends the wait.
    if (left.count() <= 0) return false;
    pollfd writable{socket_, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}
