// Host resolution at every send. These tests look names up, so they run only inside a network
// namespace with loopback alone (in-loopback-namespace.sh), where the DNS server is the test's own
// FakeDnsServer on 127.0.0.1:53. Outside such a namespace they fail before any lookup.
#include "FakeDnsServer.h"
#include "Exceptions.h"
#include "FakeNtpServer.h"
#include "HostAddress.h"
#include "IdSNTP.h"
#include "NtpReplies.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using replies::Fields;
using replies::FieldsOf;
using std::chrono::milliseconds;
using testing_support::DnsQuestion;
using testing_support::FakeDnsServer;
using testing_support::FakeNtpServer;

// True only inside the namespace the wrapper made: loopback is the one interface and the
// resolver asks 127.0.0.1 alone.
bool InLoopbackNamespace(std::string& why) {
  // The marker must be exactly "1"; when it is unset or holds anything else, the check stops here
  // without reading interfaces or the resolver file.
  const char* marker = std::getenv("VESPERON_LOOPBACK_NAMESPACE");
  if (marker == nullptr || std::string(marker) != "1") {
    why = "not started by in-loopback-namespace.sh";
    return false;
  }
  struct if_nameindex* interfaces = ::if_nameindex();
  // The list ends at an entry whose index is 0. Every interface other than lo overwrites why, so
  // only the last one found is named, but any one is enough to fail.
  for (struct if_nameindex* i = interfaces; i != nullptr && i->if_index != 0; ++i) {
    if (std::string(i->if_name) != "lo") why = std::string("interface ") + i->if_name + " present";
  }
  ::if_freenameindex(interfaces);
  std::ifstream resolv("/etc/resolv.conf");
  std::string line;
  while (std::getline(resolv, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver" && value != "127.0.0.1")
      why = "resolver asks " + value;
  }
  // Nothing here clears why, so the caller must pass an empty string, and any reason set above
  // makes the result false.
  return why.empty();
}

// Every UDP datagram sent on loopback while it is open (a packet socket sees each one leave).
class LoopbackCapture {
public:
  struct Datagram {
    std::uint16_t sourcePort, destinationPort;
  };

  LoopbackCapture() {
    // A SOCK_DGRAM packet socket drops the link-layer header, so each buffer starts at the IP
    // header. Non-blocking lets SentUdp stop once the queue is empty instead of waiting.
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    // If the socket or the bind to lo fails, fd_ ends at -1 and IsOpen reports false. Tests assert
    // that before relying on the capture.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackCapture() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }

  // Drains everything queued since construction, taking at most 10,000 packets per call.
  std::vector<Datagram> SentUdp() {
    std::vector<Datagram> seen;
    for (int i = 0; i < 10'000; ++i) {
      std::uint8_t packet[2048];
      sockaddr_ll from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // On the non-blocking socket, an empty queue makes recvfrom return -1, which ends the drain.
      if (n < 0) break;
      // Loopback shows each packet both leaving and arriving; keeping only PACKET_OUTGOING counts
      // each datagram once.
      if (from.sll_pkttype != PACKET_OUTGOING || n < static_cast<ssize_t>(sizeof(iphdr))) continue;
      const auto* ip = reinterpret_cast<const iphdr*>(packet);
      // ihl counts 32-bit words: the usual 5 gives a 20-byte header, and IP options push the UDP
      // header further in.
      const std::size_t headerLength = ip->ihl * 4u;
      if (ip->version != 4 || ip->protocol != IPPROTO_UDP ||
          static_cast<std::size_t>(n) < headerLength + sizeof(udphdr))
        continue;
      const auto* udp = reinterpret_cast<const udphdr*>(packet + headerLength);
      seen.push_back({ntohs(udp->source), ntohs(udp->dest)});
    }
    return seen;
  }

private:
  int fd_ = -1;
};

class ResolverTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    // The namespace check runs first, so a failed ASSERT ends SetUp before the fake DNS server is
    // started. The host is left for each test to set.
    ASSERT_TRUE(InLoopbackNamespace(why)) << "refusing to look names up: " << why;
    dns_ = std::make_unique<FakeDnsServer>();
    client_.SetPort(ntp_.Port());
    client_.SetReceiveTimeout(2000);
  }

  std::unique_ptr<FakeDnsServer> dns_;
  FakeNtpServer ntp_;
  TIdSNTP client_;
};

TEST_F(ResolverTest, AnUnknownHostRaisesHostNotFoundBeforeAnythingIsSent) {
  const std::string name = "no-such-host.vesperon.test";
  client_.SetHost(name);
  // The capture opens after SetHost and before QueryTime, so it sees whatever the query sends.
  LoopbackCapture capture;
  ASSERT_TRUE(capture.IsOpen());
  try {
    client_.QueryTime();
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 11001);
    EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
  }
  // At least one question is required, since the resolver may ask more than once.
  EXPECT_GE(dns_->CountQuestionsFor(name), 1u);
  EXPECT_EQ(ntp_.RequestCount(), 0u);
  const auto sent = capture.SentUdp();
  EXPECT_FALSE(sent.empty()) << "the capture saw not even the DNS query";
  // Every datagram must have port 53 at one end: the DNS query and its answer, with no NTP
  // request.
  for (const auto& d : sent)
    EXPECT_TRUE(d.sourcePort == 53 || d.destinationPort == 53)
        << "a datagram from port " << d.sourcePort << " to port " << d.destinationPort;
  // A failed lookup leaves all the client's reply fields at zero.
  EXPECT_EQ(FieldsOf(client_), (Fields{0, 0, 0, 0, 0, 0}));
}

TEST_F(ResolverTest, ANameIsResolvedAtEverySend) {
  dns_->AddAddress("time.vesperon.test", "127.0.0.1");
  // The host is written in mixed case while the DNS entry is lowercase. Two A questions (type 1)
  // for the lowercase name, one per QueryTime, show that nothing is cached between sends.
  client_.SetHost("Time.Vesperon.Test");
  EXPECT_NE(client_.QueryTime(), 0.0);
  EXPECT_NE(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Accepted);
  EXPECT_EQ(ntp_.RequestCount(), 2u);
  std::size_t aQuestions = 0;
  for (const DnsQuestion& q : dns_->Questions())
    aQuestions += q.name == "time.vesperon.test" && q.type == 1;
  EXPECT_EQ(aQuestions, 2u);
}

struct ResolveCase {
  const char* host;
  const char* address;  // nullptr: Host not found
  bool asksDns;         // the name reaches the DNS server
};

std::ostream& operator<<(std::ostream& os, const ResolveCase& c) {
  return os << '"' << c.host << '"';
}

class ResolveAddressTest : public ResolverTest,
                           public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveAddressTest, FollowsTheRule) {
  const ResolveCase& c = GetParam();
  if (c.address != nullptr) {
    EXPECT_EQ(DottedQuadText(TIdUDPClient::ResolveAddress(c.host)), c.address);
  } else {
    try {
      TIdUDPClient::ResolveAddress(c.host);
      FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError(), 11001) << e.Message();
    }
  }
  // The test compares whether any question at all arrived, not which name was asked.
  EXPECT_EQ(!dns_->Questions().empty(), c.asksDns);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ResolveAddressTest,
    ::testing::Values(
        // "localhost" in any case, without asking anybody.
        ResolveCase{"LOCALHOST", "127.0.0.1", false}, ResolveCase{"localhost", "127.0.0.1", false},
        ResolveCase{"LocalHost", "127.0.0.1", false}, ResolveCase{"lOcAlHoSt", "127.0.0.1", false},
        // Four numbers 0-255 stand for their address (written here in its plain form): leading
        // zeros are decimal.
        ResolveCase{"1.2.3.4", "1.2.3.4", false}, ResolveCase{"0.0.0.0", "0.0.0.0", false},
        ResolveCase{"255.255.255.255", "255.255.255.255", false},
        ResolveCase{"127.000.000.001", "127.0.0.1", false},
        ResolveCase{"0127.0.0.01", "127.0.0.1", false},
        ResolveCase{"010.0.0.0255", "10.0.0.255", false},
        // Anything else is the system resolver's: out-of-range numbers and odd forms too.
        ResolveCase{"256.0.0.1", nullptr, false}, ResolveCase{"1.2.3.256", nullptr, false},
        ResolveCase{"999.999.999.999", nullptr, false}, ResolveCase{"1.2.3.4.5", nullptr, false},
        ResolveCase{"-1.2.3.4", nullptr, false}, ResolveCase{"127.0.0.1.", nullptr, true},
        ResolveCase{"127.1", "127.0.0.1", false},
        ResolveCase{"localhost.vesperon.test", nullptr, true}));

// With no network at all (a fresh namespace whose loopback is down) the send itself fails.
TEST(SendFailure, AnUnreachableNetworkRaises10051) {
  // The child alone enters a fresh network namespace, where loopback is down, so the parent's
  // network is untouched.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports by exit code: 0 for the expected error, 1 for another error, 2 for no
    // error, and 10 when unshare fails. _exit skips the exit handlers copied from the parent.
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(10);
    TIdSNTP client;
    client.SetHost("127.0.0.1");
    client.SetReceiveTimeout(100);
    try {
      client.QueryTime();
    } catch (const EIdSocketError& e) {
      ::_exit(e.LastError() == 10051 &&
                      e.Message() == "Socket Error # 10051\r\nNetwork is unreachable."
                  ? 0
                  : 1);
    }
    ::_exit(2);
  }
  int status = 0;
  // The parent reaps the child, requires a normal exit, and then requires code 0.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other error, 2: no error, 10: no namespace";
}

}  // namespace
