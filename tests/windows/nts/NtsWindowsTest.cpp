// Network Time Security in the Windows build, under wine, against the Linux suite's servers
// running natively on loopback in the same network namespace (run-nts-under-wine.sh starts them
// and this program): chronyd serving NTS, and the test's own key-exchange server for the faults
// chronyd cannot show. The test's certificates go into the system's Root store of this run's
// own wine prefix before any test.
//   VESPERON_NTS_CA     the certificates to trust (PEM), Windows paths joined by ';'
//   VESPERON_NTS_PORTS  "name=port ..." the servers' key-exchange ports on 127.0.0.1: one per
//                       certificate of run-nts-under-wine.sh (trusted, stranger, expired,
//                       expiredstranger, issued, expiredleaf, futureleaf, oldroot,
//                       expiredclient, expiredforged, expiredorphan), tls12, noalpn, silent,
//                       onpath (its clients' requests go through the relay of OnPathCases.h)
//                       and control (the relay's UDP control port)
//   VESPERON_NTS_DATES  "name=notBefore:notAfter ..." each certificate's period as openssl
//                       reads it, UTC seconds since 1970
#include "ClockHook.h"
#include "IdSNTP.h"
#include "NtsExpectations.h"
#include "OnPathCases.h"
#include "WindowsSupport.h"

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nts_expect::Seconds;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The servers' key-exchange ports by name, from VESPERON_NTS_PORTS.
std::map<std::string, std::string> Ports() {
  std::map<std::string, std::string> ports;
  std::istringstream words(Environment("VESPERON_NTS_PORTS"));
  for (std::string word; words >> word;)
    if (const auto eq = word.find('='); eq != std::string::npos)
      ports[word.substr(0, eq)] = word.substr(eq + 1);
  return ports;
}

// The period of the named certificate, from VESPERON_NTS_DATES (empty when it is not there).
ValidityPeriod Dates(const std::string& certificate) {
  std::istringstream words(Environment("VESPERON_NTS_DATES"));
  for (std::string word; words >> word;) {
    long long from = 0, to = 0;
    if (word.starts_with(certificate + "=") &&
        std::sscanf(word.c_str() + certificate.size() + 1, "%lld:%lld", &from, &to) == 2)
      return {from, to};
  }
  return {1, 0};
}

// The row of the named server, with host as its name ("" when the server is not there).
std::string Row(const std::string& host, const std::string& server) {
  const auto ports = Ports();
  const auto port = ports.find(server);
  return port == ports.end() ? "" : "nts://" + host + ":" + port->second;
}

// Each of the ';'-separated certificates trusted; empty, or why not.
std::string TrustCertificates(const std::string& paths);

// Adds the PEM certificate at path to the local machine's Root store. Empty, or why not.
std::string TrustCertificate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return "not a PEM certificate: " + path;
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
  HCERTSTORE root =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr)
    return "the Root store cannot be opened: " + std::to_string(::GetLastError());
  const BOOL added = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = ::GetLastError();
  ::CertCloseStore(root, 0);
  return added ? "" : "the certificate was not added: " + std::to_string(error);
}

std::string TrustCertificates(const std::string& paths) {
  std::istringstream list(paths);
  for (std::string path; std::getline(list, path, ';');)
    if (std::string why = TrustCertificate(path); !why.empty()) return why;
  return "";
}

class NtsWindowsTest : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    trustFailure_ = TrustCertificates(Environment("VESPERON_NTS_CA"));
  }

  void SetUp() override {
    ASSERT_TRUE(clock_hook::Installed());
    ASSERT_EQ(trustFailure_, "");
    ASSERT_FALSE(Row("nts.test", "trusted").empty()) << "run through run-nts-under-wine.sh";
    client_.SetReceiveTimeout(2000);
  }

  static inline std::string trustFailure_;
  TIdSNTP client_;
};

// chronyd serves this machine's own clock, which wine reads too: the best of five queries is
// within a millisecond of it.
TEST_F(NtsWindowsTest, AGoodServerAnswersAuthenticatedAndOneExchangeServesManyQueries) {
  const std::string row = Row("nts.test", "trusted");
  client_.SetHost(row);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
    nts_expect::AuthenticatedRealTime(client_, "chronyd nts under wine");
    EXPECT_EQ(client_.HeldCookies(row), 8u);
    if (std::abs(Seconds(client_.ClockOffset())) < std::abs(best))
      best = Seconds(client_.ClockOffset());
  }
  EXPECT_EQ(client_.KeyExchanges(), 1);
  EXPECT_LE(std::abs(best), 0.001);
  EXPECT_TRUE(clock_hook::Calls().empty());
}

TEST_F(NtsWindowsTest, TheCertificatesAddressEntryServesARowByAddress) {
  client_.SetHost(Row("127.0.0.1", "trusted"));
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
}

TEST_F(NtsWindowsTest, ACertificateFromATrustedAuthorityServesAsARootsOwnDoes) {
  client_.SetHost(Row("nts.test", "issued"));
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_FALSE(client_.LastCertificateValidity().has_value());
}

// ---- Failures of the exchange ----------------------------------------------------------------
// Each fails the row like a server that did not answer, within the row's limit, without raising;
// the next row is then asked and answers. A chain that verifies in all but its dates fails as
// CertificateTime, with the period in which every certificate of it is valid; any other fault,
// however out of date the certificate is too, fails as KeyExchange: someone on the path can
// bring those about, and must never pass for a clock that is far off.

constexpr int kRowLimitMs = 1500;

struct FailureCase {
  const char* name;
  const char* host;
  const char* server;  // the name in VESPERON_NTS_PORTS
  NtsFailure failure = NtsFailure::KeyExchange;
  bool takesTheWholeLimit = false;
  const char* textHas = "";
  // For CertificateTime: the certificates (VESPERON_NTS_DATES) whose notBefore and notAfter
  // bound the period reported.
  const char* validFrom = "";
  const char* validTo = "";
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

constexpr auto kKeyExchange = NtsFailure::KeyExchange;
constexpr auto kTime = NtsFailure::CertificateTime;
constexpr char kUntrusted[] = "not signed by a trusted authority";
constexpr char kOtherName[] = "not made out to this name";
constexpr char kDates[] = "certificate of nts.test: valid from ";

const FailureCase kFailures[] = {
    {"untrusted certificate", "nts.test", "stranger", kKeyExchange, false, kUntrusted},
    {"untrusted certificate whose time is over", "nts.test", "expiredstranger", kKeyExchange, false,
     kUntrusted},
    {"wrong name", "alias.test", "trusted", kKeyExchange, false, kOtherName},
    {"wrong name on a certificate whose time is over", "alias.test", "expired", kKeyExchange, false,
     kOtherName},
    {"wrong name on a certificate not valid yet", "alias.test", "futureleaf", kKeyExchange, false,
     kOtherName},
    {"expired certificate for TLS clients", "nts.test", "expiredclient", kKeyExchange, false,
     "not meant for a TLS server"},
    {"expired certificate whose signature does not verify", "nts.test", "expiredforged",
     kKeyExchange, false, "a signature does not verify"},
    {"expired certificate from an authority nobody has", "nts.test", "expiredorphan", kKeyExchange,
     false, "the chain does not reach a root"},
    {"expired certificate", "nts.test", "expired", kTime, false, kDates, "expired", "expired"},
    {"expired certificate by address", "127.0.0.1", "expired", kTime, false,
     "certificate of 127.0.0.1: valid from ", "expired", "expired"},
    {"expired certificate from a valid authority", "nts.test", "expiredleaf", kTime, false, kDates,
     "expiredleaf", "expiredleaf"},
    {"certificate not valid yet", "nts.test", "futureleaf", kTime, false, kDates, "futureleaf",
     "futureleaf"},
    {"valid certificate from an expired authority", "nts.test", "oldroot", kTime, false, kDates,
     "oldroot", "oldauthority"},
    {"TLS 1.2 only", "nts.test", "tls12"},
    {"no application protocol", "nts.test", "noalpn", kKeyExchange, false, "application protocol"},
    {"a server that never answers", "nts.test", "silent", kKeyExchange, true, "timed out"},
};

class NtsWindowsFailureTest : public NtsWindowsTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NtsWindowsFailureTest, TheRowFailsWithinItsLimitAndTheNextRowIsAsked) {
  const FailureCase& c = GetParam();
  const std::string row = Row(c.host, c.server);
  ASSERT_FALSE(row.empty()) << c.server << " is not served";
  client_.SetHost(row);
  nts_expect::QueryFails(client_, {c.failure, kRowLimitMs, c.takesTheWholeLimit, c.textHas},
                         c.name);
  EXPECT_EQ(client_.HeldCookies(row), 0u);
  if (c.failure == NtsFailure::CertificateTime) {
    ASSERT_FALSE(Dates(c.validFrom).Empty() || Dates(c.validTo).Empty()) << "no dates given";
    ASSERT_TRUE(client_.LastCertificateValidity().has_value());
    EXPECT_EQ(client_.LastCertificateValidity()->notBefore, Dates(c.validFrom).notBefore);
    EXPECT_EQ(client_.LastCertificateValidity()->notAfter, Dates(c.validTo).notAfter);
  } else {
    EXPECT_FALSE(client_.LastCertificateValidity().has_value());
  }

  client_.SetHost(Row("nts.test", "trusted"));
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_TRUE(clock_hook::Calls().empty());
}

std::string CaseName(const char* description) {
  std::string name;
  for (const char* c = description; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, NtsWindowsFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- On the path ---------------------------------------------------------------------------
// The cases of OnPathCases.h, played by the native relay (NtsPeers.cpp): the Linux suite's
// NtsForgerTest and NtsBitFlipTest, with the same expectations.

// Sends a command to the relay's control port and returns its answer ("" when none came in 2 s).
std::string AskRelay(const std::string& command) {
  if (win32::StartWinsock() != 0) return "";
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::stoi(Ports()["control"])));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::sendto(s, command.data(), static_cast<int>(command.size()), 0,
               reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<int>(command.size())) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{2, 0};
    if (::select(0, &readable, nullptr, nullptr, &limit) > 0) {
      char buffer[64];
      const int got = ::recv(s, buffer, sizeof buffer, 0);
      if (got > 0) answer.assign(buffer, static_cast<std::size_t>(got));
    }
  }
  ::closesocket(s);
  return answer;
}

std::size_t RelayRequests() {
  const std::string count = AskRelay("count");
  return count.empty() ? 0 : static_cast<std::size_t>(std::stoul(count));
}

// A case's place in its table, which the relay is told (gtest holds copies of the cases).
template <typename Case, std::size_t N>
std::size_t IndexIn(const Case (&table)[N], const char* name) {
  for (std::size_t i = 0; i < N; ++i)
    if (std::string(table[i].name) == name) return i;
  return N;
}

class NtsWindowsForgerTest : public NtsWindowsTest,
                             public ::testing::WithParamInterface<on_path::Forgery> {};

TEST_P(NtsWindowsForgerTest, TheForgedReplyIsDroppedAndTheGenuineOneTaken) {
  const std::size_t index = IndexIn(on_path::kForgeries, GetParam().name);
  ASSERT_EQ(AskRelay("forgery " + std::to_string(index)), "ok");
  const std::size_t before = RelayRequests();
  const std::string row = Row("nts.test", "onpath");
  client_.SetHost(row);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  nts_expect::AuthenticatedRealTime(client_, GetParam().name);
  EXPECT_LT(std::abs(Seconds(client_.ClockOffset())), 1.0);
  EXPECT_EQ(client_.HeldCookies(row), 8u);
  EXPECT_EQ(RelayRequests(), before + 1);
  EXPECT_EQ(AskRelay("pass"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Forgeries, NtsWindowsForgerTest, ::testing::ValuesIn(on_path::kForgeries),
                         [](const auto& info) { return CaseName(info.param.name); });

class NtsWindowsBitFlipTest : public NtsWindowsTest,
                              public ::testing::WithParamInterface<on_path::Flip> {};

TEST_P(NtsWindowsBitFlipTest, AReplyWithOneBitFlippedIsNotTaken) {
  const std::size_t index = IndexIn(on_path::kFlips, GetParam().name);
  ASSERT_EQ(AskRelay("flip " + std::to_string(index)), "ok");
  const std::size_t before = RelayRequests();
  client_.SetHost(Row("nts.test", "onpath"));
  nts_expect::FlippedReplyNotTaken(client_, RelayRequests, before);
  EXPECT_EQ(AskRelay("pass"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Flips, NtsWindowsBitFlipTest, ::testing::ValuesIn(on_path::kFlips),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
