// Network Time Security against a real chronyd on loopback, inside the namespaces of
// in-nts-namespace.sh: the key exchange, authenticated time, SyncClock through the clock guard,
// cookies the server can no longer use, and the query tool. The forger and the bit flips are in
// NtsOnPathTest.cpp, the failures of the exchange in NtsFailureTest.cpp.
#include "ClockGuard.h"
#include "NtsFixture.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using namespace nts_interop;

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
    nts_expect::AuthenticatedRealTime(client_, "chronyd nts");
    // Each reply brings back the cookie its request used.
    EXPECT_EQ(client_.HeldCookies(good_), 8u);
    if (std::abs(Seconds(client_.ClockOffset())) < std::abs(best))
      best = Seconds(client_.ClockOffset());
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

// ---- Cookies the server cannot use
// ----------------------------------------------------------------- The server answers a request
// whose cookie it cannot open with a NAK: stratum 0, kiss code NTSN, our identifier and no
// authenticator. Nothing authentic follows it: at the end of the row's wait the client drops its
// cookies, and the next query starts over with a key exchange.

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
  std::atomic<std::size_t> nakSize = 0;  // written by the relay's thread
  relay_->SetScript([&nakSize](const Bytes& request, const NtpRelay::Upstream& server) {
    Bytes changed = request;
    if (const auto cookie = FieldOf(request, nts::kCookieField))
      changed[cookie->offset + 4 + 10] ^= 0x40;
    std::vector<Bytes> out;
    if (auto answer = server(changed)) {
      nakSize = answer->size();
      out.push_back(std::move(*answer));
    }
    return out;
  });
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::Nak) << client_.LastNtsFailureText();
  EXPECT_EQ(nakSize.load(), 48u + 36u);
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

// ---- The query tool
// -------------------------------------------------------------------------------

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
}  // namespace
