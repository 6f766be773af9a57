#include "LogListener.h"

#include "ClockGuard.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr char kLogPath[] = "/dev/log";

sockaddr_un LogAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, kLogPath);
  return address;
}

long long RealNanoseconds() {
  const timespec now = RealTimeNow();
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

LoggedLine ParseLogLine(const std::string& datagram) {
  LoggedLine line;
  line.priority = -1;
  // "<PRI>" "Mmm dd hh:mm:ss " "ident[pid]: " message
  const auto close = datagram.find('>');
  if (datagram.empty() || datagram[0] != '<' || close == std::string::npos) return line;
  const std::size_t identAt = close + 1 + 16;
  const auto bracket = datagram.find('[', identAt);
  const auto colon = datagram.find("]: ", identAt);
  if (bracket == std::string::npos || colon == std::string::npos) return line;
  line.priority = std::stoi(datagram.substr(1, close - 1));
  line.ident = datagram.substr(identAt, bracket - identAt);
  line.message = datagram.substr(colon + 3);
  return line;
}

LogListener::LogListener(Kind kind, Type type) : kind_(kind) {
  ::unlink(kLogPath);
  const bool stream = type == Type::Stream;
  socket_ = ::socket(AF_UNIX, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  const sockaddr_un address = LogAddress();
  const int stamped = 1;
  if (socket_ < 0 ||
      ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (stream ? ::listen(socket_, kind == Kind::Full ? 0 : 16)
              : ::setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped)) != 0)
    throw std::runtime_error("no log of the test's own at /dev/log: run under in-log-namespace.sh");
  switch (kind) {
    case Kind::Gone:
      // The socket file stays, as a log that ended leaves it.
      ::close(socket_);
      socket_ = -1;
      return;
    case Kind::Full:
      // Filled until it takes no more: lines on a datagram socket, connections on a stream
      // socket that accepts none. Nothing reads it.
      for (int i = 0; i < 100'000; ++i) {
        const int filler = ::socket(
            AF_UNIX, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          ::close(filler);
          break;
        }
        fillers_.push_back(filler);
        if (stream) continue;
        while (::send(filler, "<13>filler", 10, 0) >= 0) {}
        break;
      }
      return;
    case Kind::NeverReading:
      // A datagram socket takes its lines into its queue by itself; a stream's connections are
      // accepted.
      if (stream) reader_ = std::thread([this] { ReadStreams(); });
      return;
    case Kind::Reading:
      reader_ = stream ? std::thread([this] { ReadStreams(); })
                       : std::thread([this] { ReadDatagrams(); });
      return;
  }
}

LogListener::~LogListener() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  for (const int filler : fillers_) ::close(filler);
  if (socket_ >= 0) ::close(socket_);
  ::unlink(kLogPath);
}

void LogListener::Keep(LoggedLine line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

void LogListener::ReadDatagrams() {
  char buffer[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  while (!stop_) {
    pollfd readable{socket_, POLLIN, 0};
    if (::poll(&readable, 1, 20) <= 0) continue;
    iovec data{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket_, &message, 0);
    if (got <= 0) continue;
    LoggedLine line = ParseLogLine(std::string(buffer, static_cast<std::size_t>(got)));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec queued{};
      std::memcpy(&queued, CMSG_DATA(c), sizeof queued);
      line.arrival = queued.tv_sec * 1'000'000'000LL + queued.tv_nsec;
    }
    Keep(std::move(line));
  }
}

// Each connection's bytes, a NUL ending each line (syslog(3)'s framing on a stream), read one
// at a time, each after poll found it there: a line's arrival is the moment its first byte was
// found, before it was read, and no read takes in a line that came after the one it began.
void LogListener::ReadStreams() {
  struct Connection {
    std::string bytes;    // of a line not ended yet
    long long begun = 0;  // when its first byte was found
  };
  std::map<int, Connection> connections;
  std::string closedUnended;
  while (!stop_) {
    std::vector<pollfd> watched{{socket_, POLLIN, 0}};
    if (kind_ == Kind::Reading)
      for (const auto& [fd, connection] : connections) watched.push_back({fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
    if ((watched[0].revents & POLLIN) != 0) {
      const int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) connections.emplace(accepted, Connection{});
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      Connection& connection = connections[fd];
      const long long found = RealNanoseconds();
      char byte = 0;
      if (::recv(fd, &byte, 1, 0) != 1) {
        closedUnended += connection.bytes;
        ::close(fd);
        connections.erase(fd);
        continue;
      }
      if (connection.bytes.empty()) connection.begun = found;
      if (byte != '\0') {
        connection.bytes.push_back(byte);
        continue;
      }
      LoggedLine line = ParseLogLine(connection.bytes);
      line.arrival = connection.begun;
      connection.bytes.clear();
      // The line and what is left unended are seen together.
      std::string unended = closedUnended;
      for (const auto& [other, open] : connections) unended += open.bytes;
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      unended_ = std::move(unended);
    }
    std::string unended = closedUnended;
    for (const auto& [fd, connection] : connections) unended += connection.bytes;
    std::lock_guard lock(mutex_);
    unended_ = std::move(unended);
  }
  for (const auto& [fd, connection] : connections) ::close(fd);
}

std::vector<LoggedLine> LogListener::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<LoggedLine> LogListener::WaitForLines(std::size_t count) const {
  for (int i = 0; i < 500; ++i) {  // 5 s at most
    auto lines = Lines();
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Lines();
}

std::string LogListener::Unended() const {
  std::lock_guard lock(mutex_);
  return unended_;
}

}  // namespace testing_support
