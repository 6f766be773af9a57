/*
 * Runs the relay on a thread of its own: the constructor binds the listening socket and an
 * upstream socket, makes an eventfd, sets a pass-through script and then starts Serve, which hands
 * each datagram to the current script. Script and pause are shared with the test's thread under
 * the mutex. The destructor writes the eventfd and joins before closing any descriptor, so the
 * thread never uses a closed one.
 */
#include "NtpRelay.h"

#include "DatagramLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace interop {
namespace {

sockaddr_in Address(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("bad address " + ip);
  return a;
}

int BoundSocket(const std::string& ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Address(ip, port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // errno is copied before close, which may overwrite it.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("relay: bind " + ip + ":" + std::to_string(port) + ": " + why);
  }
  return fd;
}

}  // namespace

NtpRelay::NtpRelay(const std::string& ip, std::uint16_t port, std::uint16_t serverPort)
    : serverPort_(serverPort) {
  listening_ = BoundSocket(ip, port);
  // Port 0 lets the system choose a free port; the server's answers come back to this socket.
  upstream_ = BoundSocket("127.0.0.1", 0);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  // Forwards the request and returns the answer alone, or nothing when the server stays silent.
  script_ = [](const Bytes& request, const Upstream& server) {
    std::vector<Bytes> out;
    if (auto answer = server(request)) out.push_back(std::move(*answer));
    return out;
  };
  thread_ = std::thread([this] { Serve(); });
}

NtpRelay::~NtpRelay() {
  const std::uint64_t one = 1;
  if (::write(stopEvent_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listening_);
  ::close(upstream_);
  ::close(stopEvent_);
}

void NtpRelay::SetScript(Script script) {
  const std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void NtpRelay::SetPauseBetweenReplies(std::chrono::milliseconds pause) {
  const std::lock_guard lock(mutex_);
  pause_ = pause;
}

void NtpRelay::Serve() {
  const sockaddr_in server = Address("127.0.0.1", serverPort_);
  // Waits at most 2000 ms; a timeout or receive error gives no answer, and a reply is cut to the
  // bytes received.
  const Upstream ask = [&](const Bytes& request) -> std::optional<Bytes> {
    ::sendto(upstream_, request.data(), request.size(), 0,
             reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd p{upstream_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
    Bytes answer(4096);
    const ssize_t n = ::recv(upstream_, answer.data(), answer.size(), 0);
    if (n < 0) return std::nullopt;
    answer.resize(static_cast<std::size_t>(n));
    return answer;
  };
  testing_support::ServeDatagrams(
      listening_, stopEvent_,
      [&](const std::uint8_t* bytes, std::size_t size, const sockaddr_in& from) {
        ++requests_;
        Script script;
        std::chrono::milliseconds pause{0};
        {
          const std::lock_guard lock(mutex_);
          script = script_;
          pause = pause_;
        }
        // The pause falls only between datagrams: three datagrams with a 50 ms pause sleep twice,
        // 100 ms in all.
        bool first = true;
        for (const Bytes& out : script(Bytes(bytes, bytes + size), ask)) {
          if (!first) std::this_thread::sleep_for(pause);
          first = false;
          ::sendto(listening_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                   sizeof from);
        }
      });
}

}  // namespace interop
