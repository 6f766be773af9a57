#include "LogListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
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

LogListener::LogListener(Kind kind) {
  ::unlink(kLogPath);
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = LogAddress();
  const int stamped = 1;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped) != 0)
    throw std::runtime_error("no log of the test's own at /dev/log: run under in-log-namespace.sh");
  if (kind == Kind::Full) {
    // Filled until the queue takes no more; nothing reads it.
    filler_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    for (int i = 0; i < 100'000; ++i)
      if (::send(filler_, "<13>filler", 10, 0) < 0) break;
    return;
  }
  reader_ = std::thread([this] { Read(); });
}

LogListener::~LogListener() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (filler_ >= 0) ::close(filler_);
  if (socket_ >= 0) ::close(socket_);
  ::unlink(kLogPath);
}

void LogListener::Read() {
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
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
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

}  // namespace testing_support
