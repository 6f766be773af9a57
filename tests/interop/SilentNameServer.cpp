/*
 * Listens for UDP on port 53 of the given IPv4 address, records the question name of each datagram
 * and never replies. The server thread appends names under mutex_, which Names also takes. The
 * destructor signals the eventfd, joins the thread, then closes both descriptors.
 */
#include "SilentNameServer.h"

#include "DatagramLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace interop {
namespace {

constexpr std::uint16_t kDnsPort = 53;
constexpr std::size_t kDnsHeaderSize = 12;

// The question's name of a DNS query, its labels joined by dots; empty when it does not parse.
std::string QuestionName(const std::uint8_t* bytes, std::size_t size) {
  std::string name;
  // Labels start right after the 12-byte header, each a length byte followed by its text: 6 silent
  // 4 test 0 gives "silent.test". A length above 63, as a compression pointer's first byte would
  // be, or a label running past the end gives an empty name.
  for (std::size_t at = kDnsHeaderSize; at < size;) {
    const std::size_t length = bytes[at++];
    if (length == 0) return name;
    if (length > 63 || at + length > size) return {};
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
  }
  return {};
}

}  // namespace

SilentNameServer::SilentNameServer(const std::string& ip) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kDnsPort);
  if (socket_ < 0 || ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
      ::bind(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // errno is read before close, which could overwrite it.
    const std::string why = std::strerror(errno);
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("silent name server on " + ip + ": " + why);
  }
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
}

SilentNameServer::~SilentNameServer() {
  const std::uint64_t one = 1;
  // Without this signal the loop never returns and join would block forever.
  if (::write(stopEvent_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(socket_);
  ::close(stopEvent_);
}

std::vector<std::string> SilentNameServer::Names() const {
  const std::lock_guard lock(mutex_);
  return names_;
}

void SilentNameServer::Serve() {
  testing_support::ServeDatagrams(
      socket_, stopEvent_, [this](const std::uint8_t* bytes, std::size_t size, const sockaddr_in&) {
        const std::lock_guard lock(mutex_);
        names_.push_back(QuestionName(bytes, size));
      });
}

}  // namespace interop
