// One SNTP exchange over real UDP sockets on loopback, against a fake server that answers from
// the request with crafted datagrams.
#include "Exceptions.h"
#include "FakeNtpServer.h"
#include "HostAddress.h"
#include "IdSNTP.h"
#include "NtpReplies.h"
#include "ReplyCases.h"
#include "ReplyScripts.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <functional>
#include <ostream>
#include <thread>

namespace {

using namespace replies;
using testing_support::FakeNtpServer;
using testing_support::GoodReply;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Outgoing::From kServer = Outgoing::From::Server;
constexpr Outgoing::From kOtherAddress = Outgoing::From::OtherAddress;
constexpr Outgoing::From kOtherPort = Outgoing::From::OtherPort;

double Seconds(double days) { return days * 86400.0; }

class QueryTimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    client_.SetHost(server_.Ip());
    client_.SetPort(server_.Port());
    client_.SetReceiveTimeout(2000);
  }

  // The fake server's address and port, as a query resolves them.
  Endpoint ServerEndpoint() const {
    return {TIdUDPClient::ResolveAddress(server_.Ip()), server_.Port()};
  }

  void Answer(std::function<std::vector<Outgoing>(const ReceivedRequest&)> script) {
    server_.SetScript(std::move(script));
  }

  // A reply that was taken and accepted, from a server whose clock agrees with ours.
  void ExpectAcceptedFromTheRealTime(double result) {
    reply_cases::ExpectAcceptedFromTheRealTime(client_, result);
  }

  ScopedTimeZone zone_{kZoneCentralEurope};
  FakeNtpServer server_;
  TIdSNTP client_;
};

// ---- The component
// --------------------------------------------------------------------------------

TEST(TIdSNTPConstruction, SetsThePortAndTheStratumCheck) {
  const TIdSNTP client;
  EXPECT_EQ(client.Port(), 123);
  EXPECT_TRUE(client.VerifyStratum());
  EXPECT_EQ(client.BufferSize(), 8192);
  EXPECT_EQ(client.ReceiveTimeout(), -2);
  EXPECT_EQ(FieldsOf(client), (Fields{0, 0, 0, 0, 0, 0}));
}

TEST_F(QueryTimeTest, SendsOneVersion3ClientRequestWithTheLocalTime) {
  const double before = LocalNow();
  client_.QueryTime();
  const double after = LocalNow();
  ASSERT_TRUE(server_.WaitForRequests(1, milliseconds(2000)));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Bytes& r = requests[0].bytes;
  ASSERT_EQ(r.size(), 48u);
  EXPECT_EQ(r[0], 0x1B);
  for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
  auto word = [&](std::size_t at) {
    return std::uint32_t{r[at]} << 24 | std::uint32_t{r[at + 1]} << 16 |
           std::uint32_t{r[at + 2]} << 8 | r[at + 3];
  };
  const double sent = DecodeNtpStamp(word(40), word(44));
  EXPECT_GE(sent, before - 2 * kMillisecondDays);
  EXPECT_LE(sent, after + kMillisecondDays);
  EXPECT_EQ(client_.BufferSize(), 48);
}

TEST_F(QueryTimeTest, KeepsOneSocketAndOneLocalPort) {
  client_.QueryTime();
  client_.QueryTime();
  ASSERT_TRUE(server_.WaitForRequests(2, milliseconds(2000)));
  const auto requests = server_.Requests();
  EXPECT_EQ(requests[0].fromIp, "127.0.0.1");
  EXPECT_EQ(requests[0].fromPort, requests[1].fromPort);
}

// ---- The worked example
// -----------------------------------------------------------------------------

TEST_F(QueryTimeTest, WorkedExampleGivesTenSecondsOffsetAndEightyMillisecondsDelay) {
  Answer([](const ReceivedRequest& r) { return std::vector<Outgoing>{WorkedExampleReply(r)}; });
  const double result = client_.QueryTime();
  ASSERT_EQ(client_.LastOutcome(), QueryOutcome::Accepted) << FieldsOf(client_);
  EXPECT_EQ(result, client_.TransmitTime());
  const double offset = Seconds(client_.ClockOffset());
  const double delay = Seconds(client_.PathDelay());
  // The reply's own numbers are exact to the millisecond (each decoded stamp may lose one).
  EXPECT_NEAR(Seconds(client_.ReceiveTime() - client_.OriginateTime()), 10.040, 0.0015);
  EXPECT_NEAR(Seconds(client_.TransmitTime() - client_.OriginateTime()), 10.041, 0.0015);
  // offset + delay / 2 = T2 - T1, whatever the real round trip was.
  EXPECT_NEAR(offset + delay / 2, 10.040, 0.0015);
  // The real round trip is 81 ms plus the time the two threads need: loose bounds only.
  EXPECT_GE(delay, 0.078);
  EXPECT_LT(delay, 0.300);
  EXPECT_GT(offset, 10.000 - 0.120);
  EXPECT_LT(offset, 10.000 + 0.002);
  // The originate time is our own send time as the server echoed it.
  EXPECT_NEAR(Seconds(client_.ArrivalTime() - client_.OriginateTime()), delay + 0.001, 0.003);
  RecordProperty("offset_s", std::to_string(offset));
  RecordProperty("delay_s", std::to_string(delay));
}

// The server's own holding time is not part of the delay.
TEST_F(QueryTimeTest, AServerHoldingTheRequestFiveMillisecondsAddsNoDelay) {
  Answer([](const ReceivedRequest& r) {
    return std::vector<Outgoing>{{GoodReply(r, 0.0, 0.005), kServer, milliseconds(5)}};
  });
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
  const double roundTrip = Seconds(client_.ArrivalTime() - client_.OriginateTime());
  EXPECT_GE(roundTrip, 0.004);
  EXPECT_NEAR(Seconds(client_.PathDelay()), roundTrip - 0.005, 0.0015);
}

// ---- One reply, many shapes
// ---------------------------------------------------------------------------

// The table and what each case expects are both backends' (ReplyCases.h); what the server sends
// for each reply is ReplyScripts.h.
using reply_cases::ReplyCase;

class QueryTimeReplyTest : public QueryTimeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(QueryTimeReplyTest, TakesOrDropsTheReply) {
  const ReplyCase& c = GetParam();
  Answer(reply_cases::ScriptFor(c.reply));
  client_.SetVerifyStratum(c.verifyStratum);
  client_.SetReceiveTimeout(reply_cases::ReceiveTimeoutFor(c));
  const double before = LocalNow();
  const double result = client_.QueryTime();
  reply_cases::ExpectOutcome(client_, c, result, before);
}

INSTANTIATE_TEST_SUITE_P(Replies, QueryTimeReplyTest, ::testing::ValuesIn(reply_cases::kReplyCases),
                         reply_cases::CaseName);

// ---- Oversized replies
// ------------------------------------------------------------------------------

class OversizedReplyTest : public QueryTimeTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OversizedReplyTest, FromTheServerRaisesMessageTooLong) {
  const std::size_t size = GetParam();
  Answer([size](const ReceivedRequest& r) { return One(Resized(GoodReply(r), size)); });
  reply_cases::ExpectMessageTooLong(client_, size);
  // The component is ready for the next query, on the same socket.
  Answer([](const ReceivedRequest& r) { return One(GoodReply(r)); });
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

INSTANTIATE_TEST_SUITE_P(Sizes, OversizedReplyTest,
                         ::testing::ValuesIn(reply_cases::kOversizedSizes));

// ---- Fields across queries
// ----------------------------------------------------------------------------

TEST_F(QueryTimeTest, AShortReplyLeavesTheFieldsOfTheLastFullReply) {
  Answer([](const ReceivedRequest& r) { return One(GoodReply(r, 5.0)); });
  ASSERT_NE(client_.QueryTime(), 0.0);
  const Fields afterFirst = FieldsOf(client_);
  EXPECT_NEAR(Seconds(afterFirst.offset), 5.0, 0.5);

  Answer([](const ReceivedRequest& r) { return One(Resized(GoodReply(r, 50.0), 47)); });
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::ShortReply);
  EXPECT_EQ(FieldsOf(client_), afterFirst);

  client_.SetReceiveTimeout(100);
  server_.Silence();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(FieldsOf(client_), afterFirst);
}

TEST_F(QueryTimeTest, ARejectedReplyStillSetsTheFields) {
  Answer([](const ReceivedRequest& r) { return One(GoodReply(r, 5.0)); });
  ASSERT_NE(client_.QueryTime(), 0.0);
  Answer([](const ReceivedRequest& r) { return One(WithByte(GoodReply(r, 50.0), 1, 0)); });
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Rejected);
  EXPECT_NEAR(Seconds(client_.ClockOffset()), 50.0, 0.5);
  EXPECT_EQ(client_.LastStratum(), 0);
}

// ---- A late reply to an earlier query
// -------------------------------------------------------------------

struct StaleCase {
  const char* name;
  Bytes (*late)(const ReceivedRequest&);
};

std::ostream& operator<<(std::ostream& os, const StaleCase& c) { return os << c.name; }

class StaleReplyTest : public QueryTimeTest, public ::testing::WithParamInterface<StaleCase> {};

// The first query gives up before its answer comes; the answer then waits in the socket's queue
// and must not be taken by the next query (a short or oversized one would end it otherwise).
TEST_P(StaleReplyTest, IsNotTakenByTheNextQuery) {
  const auto late = GetParam().late;
  Answer([late](const ReceivedRequest& r) {
    return std::vector<Outgoing>{{late(r), kServer, milliseconds(150)}};
  });
  client_.SetReceiveTimeout(30);
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  ASSERT_TRUE(server_.WaitForSent(1, milliseconds(3000)));

  Answer([](const ReceivedRequest& r) { return One(GoodReply(r)); });
  client_.SetReceiveTimeout(2000);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StaleReplyTest,
    ::testing::Values(
        StaleCase{"Full", [](const ReceivedRequest& r) { return GoodReply(r, 100.0); }},
        StaleCase{"Short", [](const ReceivedRequest& r) { return Resized(GoodReply(r), 47); }},
        StaleCase{"Oversized", [](const ReceivedRequest& r) { return Resized(GoodReply(r), 49); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Waiting
// --------------------------------------------------------------------------------------------

TEST_F(QueryTimeTest, ASilentServerGivesZeroAfterTheLimit) {
  server_.Silence();
  client_.SetReceiveTimeout(300);
  const auto start = Steady::now();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  const auto waited = Steady::now() - start;
  EXPECT_GE(waited, milliseconds(290));
  EXPECT_LT(waited, milliseconds(1500));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// Dropped datagrams do not restart the wait: the limit counts from its start.
TEST_F(QueryTimeTest, DroppedDatagramsDoNotExtendTheLimit) {
  Answer([](const ReceivedRequest& r) {
    std::vector<Outgoing> out;
    for (int i = 0; i < 3; ++i) out.push_back({GoodReply(r), kOtherAddress, milliseconds(100)});
    return out;
  });
  client_.SetReceiveTimeout(400);
  const auto start = Steady::now();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  const auto waited = Steady::now() - start;
  EXPECT_GE(waited, milliseconds(390));
  EXPECT_LT(waited, milliseconds(650));  // a restarted wait would take 700 ms or more
}

// A handler for SIGUSR1 installed without SA_RESTART, as a program's own may be, counting the
// signals it was given; the previous disposition comes back at the end.
class InterruptingSignal {
public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) { handled_.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    installed_ = ::sigaction(SIGUSR1, &action, &previous_) == 0;
    handled_ = 0;
  }
  ~InterruptingSignal() {
    if (installed_) ::sigaction(SIGUSR1, &previous_, nullptr);
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  bool Installed() const { return installed_; }
  int Handled() const { return handled_.load(); }

private:
  static inline std::atomic<int> handled_{0};
  bool installed_ = false;
  struct sigaction previous_ {};
};

// A signal that interrupts the wait does not end it: the wait goes on for what is left.
TEST_F(QueryTimeTest, SignalsDuringTheWaitDoNotShortenIt) {
  server_.Silence();
  client_.SetReceiveTimeout(600);
  InterruptingSignal signal;
  ASSERT_TRUE(signal.Installed());
  const pthread_t querying = ::pthread_self();
  int sent = 0;
  // Once the request is out the client is waiting; five signals, 60 ms apart, fall in the wait.
  std::thread interrupter([&] {
    if (!server_.WaitForRequests(1, milliseconds(2000))) return;
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(milliseconds(60));
      if (::pthread_kill(querying, SIGUSR1) == 0) ++sent;
    }
  });
  const auto start = Steady::now();
  const double result = client_.QueryTime();
  const auto waited = Steady::now() - start;
  interrupter.join();
  EXPECT_GT(sent, 0);
  EXPECT_GT(signal.Handled(), 0);
  EXPECT_EQ(result, 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_GE(waited, milliseconds(600));
  EXPECT_LT(waited, milliseconds(5000));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(QueryTimeTest, AReplyAfterForgedOnesWithinTheLimitIsTaken) {
  Answer([](const ReceivedRequest& r) {
    return std::vector<Outgoing>{{GoodReply(r, 100.0), kOtherAddress, milliseconds(50)},
                                 {WrongOriginate(r, 100.0), kServer, milliseconds(50)},
                                 {GoodReply(r), kServer, milliseconds(50)}};
  });
  client_.SetReceiveTimeout(2000);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

// ---- Host forms that need no resolver
// ---------------------------------------------------------------------

class HostFormTest : public QueryTimeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostFormTest, ReachesTheServerAndTakesItsReply) {
  client_.SetHost(GetParam());
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFormTest, ::testing::ValuesIn(reply_cases::kHostForms));

// ---- The UDP client beneath
// ---------------------------------------------------------------------------------

TEST_F(QueryTimeTest, ReceiveReportsTheTrueLengthAndTheSource) {
  server_.Silence();
  const std::uint8_t hello[] = {1, 2, 3};
  client_.SendTo(ServerEndpoint(), hello);
  ASSERT_TRUE(server_.WaitForRequests(1, milliseconds(2000)));
  const ReceivedRequest asked = server_.Requests()[0];
  server_.SendTo(asked.fromIp, asked.fromPort, Bytes(100, 7));
  Datagram d;
  ASSERT_TRUE(client_.ReceiveBefore(d, Steady::now() + milliseconds(2000), 16));
  EXPECT_EQ(d.length, 100u);
  EXPECT_EQ(d.bytes, Bytes(16, 7));
  EXPECT_EQ(DottedQuadText(d.from.address), "127.0.0.1");
  EXPECT_EQ(d.from.port, server_.Port());
}

TEST_F(QueryTimeTest, DiscardPendingEmptiesTheQueue) {
  server_.Silence();
  const std::uint8_t hello[] = {1};
  client_.SendTo(ServerEndpoint(), hello);
  ASSERT_TRUE(server_.WaitForRequests(1, milliseconds(2000)));
  const ReceivedRequest asked = server_.Requests()[0];
  for (std::size_t size : {0, 48, 49, 3000})
    server_.SendTo(asked.fromIp, asked.fromPort, Bytes(size, 1));
  client_.DiscardPending();
  Datagram d;
  // A deadline already past still takes a datagram that is waiting.
  EXPECT_FALSE(client_.ReceiveBefore(d, Steady::now(), 16));
}

TEST(TIdUDPClientSocket, ASocketThatCannotBeCreatedRaisesInvalidSocket) {
  // In a child: with no descriptor left, socket() fails.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    TIdSNTP client;
    client.SetHost("127.0.0.1");
    try {
      client.QueryTime();
    } catch (const EIdInvalidSocket& e) {
      ::_exit(e.Message() == "Cannot allocate socket." ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
