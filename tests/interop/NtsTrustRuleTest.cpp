// What a list with nts:// rows lets an attacker on the path do, against chronyd serving NTS with
// certificates of every kind (in-nts-namespace.sh), plain servers of the test's own, and this
// process's clock moved by libfaketime (in-faketime.sh; the machine's clock is not touched):
// - a key exchange that fails on its certificates' times alone is told apart from every other
//   failure, with the period in which the certificates are valid;
// - the window's run goes on to a plain row after an nts:// row only after such a failure, and
//   then takes only a time inside that period; any other failure ends the run;
// - a clock before the build's date does not keep the nts:// rows from correcting it.
#include "ClockGuard.h"
#include "FakeNtpServer.h"
#include "FakeKeServer.h"
#include "FormFixture.h"
#include "NtsFixture.h"

#include <gnutls/x509.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace nts_interop;
using gui_testing::FormInFolder;
using interop::FakeKeServer;
using testing_support::ClockGuardLog;
using testing_support::FakeNtpServer;

constexpr long long kDay = 86'400;
constexpr int kReceiveTimeoutMs = 10000;  // what the run gives every row

// ---- This process's clock --------------------------------------------------------------------

// The process's real-time clock moved by shift (libfaketime's form, "+730d") while it lives.
class ClockMoved {
public:
  explicit ClockMoved(const char* shift) { ::setenv("FAKETIME", shift, 1); }
  ~ClockMoved() { ::setenv("FAKETIME", "+0", 1); }
  ClockMoved(const ClockMoved&) = delete;
  ClockMoved& operator=(const ClockMoved&) = delete;
};

// How far this process's clock is from the machine's, in seconds.
double ClockShift() {
  timespec moved{};
  ::clock_gettime(CLOCK_REALTIME, &moved);
  const timespec real = testing_support::RealTimeNow();
  return static_cast<double>(moved.tv_sec - real.tv_sec) + (moved.tv_nsec - real.tv_nsec) / 1e9;
}

// ---- Certificates ------------------------------------------------------------------------------

// The validity period of a certificate made by in-nts-namespace.sh, read with GnuTLS.
ValidityPeriod PeriodOfCertificate(const char* name) {
  std::ifstream file(NtsDir() / (std::string(name) + ".pem"), std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gnutls_x509_crt_t certificate = nullptr;
  gnutls_x509_crt_init(&certificate);
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(pem.data()),
                      static_cast<unsigned>(pem.size())};
  EXPECT_GE(gnutls_x509_crt_import(certificate, &data, GNUTLS_X509_FMT_PEM), 0) << name;
  const ValidityPeriod period{gnutls_x509_crt_get_activation_time(certificate),
                              gnutls_x509_crt_get_expiration_time(certificate)};
  gnutls_x509_crt_deinit(certificate);
  return period;
}

// ---- One key exchange --------------------------------------------------------------------------

struct CertificateCase {
  const char* name;
  const char* certificate;       // the server's, by its name in NtsDir()
  const char* host;              // the name the row asks for
  const char* clockShift;        // this process's clock, moved
  NtsFailure failure;            // None: an authentic reply was taken
  const char* issuer = nullptr;  // the authority whose period narrows the chain's, if any
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

const CertificateCase kCertificateCases[] = {
    {"a valid chain", "trusted", "nts.test", "+0", NtsFailure::None},
    {"an expired leaf under a trusted authority", "expired", "nts.test", "+0",
     NtsFailure::CertificateTime},
    {"a leaf not valid yet under a trusted authority", "future", "nts.test", "+0",
     NtsFailure::CertificateTime},
    {"a valid chain seen from a clock two years ahead", "trusted", "nts.test", "+730d",
     NtsFailure::CertificateTime},
    {"a valid leaf under an authority that ran out", "late-leaf", "nts.test", "+0",
     NtsFailure::CertificateTime, "stale-authority"},
    // What is no part of the chain does not count, out of date or not.
    {"a valid chain sent with a stranger's expired certificate", "padded", "nts.test", "+0",
     NtsFailure::None},
    // What someone on the path can show: never a failure on time alone.
    {"a stranger's certificate", "stranger", "nts.test", "+0", NtsFailure::KeyExchange},
    {"a stranger's expired certificate", "stale-stranger", "nts.test", "+0",
     NtsFailure::KeyExchange},
    {"a valid chain for another name", "trusted", "alias.test", "+0", NtsFailure::KeyExchange},
    {"a stranger's certificate seen from a clock two years ahead", "stranger", "nts.test", "+730d",
     NtsFailure::KeyExchange},
    // A clock before the build's date is known to be wrong: a chain not valid by it is taken if
    // it is still valid after that date.
    {"a valid chain seen from a clock before the build", "trusted", "nts.test", "-400d",
     NtsFailure::None},
    {"a leaf not valid yet seen from a clock before the build", "future", "nts.test", "-400d",
     NtsFailure::None},
    {"a chain that ended before the build seen from a clock before it", "expired", "nts.test",
     "-400d", NtsFailure::CertificateTime},
    {"a stranger's certificate seen from a clock before the build", "stranger", "nts.test", "-400d",
     NtsFailure::KeyExchange},
};

class NtsCertificateTimeTest : public NtsChronyTest,
                               public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(NtsCertificateTimeTest, OnlyAChainThatVerifiedButForItsTimesFailsOnTime) {
  const CertificateCase& c = GetParam();
  const auto server = Start(Certified(c.certificate));
  const ClockMoved moved(c.clockShift);
  client_.SetHost(Row(c.host, server->KePort()));
  const double answer = client_.QueryTime();

  EXPECT_EQ(client_.LastNtsFailure(), c.failure) << client_.LastNtsFailureText();
  if (c.failure == NtsFailure::None) {
    EXPECT_NE(answer, 0.0);
    EXPECT_TRUE(client_.LastAuthenticated());
    EXPECT_FALSE(client_.LastCertificateValidity());
  } else if (c.failure == NtsFailure::CertificateTime) {
    EXPECT_EQ(answer, 0.0);
    ASSERT_TRUE(client_.LastCertificateValidity());
    ValidityPeriod chain = PeriodOfCertificate(c.certificate);
    if (c.issuer != nullptr) chain = chain.Within(PeriodOfCertificate(c.issuer));
    EXPECT_EQ(*client_.LastCertificateValidity(), chain);
    EXPECT_NE(client_.LastNtsFailureText().find("this computer's clock reads"), std::string::npos)
        << client_.LastNtsFailureText();
    EXPECT_EQ(client_.HeldCookies(Row(c.host, server->KePort())), 0u);
  } else {
    EXPECT_EQ(answer, 0.0);
    EXPECT_FALSE(client_.LastCertificateValidity());
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, NtsCertificateTimeTest, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- The run over a list -----------------------------------------------------------------------

enum class Row {
  NtsGood,         // chronyd with the trusted certificate
  NtsExpired,      // chronyd with an expired leaf under the trusted authority
  NtsStranger,     // chronyd with a certificate nobody trusts: an attacker's
  NtsRefused,      // a key-exchange port that refuses the connection
  NtsSilent,       // one that takes the connection and never answers
  PlainReal,       // a plain server with the machine's real time
  PlainYearAhead,  // a forger: the real time plus a year
  PlainAllOnes,    // a forger: every bit of the receive and transmit stamps set (2036-02-07)
};

// What a run asked the clock helper for.
enum class Set { Nothing, RealTime, YearAhead, AllOnes };

// 2036-02-07 06:28:16 UTC, where the all-ones stamp ends.
constexpr long long kAllOnesUtc = 0x1'0000'0000LL - 2'208'988'800LL;

struct RunCase {
  const char* name;
  const char* clockShift;
  std::vector<Row> rows;
  std::vector<int> plainAsked;  // the requests each plain row's server saw, in list order
  Set set;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const RunCase kRunCases[] = {
    {"the authenticated row sets the time",
     "+0",
     {Row::NtsGood, Row::PlainYearAhead},
     {0},
     Set::RealTime},
    {"a refused key exchange ends the run",
     "+0",
     {Row::NtsRefused, Row::PlainYearAhead, Row::PlainReal},
     {0, 0},
     Set::Nothing},
    {"a silent key exchange ends the run",
     "+0",
     {Row::NtsSilent, Row::PlainYearAhead},
     {0},
     Set::Nothing},
    {"a stranger's certificate ends the run",
     "+0",
     {Row::NtsStranger, Row::PlainYearAhead, Row::PlainAllOnes},
     {0, 0},
     Set::Nothing},
    {"any other failure after a failure on time ends the run",
     "+730d",
     {Row::NtsGood, Row::NtsRefused, Row::PlainReal},
     {0},
     Set::Nothing},
    // The clock far ahead: the real servers' certificates look expired, and the plain rows are
    // asked, but only a time within the certificates' period is set.
    {"a clock far ahead takes a plain time inside the certificate's period",
     "+730d",
     {Row::NtsGood, Row::PlainYearAhead, Row::PlainAllOnes, Row::PlainReal},
     {1, 1, 1},
     Set::RealTime},
    // A certificate that really ran out: no time after the build lies in its period.
    {"an expired certificate lets no plain time through",
     "+0",
     {Row::NtsExpired, Row::PlainYearAhead, Row::PlainAllOnes, Row::PlainReal},
     {1, 1, 1},
     Set::Nothing},
    {"an authenticated row after a failure on time sets the time",
     "+0",
     {Row::NtsExpired, Row::NtsGood, Row::PlainYearAhead},
     {0},
     Set::RealTime},
    // The clock of a machine whose battery died: the authenticated row corrects it.
    {"a clock before the build is corrected by the authenticated row",
     "-400d",
     {Row::NtsGood, Row::PlainYearAhead},
     {0},
     Set::RealTime},
    // Plain rows before the first nts:// row are the user's choice, asked as ever.
    {"a plain row first is asked as ever",
     "+0",
     {Row::PlainYearAhead, Row::NtsGood},
     {1},
     Set::YearAhead},
    {"a list without nts:// rows runs as ever",
     "+0",
     {Row::PlainAllOnes, Row::PlainYearAhead},
     {1, 0},
     Set::AllOnes},
};

class NtsTrustRuleTest : public NtsChronyTest, public ::testing::WithParamInterface<RunCase> {
public:
  // The row's address line, with its server started.
  std::string Address(Row row) {
    switch (row) {
      case Row::NtsGood: return Chrony("trusted");
      case Row::NtsExpired: return Chrony("expired");
      case Row::NtsStranger: return Chrony("stranger");
      case Row::NtsRefused: return nts_interop::Row("nts.test", ClosedTcpPort());
      case Row::NtsSilent:
        silent_ =
            std::make_unique<FakeKeServer>(FakeKeServer::Kind::Silent, Bytes{},
                                           NtsDir() / "trusted.pem", NtsDir() / "trusted.key");
        return nts_interop::Row("nts.test", silent_->Port());
      default: return Plain(row);
    }
  }

  const std::vector<std::unique_ptr<FakeNtpServer>>& PlainServers() const { return plain_; }
  std::uint16_t PlainPort() const { return plainPort_; }

private:
  std::string Chrony(const char* certificate) {
    chronys_.push_back(Start(Certified(certificate)));
    return nts_interop::Row("nts.test", chronys_.back()->KePort());
  }

  // A plain server on 127.0.0.20, .21, ..., all on one port (the form's client has one).
  std::string Plain(Row row) {
    const std::string ip = "127.0.0." + std::to_string(20 + plain_.size());
    plain_.push_back(std::make_unique<FakeNtpServer>(ip, plainPort_));
    plainPort_ = plain_.back()->Port();
    plain_.back()->SetScript([row](const testing_support::ReceivedRequest& request) {
      // The server's clock is this process's, which the case may have moved: its stamps are
      // put back on the machine's time first.
      const double real = -ClockShift();
      using testing_support::Outgoing;
      if (row == Row::PlainYearAhead)
        return std::vector<Outgoing>{{testing_support::GoodReply(request, real + 365.0 * kDay)}};
      Bytes reply = testing_support::GoodReply(request, real);
      if (row == Row::PlainAllOnes) std::fill(reply.begin() + 32, reply.end(), 0xFF);
      return std::vector<Outgoing>{{reply}};
    });
    return ip;
  }

  static std::uint16_t ClosedTcpPort() {
    FakeKeServer probe(FakeKeServer::Kind::Silent, {}, "", "");
    return probe.Port();
  }

  std::vector<std::unique_ptr<ChronyServer>> chronys_;
  std::unique_ptr<FakeKeServer> silent_;
  std::vector<std::unique_ptr<FakeNtpServer>> plain_;
  std::uint16_t plainPort_ = 0;
};

TEST_P(NtsTrustRuleTest, PlainRowsAfterAnAuthenticatedOneAreAskedOnlyWhenTheClockIsFarOff) {
  const RunCase& c = GetParam();
  ClockGuardLog log;
  FormInFolder form;
  std::string list;
  for (std::size_t i = 0; i < c.rows.size(); ++i)
    list += "Row " + std::to_string(i) + "\n" + Address(c.rows[i]) + "\n";
  form.WriteList(list);
  if (PlainPort() != 0) form->IdSNTP1->SetPort(PlainPort());

  const ClockMoved moved(c.clockShift);
  form->Button1Click(nullptr);

  std::vector<int> asked;
  for (const auto& server : PlainServers())
    asked.push_back(static_cast<int>(server->RequestCount()));
  EXPECT_EQ(asked, c.plainAsked);
  const auto calls = log.Calls();
  if (c.set == Set::Nothing) {
    EXPECT_TRUE(calls.empty()) << "the clock was set to " << calls.front().utcSeconds;
    EXPECT_EQ(form->stb_main->PanelText(1), "Error: synchronizing have been failed !");
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  // Whole seconds are enough here: what matters is which time was taken.
  const long long expected =
      c.set == Set::AllOnes ? kAllOnesUtc
                            : calls[0].realSeconds + (c.set == Set::YearAhead ? 365 * kDay : 0);
  EXPECT_NEAR(static_cast<double>(calls[0].utcSeconds), static_cast<double>(expected), 5.0);
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with("New synchronized time is: "));
}

INSTANTIATE_TEST_SUITE_P(Lists, NtsTrustRuleTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
