// Network Time Security against a real chronyd on loopback, inside the namespaces of
// in-nts-namespace.sh: the system's certificate bundle there is the test's own, so the client's
// trust decisions are made by the same code as in use.
#include "ChronyServer.h"
#include "ClockGuard.h"
#include "FakeKeServer.h"
#include "IdSNTP.h"
#include "NtpRelay.h"
#include "NtsExtensionFields.h"
#include "NtsKeyExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>

namespace {

using interop::Bytes;
using interop::ChronyNts;
using interop::ChronyOptions;
using interop::ChronyServer;
using interop::FakeKeServer;
using interop::NtpRelay;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStartLimit{5000};
constexpr char kRelayIp[] = "127.0.0.3";

double Seconds(double days) { return days * 86400.0; }

double RealNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::filesystem::path NtsDir() {
  const char* dir = std::getenv("VESPERON_NTS_DIR");
  return dir != nullptr ? dir : "";
}

std::string Row(const std::string& host, std::uint16_t port) {
  return "nts://" + host + ":" + std::to_string(port);
}

Bytes Records(std::initializer_list<nts::KeRecord> records) {
  Bytes out;
  for (const auto& r : records) {
    const Bytes one = nts::EncodeKeRecord(r);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

nts::KeRecord Rec(nts::KeRecordType type, Bytes body, bool critical = true) {
  return {critical, static_cast<std::uint16_t>(type), std::move(body)};
}

class NtsChronyTest : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    try {
      ChronyServer::Binary();
    } catch (const std::exception& e) {
      unpackError_ = e.what();
    }
  }

  void SetUp() override {
    ASSERT_EQ(unpackError_, "") << "chronyd is not available";
    ASSERT_FALSE(NtsDir().empty()) << "run through in-nts-namespace.sh (ctest does)";
    client_.SetReceiveTimeout(2000);
  }

  static ChronyNts Certified(const char* name) {
    ChronyNts nts;
    nts.key = NtsDir() / (std::string(name) + ".key");
    nts.cert = NtsDir() / (std::string(name) + ".pem");
    return nts;
  }
  static ChronyNts Trusted() { return Certified("trusted"); }

  std::unique_ptr<ChronyServer> Start(ChronyNts nts) {
    auto server = std::make_unique<ChronyServer>(ChronyOptions{}, std::move(nts));
    EXPECT_TRUE(server->WaitUntilAnswering(kStartLimit)) << "chronyd did not answer:\n" << server->Log();
    return server;
  }

  // A good NTS chronyd; with a relay, the key exchange sends time requests to the relay.
  void StartGood(bool throughRelay = false) {
    ChronyNts nts = Trusted();
    if (throughRelay) nts.ntpServer = kRelayIp;
    server_ = Start(nts);
    if (throughRelay) relay_ = std::make_unique<NtpRelay>(kRelayIp, server_->Port(), server_->Port());
    good_ = Row("nts.test", server_->KePort());
  }

  void ExpectAuthenticatedRealTime(const char* label) {
    EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Accepted) << client_.LastNtsFailureText();
    EXPECT_TRUE(client_.LastAuthenticated());
    const double offset = Seconds(client_.ClockOffset()), delay = Seconds(client_.PathDelay());
    std::printf("%s: offset %+.6f s, delay %.6f s, stratum %d\n", label, offset, delay,
                client_.LastStratum());
    EXPECT_LE(std::abs(offset), 0.0015 + delay / 2);
  }

  static inline std::string unpackError_;
  std::unique_ptr<ChronyServer> server_;
  std::unique_ptr<NtpRelay> relay_;
  std::string good_;
  TIdSNTP client_;
};

// ---- The key exchange -------------------------------------------------------------------------

TEST_F(NtsChronyTest, TheKeyExchangeGivesEightCookiesTwoKeysAndTheTimePort) {
  StartGood();
  const auto session =
      nts::RunKeyExchange("nts.test", server_->KePort(), Steady::now() + milliseconds(3000));
  EXPECT_EQ(session.response.cookies.size(), 8u);
  for (const Bytes& cookie : session.response.cookies) EXPECT_GE(cookie.size(), 16u);
  ASSERT_EQ(session.clientToServerKey.size(), 32u);
  ASSERT_EQ(session.serverToClientKey.size(), 32u);
  EXPECT_NE(session.clientToServerKey, session.serverToClientKey);
  // chronyd names its port when it is not 123, and no other server unless told to.
  EXPECT_EQ(session.response.ntpPort, server_->Port());
  EXPECT_FALSE(session.response.ntpServer.has_value());
  std::printf("cookie size %zu bytes\n", session.response.cookies[0].size());
}

TEST_F(NtsChronyTest, TheKeyExchangeNamesTheServerItWasToldTo) {
  StartGood(/*throughRelay=*/true);
  const auto session =
      nts::RunKeyExchange("nts.test", server_->KePort(), Steady::now() + milliseconds(3000));
  EXPECT_EQ(session.response.ntpServer, std::optional<std::string>(kRelayIp));
}

// ---- Authenticated time -----------------------------------------------------------------------

TEST_F(NtsChronyTest, AGoodServerAnswersAuthenticatedAndOneExchangeServesManyQueries) {
  StartGood();
  client_.SetHost(good_);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
    ExpectAuthenticatedRealTime("chronyd nts");
    // Each reply brings back the cookie its request used.
    EXPECT_EQ(client_.HeldCookies(good_), 8u);
    if (std::abs(Seconds(client_.ClockOffset())) < std::abs(best)) best = Seconds(client_.ClockOffset());
  }
  EXPECT_EQ(client_.KeyExchanges(), 1);
  EXPECT_LE(std::abs(best), 0.001);
  EXPECT_EQ(client_.Host(), good_);  // the row keeps its own address
}

TEST_F(NtsChronyTest, SyncClockAsksForTheServersTimeAndTheGuardRecordsIt) {
  testing_support::ClockGuardLog guard;
  StartGood();
  client_.SetHost(good_);
  const double before = RealNow();
  ASSERT_TRUE(client_.SyncClock()) << client_.LastNtsFailureText();
  const double after = RealNow();
  EXPECT_TRUE(client_.LastAuthenticated());
  const auto calls = guard.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, "clock_settime");
  const double asked = static_cast<double>(calls[0].utcSeconds) + calls[0].nanoseconds / 1e9;
  std::printf("SyncClock over NTS: asked for real time %+.6f s (call took %.6f s)\n", asked - after,
              after - before);
  EXPECT_GE(asked, before - 0.010);
  EXPECT_LE(asked, after + 0.010);
}

TEST_F(NtsChronyTest, APlainRowOnTheSameServerStillWorks) {
  StartGood();
  client_.SetHost("127.0.0.1");
  client_.SetPort(server_->Port());
  EXPECT_NE(client_.QueryTime(), 0.0);
  EXPECT_FALSE(client_.LastAuthenticated());
  EXPECT_EQ(client_.KeyExchanges(), 0);
}

// ---- On the path --------------------------------------------------------------------------------
// The relay sees each request. A forger there answers first, with the request's transmit
// timestamp as originate and its identifier, a time 1000 s ahead, and no valid authenticator:
// every plain check passes on such a reply, so plain SNTP takes it.

// The request's fields, found with the client's own splitter.
std::optional<nts::ExtensionField> FieldOf(const Bytes& packet, std::uint16_t type) {
  const auto fields = nts::SplitExtensionFields(packet);
  if (!fields) return std::nullopt;
  for (const auto& f : *fields)
    if (f.type == type) return f;
  return std::nullopt;
}

Bytes ForgedHeader(const Bytes& request, std::uint8_t stratum, const char* referenceId) {
  Bytes reply(nts::kNtpHeaderSize, 0);
  reply[0] = 0x24;  // leap 0, version 4, mode 4
  reply[1] = stratum;
  std::copy(referenceId, referenceId + 4, reply.begin() + 12);
  std::copy(request.begin() + 40, request.begin() + 48, reply.begin() + 24);
  // 1000 s ahead: seconds word of the request's own time, plus 1000.
  std::uint32_t seconds = std::uint32_t{request[40]} << 24 | std::uint32_t{request[41]} << 16 |
                          std::uint32_t{request[42]} << 8 | request[43];
  seconds += 1000;
  for (const std::size_t at : {32u, 40u}) {
    reply[at] = static_cast<std::uint8_t>(seconds >> 24);
    reply[at + 1] = static_cast<std::uint8_t>(seconds >> 16);
    reply[at + 2] = static_cast<std::uint8_t>(seconds >> 8);
    reply[at + 3] = static_cast<std::uint8_t>(seconds);
  }
  return reply;
}

void AppendIdentifier(Bytes& reply, const Bytes& request, bool ours) {
  const auto id = FieldOf(request, nts::kUniqueIdentifierField);
  Bytes body(id->body.begin(), id->body.end());
  if (!ours) body[0] ^= 0x01;
  nts::AppendExtensionField(reply, nts::kUniqueIdentifierField, body);
}

struct Forgery {
  const char* name;
  std::function<Bytes(const Bytes& request)> make;
};

const Forgery kForgeries[] = {
    {"a garbage authenticator",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       Bytes body = {0, 16, 0, 16};
       body.resize(4 + 32, 0xA5);
       nts::AppendExtensionField(f, nts::kAuthenticatorField, body);
       return f;
     }},
    {"no authenticator",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       return f;
     }},
    {"the request's own authenticator sent back",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       const auto auth = FieldOf(r, nts::kAuthenticatorField);
       nts::AppendExtensionField(f, nts::kAuthenticatorField, Bytes(auth->body.begin(), auth->body.end()));
       return f;
     }},
    {"a NAK for another identifier",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 0, "NTSN");
       AppendIdentifier(f, r, false);
       return f;
     }},
    {"a plain reply of 48 bytes", [](const Bytes& r) { return ForgedHeader(r, 1, "GPS\0"); }},
};

void PrintTo(const Forgery& c, std::ostream* os) { *os << c.name; }

class NtsForgerTest : public NtsChronyTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(NtsForgerTest, TheForgedReplyIsDroppedAndTheGenuineOneTaken) {
  StartGood(/*throughRelay=*/true);
  const auto forge = GetParam().make;
  relay_->SetScript([forge](const Bytes& request, const NtpRelay::Upstream& server) {
    std::vector<Bytes> out{forge(request)};
    if (auto genuine = server(request)) out.push_back(std::move(*genuine));
    return out;
  });
  client_.SetHost(good_);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  ExpectAuthenticatedRealTime(GetParam().name);
  EXPECT_LT(std::abs(Seconds(client_.ClockOffset())), 1.0);
  EXPECT_EQ(client_.HeldCookies(good_), 8u);
  EXPECT_EQ(relay_->Requests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forgeries, NtsForgerTest, ::testing::ValuesIn(kForgeries),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// The genuine reply with one bit changed on the way: nothing of it may be believed, so the wait
// runs out and the row fails like a silent server.
struct Flip {
  const char* name;
  std::function<std::size_t(const Bytes& reply)> byte;  // which byte's lowest bit
};

const Flip kFlips[] = {
    {"stratum", [](const Bytes&) { return std::size_t{1}; }},
    {"receive timestamp", [](const Bytes&) { return std::size_t{35}; }},
    {"transmit timestamp", [](const Bytes&) { return std::size_t{47}; }},
    {"identifier", [](const Bytes& r) { return FieldOf(r, nts::kUniqueIdentifierField)->offset + 4; }},
    {"authenticator tag", [](const Bytes& r) { return FieldOf(r, nts::kAuthenticatorField)->offset + 4 + 4 + 16; }},
    {"encrypted cookies", [](const Bytes& r) { return r.size() - 1; }},
};

void PrintTo(const Flip& c, std::ostream* os) { *os << c.name; }

class NtsBitFlipTest : public NtsChronyTest, public ::testing::WithParamInterface<Flip> {};

TEST_P(NtsBitFlipTest, AReplyWithOneBitFlippedIsNotTaken) {
  StartGood(/*throughRelay=*/true);
  const auto where = GetParam().byte;
  relay_->SetScript([where](const Bytes& request, const NtpRelay::Upstream& server) {
    std::vector<Bytes> out;
    if (auto genuine = server(request)) {
      (*genuine)[where(*genuine)] ^= 0x01;
      out.push_back(std::move(*genuine));
    }
    return out;
  });
  client_.SetHost(good_);
  client_.SetReceiveTimeout(1000);
  const auto start = Steady::now();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - start);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::NoAuthenticReply);
  EXPECT_FALSE(client_.LastAuthenticated());
  EXPECT_EQ(relay_->Requests(), 1u);
  EXPECT_LT(took, milliseconds(1500));
}

INSTANTIATE_TEST_SUITE_P(Flips, NtsBitFlipTest, ::testing::ValuesIn(kFlips), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// ---- Cookies the server cannot use -----------------------------------------------------------------
// The server answers a request whose cookie it cannot open with a NAK: stratum 0, kiss code NTSN,
// our identifier and no authenticator. The client drops its cookies, and the next query starts
// over with a key exchange.

void ExpectNakThenANewExchange(TIdSNTP& client, const std::string& row) {
  EXPECT_EQ(client.QueryTime(), 0.0);
  EXPECT_EQ(client.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client.LastNtsFailure(), NtsFailure::Nak) << client.LastNtsFailureText();
  EXPECT_EQ(client.HeldCookies(row), 0u);
  const int before = client.KeyExchanges();
  EXPECT_NE(client.QueryTime(), 0.0) << client.LastNtsFailureText();
  EXPECT_TRUE(client.LastAuthenticated());
  EXPECT_EQ(client.KeyExchanges(), before + 1);
  EXPECT_EQ(client.HeldCookies(row), 8u);
}

TEST_F(NtsChronyTest, ACorruptedCookieBringsANakAndTheNextQueryExchangesKeysAgain) {
  StartGood(/*throughRelay=*/true);
  client_.SetHost(good_);
  ASSERT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  std::size_t nakSize = 0;
  relay_->SetScript([&nakSize](const Bytes& request, const NtpRelay::Upstream& server) {
    Bytes changed = request;
    if (const auto cookie = FieldOf(request, nts::kCookieField)) changed[cookie->offset + 4 + 10] ^= 0x40;
    std::vector<Bytes> out;
    if (auto answer = server(changed)) {
      nakSize = answer->size();
      out.push_back(std::move(*answer));
    }
    return out;
  });
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::Nak) << client_.LastNtsFailureText();
  EXPECT_EQ(nakSize, 48u + 36u);
  EXPECT_EQ(client_.HeldCookies(good_), 0u);
  relay_->SetScript([](const Bytes& request, const NtpRelay::Upstream& server) {
    std::vector<Bytes> out;
    if (auto answer = server(request)) out.push_back(std::move(*answer));
    return out;
  });
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(client_.KeyExchanges(), 2);
  EXPECT_EQ(client_.HeldCookies(good_), 8u);
}

// chronyd restarted on the same ports: with the cookie keys it kept in its dump folder our
// cookies still open; with new keys (as after rotating them) they have expired.
TEST_F(NtsChronyTest, CookiesOutliveARestartWithTheSameServerKeysButNotNewOnes) {
  const std::filesystem::path keys = NtsDir() / "server-keys";
  std::filesystem::create_directories(keys);
  ChronyNts nts = Trusted();
  nts.dumpDir = keys;
  server_ = Start(nts);
  nts.port = server_->Port();
  nts.kePort = server_->KePort();
  good_ = Row("nts.test", server_->KePort());
  client_.SetHost(good_);
  ASSERT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();

  server_.reset();
  server_ = Start(nts);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_EQ(client_.KeyExchanges(), 1);

  server_.reset();
  nts.dumpDir.clear();  // a folder of its own: new keys
  server_ = Start(nts);
  ExpectNakThenANewExchange(client_, good_);
  EXPECT_EQ(client_.KeyExchanges(), 2);
}

// ---- The query tool -------------------------------------------------------------------------------

std::vector<std::vector<std::string>> ToolLines(const std::string& arguments, int& status) {
  const std::string command = std::string(VESPERON_QUERY) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::vector<std::string>> lines;
  char text[1024];
  while (pipe != nullptr && std::fgets(text, sizeof text, pipe) != nullptr) {
    std::vector<std::string> fields;
    for (char* f = std::strtok(text, " \n"); f != nullptr; f = std::strtok(nullptr, " \n"))
      fields.emplace_back(f);
    lines.push_back(fields);
  }
  status = pipe != nullptr ? ::pclose(pipe) : -1;
  return lines;
}

TEST_F(NtsChronyTest, TheQueryToolSaysWhichAnswersWereAuthenticated) {
  StartGood();
  const std::string refused = Row("nts.test", 1);
  int status = 0;
  const auto lines = ToolLines("-t 2000 -p " + std::to_string(server_->Port()) + " " + good_ + " " +
                                   good_ + " 127.0.0.1 " + refused,
                               status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 4u);
  for (int i : {0, 1}) {
    ASSERT_EQ(lines[i].size(), 8u) << i;
    EXPECT_EQ(lines[i][0], good_);
    EXPECT_EQ(lines[i][1], "ok");
    EXPECT_EQ(lines[i][5], "10");
    EXPECT_EQ(lines[i][7], "authenticated");
  }
  // A plain host keeps its seven fields.
  ASSERT_EQ(lines[2].size(), 7u);
  EXPECT_EQ(lines[2][1], "ok");
  EXPECT_EQ(lines[3], (std::vector<std::string>{refused, "failed", "-", "-", "-", "-",
                                                "nts-key-exchange", "unauthenticated"}));
}

// ---- Failures of the exchange ----------------------------------------------------------------------
// Each fails the row like a server that did not answer, within the row's limit, without raising;
// the next row is then asked and answers.

constexpr int kRowLimitMs = 1500;

class NtsFailureTest;

struct FailureCase {
  const char* name;
  std::function<std::string(NtsFailureTest&)> row;  // sets up the fault, gives the address line
  NtsFailure failure;
  bool takesTheWholeLimit = false;
  std::size_t cookiesLeft = 0;  // a lost time request costs only the cookie it carried
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NtsFailureTest : public NtsChronyTest, public ::testing::WithParamInterface<FailureCase> {
public:
  std::string Fake(FakeKeServer::Kind kind, Bytes answer = {}) {
    fake_ = std::make_unique<FakeKeServer>(kind, std::move(answer), NtsDir() / "trusted.pem",
                                           NtsDir() / "trusted.key");
    return Row("nts.test", fake_->Port());
  }
  std::string OtherChrony(ChronyNts nts) {
    other_ = Start(std::move(nts));
    return Row("nts.test", other_->KePort());
  }
  std::uint16_t GoodKePort() const { return server_->KePort(); }

  std::unique_ptr<FakeKeServer> fake_;
  std::unique_ptr<ChronyServer> other_;
};

// A TCP port on loopback where nobody listens: bound and closed again.
std::uint16_t ClosedTcpPort() {
  FakeKeServer probe(FakeKeServer::Kind::Silent, {}, "", "");
  return probe.Port();
}

const FailureCase kFailures[] = {
    {"refused connection", [](NtsFailureTest&) { return Row("nts.test", ClosedTcpPort()); },
     NtsFailure::KeyExchange},
    {"untrusted certificate",
     [](NtsFailureTest& t) {
       return t.OtherChrony(NtsChronyTest::Certified("stranger"));
     },
     NtsFailure::KeyExchange},
    {"wrong name", [](NtsFailureTest& t) { return Row("alias.test", t.GoodKePort()); },
     NtsFailure::KeyExchange},
    {"TLS 1.2 only", [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::Tls12); },
     NtsFailure::KeyExchange},
    {"no application protocol", [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::NoAlpn); },
     NtsFailure::KeyExchange},
    {"an error record",
     [](NtsFailureTest& t) {
       return t.Fake(FakeKeServer::Kind::Answer,
                     Records({Rec(nts::KeRecordType::NextProtocol, {0, 0}),
                              Rec(nts::KeRecordType::Error, {0, 1}),
                              Rec(nts::KeRecordType::EndOfMessage, {})}));
     },
     NtsFailure::KeyExchange},
    {"no cookies",
     [](NtsFailureTest& t) {
       return t.Fake(FakeKeServer::Kind::Answer,
                     Records({Rec(nts::KeRecordType::NextProtocol, {0, 0}),
                              Rec(nts::KeRecordType::AeadAlgorithm, {0, 15}),
                              Rec(nts::KeRecordType::EndOfMessage, {})}));
     },
     NtsFailure::KeyExchange},
    {"a response that stops before its end",
     [](NtsFailureTest& t) {
       return t.Fake(FakeKeServer::Kind::Answer,
                     Records({Rec(nts::KeRecordType::NextProtocol, {0, 0}),
                              Rec(nts::KeRecordType::AeadAlgorithm, {0, 15})}));
     },
     NtsFailure::KeyExchange},
    {"a server that never answers", [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::Silent); },
     NtsFailure::KeyExchange, true},
    {"a time server that is not there",
     [](NtsFailureTest& t) {
       ChronyNts nts = NtsChronyTest::Trusted();
       nts.ntpServer = "127.0.0.9";
       return t.OtherChrony(nts);
     },
     NtsFailure::NoAuthenticReply, true, 7},
};

TEST_P(NtsFailureTest, TheRowFailsWithinItsLimitAndTheNextRowIsAsked) {
  StartGood();
  const std::string row = GetParam().row(*this);
  client_.SetHost(row);
  client_.SetReceiveTimeout(kRowLimitMs);
  const auto start = Steady::now();
  double result = -1;
  EXPECT_NO_THROW(result = client_.QueryTime());
  const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - start);
  std::printf("%s: %s (%lld ms)\n", GetParam().name, client_.LastNtsFailureText().c_str(),
              static_cast<long long>(took.count()));
  EXPECT_EQ(result, 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client_.LastNtsFailure(), GetParam().failure);
  EXPECT_FALSE(client_.LastAuthenticated());
  EXPECT_LT(took, milliseconds(kRowLimitMs + 500));
  if (GetParam().takesTheWholeLimit) {
    EXPECT_GE(took, milliseconds(kRowLimitMs - 10));
  }
  EXPECT_EQ(client_.HeldCookies(row), GetParam().cookiesLeft);

  testing_support::ClockGuardLog guard;
  client_.SetHost(good_);
  EXPECT_TRUE(client_.SyncClock()) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(guard.Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, NtsFailureTest, ::testing::ValuesIn(kFailures), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

}  // namespace
