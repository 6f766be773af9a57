// Failures of the key exchange against chronyd and a key-exchange server of the test's own:
// each fails the row like a server that did not answer, within the row's limit.
#include "ClockGuard.h"
#include "FakeKeServer.h"
#include "NtsFixture.h"

#include <functional>
#include <ostream>

namespace {

using namespace nts_interop;
using interop::FakeKeServer;

// ---- Failures of the exchange
// ---------------------------------------------------------------------- Each fails the row like a
// server that did not answer, within the row's limit, without raising; the next row is then asked
// and answers.

constexpr int kRowLimitMs = 1500;

class NtsFailureTest;

struct FailureCase {
  const char* name;
  std::function<std::string(NtsFailureTest&)> row;  // sets up the fault, gives the address line
  NtsFailure failure;
  bool takesTheWholeLimit = false;
  std::size_t cookiesLeft = 0;  // a lost time request costs only the cookie it carried
  const char* textHas = "";     // part of the failure's text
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
    {"a host the resolver does not know", [](NtsFailureTest&) { return Row("unknown.test", 4460); },
     NtsFailure::KeyExchange, false, 0, "Host not found."},
    {"refused connection", [](NtsFailureTest&) { return Row("nts.test", ClosedTcpPort()); },
     NtsFailure::KeyExchange},
    {"untrusted certificate",
     [](NtsFailureTest& t) { return t.OtherChrony(NtsChronyTest::Certified("stranger")); },
     NtsFailure::KeyExchange},
    {"wrong name", [](NtsFailureTest& t) { return Row("alias.test", t.GoodKePort()); },
     NtsFailure::KeyExchange},
    {"TLS 1.2 only", [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::Tls12); },
     NtsFailure::KeyExchange},
    {"no application protocol",
     [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::NoAlpn); }, NtsFailure::KeyExchange},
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
    {"a server that never answers",
     [](NtsFailureTest& t) { return t.Fake(FakeKeServer::Kind::Silent); }, NtsFailure::KeyExchange,
     true},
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
  nts_expect::QueryFails(
      client_, {GetParam().failure, kRowLimitMs, GetParam().takesTheWholeLimit, GetParam().textHas},
      GetParam().name);
  EXPECT_EQ(client_.HeldCookies(row), GetParam().cookiesLeft);

  testing_support::ClockGuardLog guard;
  client_.SetHost(good_);
  EXPECT_TRUE(client_.SyncClock()) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(guard.Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, NtsFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return CaseName(info.param.name); });
}  // namespace
