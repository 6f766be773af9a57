#include "SystemLog.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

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

// A socket of `type` connected to `address`, or -1 with errno set. Blocking, so that connecting
// to a stream log whose queue of connections is full waits for room, as long as the send
// timeout (`bound`) lets it; lines are sent with MSG_DONTWAIT.
int Connected(int type, const sockaddr_un& address, std::chrono::milliseconds bound) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto micro =
      std::max<long long>(std::chrono::duration_cast<std::chrono::microseconds>(bound).count(), 1);
  const timeval timeout{static_cast<time_t>(micro / 1'000'000),
                        static_cast<suseconds_t>(micro % 1'000'000)};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0 &&
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// What is left until `deadline`, for ppoll; nothing once it has passed.
bool TimeLeft(Clock::time_point deadline, timespec& left) {
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  if (rest.count() <= 0) return false;
  left = {static_cast<time_t>(rest.count() / 1'000'000'000),
          static_cast<long>(rest.count() % 1'000'000'000)};
  return true;
}

// Waits until `fd` is writable, or until the deadline; false then, or on an error.
bool WaitWritable(int fd, Clock::time_point deadline) {
  timespec left{};
  if (!TimeLeft(deadline, left)) return false;
  pollfd writable{fd, POLLOUT, 0};
  return ::ppoll(&writable, 1, &left, nullptr) >= 0 || errno == EINTR;
}

// Waits until the reader of `fd` has read everything sent on it (the socket's unread bytes,
// SIOCOUTQ, are none), or until the deadline; false then. A stream reader that closes with the
// line unread leaves the socket an error (ECONNRESET) as its bytes go: not read either.
bool WaitRead(int fd, Clock::time_point deadline) {
  constexpr timespec kStep{0, 250'000};  // no event tells of bytes read: looked at every 0.25 ms
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, SIOCOUTQ, &unread) != 0) return false;
    pollfd state{fd, 0, 0};
    if (unread == 0) return ::poll(&state, 1, 0) >= 0 && (state.revents & POLLERR) == 0;
    timespec left{};
    if (!TimeLeft(deadline, left)) return false;
    const timespec wait = left.tv_sec > 0 || left.tv_nsec > kStep.tv_nsec ? kStep : left;
    if (::ppoll(&state, 1, &wait, nullptr) < 0 && errno != EINTR) return false;
    if ((state.revents & POLLERR) != 0) return false;
  }
}

}  // namespace

SystemLog::SystemLog(std::string ident, int facility, std::chrono::milliseconds bound,
                     const char* path)
    : ident_(std::move(ident)), facility_(facility) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path);
  // As syslog(3): a datagram socket first, a stream socket where /dev/log is one.
  socket_ = Connected(SOCK_DGRAM, address, bound);
  if (socket_ < 0 && errno == EPROTOTYPE) {
    socket_ = Connected(SOCK_STREAM, address, bound);
    stream_ = socket_ >= 0;
  }
}

SystemLog::~SystemLog() {
  if (socket_ >= 0) ::close(socket_);
}

bool SystemLog::Write(int priority, const std::string& message, std::chrono::milliseconds bound) {
  if (socket_ < 0) return false;
  std::string line = Head(facility_ | priority, ident_) + message;
  // On a stream a NUL ends the line, as syslog(3) ends it there.
  if (stream_) line.push_back('\0');
  const auto deadline = Clock::now() + bound;
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t wrote =
        ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote >= 0) {
      sent += static_cast<std::size_t>(wrote);  // a datagram goes whole
      continue;
    }
    if (errno == EINTR) continue;
    // The log's queue is full: wait for room, as long as the bound allows.
    if (errno != EAGAIN || !WaitWritable(socket_, deadline)) return false;
  }
  return WaitRead(socket_, deadline);
}
