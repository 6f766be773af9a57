// Network Time Security in the Windows build, under wine, against a chronyd serving NTS natively
// on loopback in the same network namespace (run-nts-under-wine.sh starts it and this program).
// The test's certificate authority goes into the system's Root store of this run's own wine
// prefix before any test; a second certificate for the same names is trusted by nobody.
//   VESPERON_NTS_CA        the trusted certificate (PEM), a Windows path
//   VESPERON_NTS_KE_PORT   chronyd's key-exchange port on 127.0.0.1, for the trusted certificate
//   VESPERON_NTS_STRANGER_KE_PORT   a second chronyd's, with the untrusted one
#include "ClockHook.h"
#include "IdSNTP.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double Seconds(double days) { return days * 86400.0; }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Row(const std::string& host, const std::string& port) {
  return "nts://" + host + ":" + port;
}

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
  HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                    CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return "the Root store cannot be opened: " + std::to_string(::GetLastError());
  const BOOL added = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = ::GetLastError();
  ::CertCloseStore(root, 0);
  return added ? "" : "the certificate was not added: " + std::to_string(error);
}

class NtsWindowsTest : public ::testing::Test {
public:
  static void SetUpTestSuite() { trustFailure_ = TrustCertificate(Environment("VESPERON_NTS_CA")); }

  void SetUp() override {
    ASSERT_TRUE(clock_hook::Installed());
    ASSERT_EQ(trustFailure_, "");
    ASSERT_FALSE(Environment("VESPERON_NTS_KE_PORT").empty())
        << "run through run-nts-under-wine.sh";
    client_.SetReceiveTimeout(2000);
  }

  static inline std::string trustFailure_;
  TIdSNTP client_;
};

TEST_F(NtsWindowsTest, AGoodServerAnswersAuthenticatedWithinAMillisecondOfItsClock) {
  const std::string row = Row("localhost", Environment("VESPERON_NTS_KE_PORT"));
  client_.SetHost(row);
  ASSERT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Accepted) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(client_.KeyExchanges(), 1);
  // chronyd serves this machine's own clock, which wine reads too.
  const double offset = Seconds(client_.ClockOffset()), delay = Seconds(client_.PathDelay());
  std::printf("chronyd nts under wine: offset %+.6f s, delay %.6f s, stratum %d\n", offset, delay,
              client_.LastStratum());
  EXPECT_LE(std::abs(offset), 0.001);
  EXPECT_TRUE(clock_hook::Calls().empty());
}

TEST_F(NtsWindowsTest, ACertificateOfAnUntrustedAuthorityFailsTheRow) {
  const std::string port = Environment("VESPERON_NTS_STRANGER_KE_PORT");
  ASSERT_FALSE(port.empty());
  client_.SetHost(Row("localhost", port));
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_FALSE(client_.LastAuthenticated());
  std::printf("untrusted: %s\n", client_.LastNtsFailureText().c_str());
  EXPECT_NE(client_.LastNtsFailureText().find("certificate"), std::string::npos)
      << client_.LastNtsFailureText();
}

}  // namespace
