/*
 * Runs a small UDP DNS responder for tests on a background thread. The constructor binds the
 * socket, opens an eventfd and starts the thread. The thread hands the socket, the eventfd and a
 * callback to ServeDatagrams, and the callback turns each datagram into a reply through Answer.
 * The destructor writes to the eventfd and joins the thread before either descriptor is closed.
 * The name table and the record of questions are shared between the test thread and the serving
 * thread, and mutex_ guards both.
 */
#include "FakeDnsServer.h"

#include "DatagramLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace testing_support {
namespace {

// A DNS header is always 12 bytes, so the question section starts at this offset.
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kRcodeNxDomain = 3;
constexpr std::uint16_t kRcodeFormErr = 1;

// Reads a big-endian 16-bit word, so bytes {0x00, 0x01} give 1.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

struct ParsedQuestion {
  DnsQuestion question;
  std::size_t end = 0;  // offset just past QTYPE and QCLASS
};

// Reads the first question: uncompressed labels, then type and class.
std::optional<ParsedQuestion> ParseQuestion(const std::uint8_t* q, std::size_t size) {
  // The 128-label bound ends the loop even when a name never reaches its terminating zero length.
  std::size_t at = kHeaderSize;
  std::string name;
  for (int labels = 0; labels < 128; ++labels) {
    if (at >= size) return std::nullopt;
    const std::size_t length = q[at++];
    if (length == 0) {
      // The type and class words must both fit, but only the type is read and the class is never
      // checked.
      if (at + 4 > size) return std::nullopt;
      ParsedQuestion parsed;
      parsed.question.name = name;
      parsed.question.type = Get16(q + at);
      parsed.end = at + 4;
      return parsed;
    }
    // A compression pointer has its top two bits set, so its length byte is at least 192 and is
    // refused here along with any label longer than 63.
    if (length > 63 || at + length > size) return std::nullopt;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(q[at + i])));
    at += length;
  }
  return std::nullopt;
}

}  // namespace

FakeDnsServer::FakeDnsServer(const std::string& ip, std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  // errno is saved before close, which may overwrite it, so the message reports the bind failure.
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(socket_);
    throw std::runtime_error("bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(e));
  }
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  // The thread starts last so that Serve sees both descriptors already open.
  thread_ = std::thread([this] { Serve(); });
}

FakeDnsServer::~FakeDnsServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(stopEvent_, &one, sizeof one);
  // Joining before the descriptors are closed keeps the serving thread from using a closed socket.
  thread_.join();
  ::close(socket_);
  ::close(stopEvent_);
}

void FakeDnsServer::AddAddress(const std::string& name, const std::string& ipv4) {
  in_addr address{};
  if (::inet_pton(AF_INET, ipv4.c_str(), &address) != 1)
    throw std::runtime_error("bad address " + ipv4);
  std::lock_guard lock(mutex_);
  // A second call for the same name replaces the address.
  addresses_[name] = address.s_addr;
}

std::vector<DnsQuestion> FakeDnsServer::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::size_t FakeDnsServer::CountQuestionsFor(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // This is an exact comparison against the lower-cased recorded names, so a mixed-case argument
  // counts nothing.
  for (const auto& q : questions_) n += q.name == name;
  return n;
}

std::vector<std::uint8_t> FakeDnsServer::Answer(const std::uint8_t* query, std::size_t size) {
  std::vector<std::uint8_t> out;
  // An empty result makes Serve send nothing back.
  if (size < kHeaderSize) return out;
  const auto parsed = ParseQuestion(query, size);
  // The lowest bit of byte 2 is the recursion-desired flag.
  const bool recursionDesired = (query[2] & 0x01) != 0;
  // Header: the query's id; a response, with recursion desired as asked and available.
  out.assign(query, query + 2);
  // 0x8000 marks a response, 0x0100 echoes the recursion-desired flag and 0x0080 claims recursion
  // is available.
  std::uint16_t flags = 0x8000 | (recursionDesired ? 0x0100 : 0) | 0x0080;
  // An unparsable question gets FORMERR with all four counts zero, and it is neither echoed nor
  // recorded.
  if (!parsed) {
    Put16(out, flags | kRcodeFormErr);
    for (int i = 0; i < 4; ++i) Put16(out, 0);
    return out;
  }
  std::optional<std::uint32_t> address;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    // Each parsed question is recorded before the lookup, so the record includes names answered
    // with NXDOMAIN.
    questions_.push_back(parsed->question);
    const auto found = addresses_.find(parsed->question.name);
    if (found != addresses_.end()) {
      known = true;
      // A known name asked for a type other than A stays NOERROR, with zero answers.
      if (parsed->question.type == kTypeA) address = found->second;
    }
  }
  Put16(out, static_cast<std::uint16_t>(flags | (known ? 0 : kRcodeNxDomain)));
  Put16(out, 1);                // questions
  Put16(out, address ? 1 : 0);  // answers
  Put16(out, 0);                // authority
  Put16(out, 0);                // additional
  // The question is copied verbatim, keeping the original case of its letters.
  out.insert(out.end(), query + kHeaderSize, query + parsed->end);
  if (address) {
    // 0xC000 | 12 gives 0xC00C, a pointer to offset 12, where the echoed name starts.
    Put16(out, 0xC000 | kHeaderSize);  // the name, as a pointer to the question's
    Put16(out, kTypeA);
    Put16(out, kClassIn);
    Put16(out, 0);  // TTL, high and low: not to be cached
    Put16(out, 0);
    Put16(out, 4);
    // s_addr already holds network byte order, so its in-memory bytes go out as they are.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*address);
    out.insert(out.end(), bytes, bytes + 4);
  }
  return out;
}

void FakeDnsServer::Serve() {
  ServeDatagrams(socket_, stopEvent_,
                 [this](const std::uint8_t* bytes, std::size_t size, const sockaddr_in& from) {
                   // Empty datagrams are dropped without a reply.
                   if (size == 0) return;
                   const auto reply = Answer(bytes, size);
                   if (!reply.empty())
                     ::sendto(socket_, reply.data(), reply.size(), 0,
                              reinterpret_cast<const sockaddr*>(&from), sizeof from);
                 });
}

}  // namespace testing_support
