// The on-path attacker, the case plain SNTP cannot survive: a relay between the client and
// chronyd that answers first with forged replies or a forged NAK, or changes one bit of the
// genuine reply.
#include "NtsFixture.h"

#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using namespace nts_interop;

// ---- On the path --------------------------------------------------------------------------------
// The relay sees each request. A forger there answers first, with the request's transmit
// timestamp as originate and its identifier, a time 1000 s ahead, and no valid authenticator:
// every plain check passes on such a reply, so plain SNTP takes it.

Bytes ForgedHeader(const Bytes& request, std::uint8_t stratum, const char* referenceId) {
  Bytes reply(kNtpHeaderSize, 0);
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
                         [](const auto& info) { return CaseName(info.param.name); });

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
  // The relay counts a request when its own thread takes it. The client took no reply, so the
  // end of its wait says nothing of that count yet: it is waited for, within a bound.
  for (const auto until = Steady::now() + milliseconds(2000);
       relay_->Requests() == 0 && Steady::now() < until;)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(relay_->Requests(), 1u);
  EXPECT_LT(took, milliseconds(1500));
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
  relay_->SetScript([genuineAfter = c.genuineAfter](const Bytes& request,
                                                    const NtpRelay::Upstream& server) {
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
    ExpectAuthenticatedRealTime(c.name);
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
