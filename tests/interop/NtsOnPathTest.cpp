// The on-path attacker, the case plain SNTP cannot survive: a relay between the client and
// chronyd that answers first with forged replies or a forged NAK, or changes one bit of the
// genuine reply.
#include "NtsFixture.h"
#include "OnPathCases.h"

#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using namespace nts_interop;

// ---- On the path --------------------------------------------------------------------------------
// The relay sees each request; the forgeries and flips are OnPathCases.h's, the Windows suite's
// too.

using on_path::AppendIdentifier;
using on_path::Flip;
using on_path::ForgedHeader;
using on_path::Forgery;
using on_path::kFlips;
using on_path::kForgeries;

class NtsForgerTest : public NtsChronyTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(NtsForgerTest, TheForgedReplyIsDroppedAndTheGenuineOneTaken) {
  StartGood(/*throughRelay=*/true);
  const Forgery& forgery = GetParam();
  relay_->SetScript([&forgery](const Bytes& request, const NtpRelay::Upstream& server) {
    return on_path::ForgeThenPass(forgery, request, server);
  });
  client_.SetHost(good_);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  nts_expect::AuthenticatedRealTime(client_, GetParam().name);
  EXPECT_LT(std::abs(Seconds(client_.ClockOffset())), 1.0);
  EXPECT_EQ(client_.HeldCookies(good_), 8u);
  EXPECT_EQ(relay_->Requests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forgeries, NtsForgerTest, ::testing::ValuesIn(kForgeries),
                         [](const auto& info) { return CaseName(info.param.name); });

// The genuine reply with one bit changed on the way: nothing of it may be believed, so the wait
// runs out and the row fails like a silent server.

class NtsBitFlipTest : public NtsChronyTest, public ::testing::WithParamInterface<Flip> {};

TEST_P(NtsBitFlipTest, AReplyWithOneBitFlippedIsNotTaken) {
  StartGood(/*throughRelay=*/true);
  const Flip& flip = GetParam();
  relay_->SetScript([&flip](const Bytes& request, const NtpRelay::Upstream& server) {
    return on_path::PassFlipped(flip, request, server);
  });
  client_.SetHost(good_);
  nts_expect::FlippedReplyNotTaken(
      client_, [this] { return relay_->Requests(); }, 0);
}

INSTANTIATE_TEST_SUITE_P(Flips, NtsBitFlipTest, ::testing::ValuesIn(kFlips),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- A NAK from the path ------------------------------------------------------------------------
// A NAK (stratum 0, kiss code NTSN, our identifier) carries no authenticator, so anyone who saw
// the request can send one. The client does not act on it at once: it waits, to the row's
// limit, for an authentic reply (RFC 8915 section 5.7). One that comes is taken and the cookies
// are kept; only when none does are they dropped, and the next query exchanges keys again.

Bytes ForgedNak(const Bytes& request) {
  Bytes nak = ForgedHeader(request, 0, "NTSN");
  AppendIdentifier(nak, request, true);
  return nak;
}

struct NakCase {
  const char* name;
  bool genuineAfter;          // the relay passes the genuine reply on, 0.2 s after the NAK
  NtsFailure failure;         // how the query ends
  std::size_t cookiesAfter;   // held when it has ended
  int keyExchangesAfterNext;  // run by the end of the next query, which the relay lets through
};

void PrintTo(const NakCase& c, std::ostream* os) { *os << c.name; }

const NakCase kNakCases[] = {
    {"a forged NAK then the genuine reply", true, NtsFailure::None, 8, 1},
    {"a NAK and nothing after", false, NtsFailure::Nak, 0, 2},
};

class NtsNakTest : public NtsChronyTest, public ::testing::WithParamInterface<NakCase> {};

TEST_P(NtsNakTest, TheRowWaitsForAnAuthenticReplyAfterANak) {
  const NakCase& c = GetParam();
  StartGood(/*throughRelay=*/true);
  relay_->SetPauseBetweenReplies(milliseconds(200));
  relay_->SetScript(
      [genuineAfter = c.genuineAfter](const Bytes& request, const NtpRelay::Upstream& server) {
        std::vector<Bytes> out{ForgedNak(request)};
        if (genuineAfter) {
          if (auto genuine = server(request)) out.push_back(std::move(*genuine));
        }
        return out;
      });
  client_.SetHost(good_);
  client_.SetReceiveTimeout(1500);
  const double result = client_.QueryTime();
  std::printf("%s: %s\n", c.name, client_.LastNtsFailureText().c_str());
  EXPECT_EQ(client_.LastNtsFailure(), c.failure) << client_.LastNtsFailureText();
  if (c.failure == NtsFailure::None) {
    EXPECT_NE(result, 0.0);
    nts_expect::AuthenticatedRealTime(client_, c.name);
  } else {
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
    EXPECT_FALSE(client_.LastAuthenticated());
    EXPECT_NE(client_.LastNtsFailureText().find("NTSN"), std::string::npos)
        << client_.LastNtsFailureText();
  }
  EXPECT_EQ(client_.HeldCookies(good_), c.cookiesAfter);
  EXPECT_EQ(client_.KeyExchanges(), 1);

  relay_->SetScript([](const Bytes& request, const NtpRelay::Upstream& server) {
    std::vector<Bytes> out;
    if (auto genuine = server(request)) out.push_back(std::move(*genuine));
    return out;
  });
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(client_.KeyExchanges(), c.keyExchangesAfterNext);
  EXPECT_EQ(client_.HeldCookies(good_), 8u);
}

INSTANTIATE_TEST_SUITE_P(Naks, NtsNakTest, ::testing::ValuesIn(kNakCases),
                         [](const auto& info) { return CaseName(info.param.name); });
}  // namespace
