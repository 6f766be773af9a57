/*
 * A scriptable UDP server with three sockets: the bound one that receives and answers, and two
 * others for forged answers. Its thread runs ServeDatagrams on the main socket. Each request is
 * stored under mutex_, the current script is copied, and the datagrams the script returns are
 * sent, after any delay, to the request's source. Tests read requests and the atomic sent count
 * from their own thread. The destructor signals the eventfd and joins the thread before closing.
 */
#include "FakeNtpServer.h"

#include "DatagramLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

namespace testing_support {
namespace {

// Seconds from the NTP era start in 1900 to the Unix epoch in 1970.
constexpr std::uint64_t kUnixToNtpSeconds = 2'208'988'800ULL;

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
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  const sockaddr_in a = Address(ip, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd);
    throw std::runtime_error("bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(e));
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void PutBigEndian(Bytes& b, std::size_t at, std::uint32_t w) {
  b[at] = static_cast<std::uint8_t>(w >> 24);
  b[at + 1] = static_cast<std::uint8_t>(w >> 16);
  b[at + 2] = static_cast<std::uint8_t>(w >> 8);
  b[at + 3] = static_cast<std::uint8_t>(w);
}

}  // namespace

Bytes WireStampNow(double offsetSeconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Summed in long double for more precision than double would give.
  const long double t =
      static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L + offsetSeconds + kUnixToNtpSeconds;
  const auto whole = static_cast<std::uint64_t>(t);
  // The fraction is in units of 2^-32 s, so a remainder of .5 s gives 0x80000000. Both halves are
  // cut to 32 bits.
  const auto fraction = static_cast<std::uint64_t>((t - whole) * 4294967296.0L);
  Bytes stamp(8);
  PutBigEndian(stamp, 0, static_cast<std::uint32_t>(whole));
  PutBigEndian(stamp, 4, static_cast<std::uint32_t>(fraction));
  return stamp;
}

Bytes GoodReply(const ReceivedRequest& request, double offsetSeconds, double holdSeconds) {
  Bytes reply(48, 0);
  reply[0] = 0x1C;  // leap 0, version 3, mode 4 (server)
  reply[1] = 2;
  // The request's transmit stamp (bytes 40-47) becomes the reply's origin stamp at 24. A request
  // shorter than 48 bytes leaves the origin stamp zero.
  if (request.bytes.size() >= 48)
    std::copy(request.bytes.begin() + 40, request.bytes.begin() + 48, reply.begin() + 24);
  const Bytes received = WireStampNow(offsetSeconds);
  const Bytes transmitted = WireStampNow(offsetSeconds + holdSeconds);
  std::copy(received.begin(), received.end(), reply.begin() + 32);
  std::copy(transmitted.begin(), transmitted.end(), reply.begin() + 40);
  return reply;
}

FakeNtpServer::FakeNtpServer(std::string ip, std::uint16_t port, std::string otherIp)
    : ip_(std::move(ip)),
      script_([](const ReceivedRequest& r) { return std::vector<Outgoing>{{GoodReply(r)}}; }) {
  socket_ = BoundSocket(ip_, port);
  port_ = LocalPort(socket_);
  // Both extra sockets take ephemeral ports: one on otherIp, the other on the server's own
  // address. A datagram from either differs from the server's in address or in port.
  otherAddressSocket_ = BoundSocket(otherIp, 0);
  otherPortSocket_ = BoundSocket(ip_, 0);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
}

FakeNtpServer::~FakeNtpServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(stopEvent_, &one, sizeof one);
  thread_.join();
  // Descriptors are closed only after join, so the thread never polls or sends on a closed one.
  for (int fd : {socket_, otherAddressSocket_, otherPortSocket_, stopEvent_}) ::close(fd);
}

void FakeNtpServer::SetScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void FakeNtpServer::Silence() {
  SetScript([](const ReceivedRequest&) { return std::vector<Outgoing>{}; });
}

std::vector<ReceivedRequest> FakeNtpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeNtpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeNtpServer::WaitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Checks the count every 2 ms until it reaches n or the steady-clock deadline passes. A zero
  // limit checks only once.
  while (RequestCount() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool FakeNtpServer::WaitForSent(std::size_t n, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (SentCount() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void FakeNtpServer::SendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes) const {
  const sockaddr_in to = Address(ip, port);
  ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  // Atomic because SendTo runs on the test's thread while Send runs on the server's.
  ++sent_;
}

void FakeNtpServer::Send(const Outgoing& out, const ReceivedRequest& to) const {
  // The sleep runs on the server thread, so requests arriving meanwhile wait until this send is
  // done.
  if (out.delay.count() > 0) std::this_thread::sleep_for(out.delay);
  const int fd = out.from == Outgoing::From::Server         ? socket_
                 : out.from == Outgoing::From::OtherAddress ? otherAddressSocket_
                                                            : otherPortSocket_;
  // Answers go to the address and port the request came from, whichever socket sends them.
  const sockaddr_in address = Address(to.fromIp, to.fromPort);
  ::sendto(fd, out.bytes.data(), out.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
           sizeof address);
  ++sent_;
}

void FakeNtpServer::Serve() {
  ServeDatagrams(socket_, stopEvent_,
                 [this](const std::uint8_t* bytes, std::size_t size, const sockaddr_in& from) {
                   ReceivedRequest request;
                   request.bytes.assign(bytes, bytes + size);
                   char ip[INET_ADDRSTRLEN] = {};
                   ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                   request.fromIp = ip;
                   request.fromPort = ntohs(from.sin_port);
                   Script script;
                   {
                     std::lock_guard lock(mutex_);
                     requests_.push_back(request);
                     // The request is stored before any reply is sent, so WaitForRequests can
                     // return before the answer leaves. The script is copied and run outside the
                     // lock, so a slow or delayed script does not hold up SetScript or Requests on
                     // the test's thread.
                     script = script_;
                   }
                   for (const Outgoing& out : script(request)) Send(out, request);
                 });
}

}  // namespace testing_support
