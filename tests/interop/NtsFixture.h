// The fixture of the time-security tests against chronyd, shared by their files: a chronyd
// serving NTS with the trusted certificate, a relay on the path when a test wants one, and one
// client. They run inside in-nts-namespace.sh (ctest's launcher for them), which makes the
// certificates and mounts the test's own hosts file and certificate bundle.
#pragma once

#include "ChronyServer.h"
#include "IdSNTP.h"
#include "NtpRelay.h"
#include "NtsExtensionFields.h"
#include "NtsExpectations.h"
#include "NtsKeyExchange.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nts_interop {

using interop::Bytes;
using interop::ChronyNts;
using interop::ChronyOptions;
using interop::ChronyServer;
using interop::NtpRelay;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr milliseconds kStartLimit{5000};
inline constexpr char kRelayIp[] = "127.0.0.3";

using nts_expect::Seconds;

inline double RealNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

inline std::filesystem::path NtsDir() {
  const char* dir = std::getenv("VESPERON_NTS_DIR");
  return dir != nullptr ? dir : "";
}

inline std::string Row(const std::string& host, std::uint16_t port) {
  return "nts://" + host + ":" + std::to_string(port);
}

inline Bytes Records(std::initializer_list<nts::KeRecord> records) {
  Bytes out;
  for (const auto& r : records) {
    const Bytes one = nts::EncodeKeRecord(r);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

inline nts::KeRecord Rec(nts::KeRecordType type, Bytes body, bool critical = true) {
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
    EXPECT_TRUE(server->WaitUntilAnswering(kStartLimit)) << "chronyd did not answer:\n"
                                                         << server->Log();
    return server;
  }

  // A good NTS chronyd; with a relay, the key exchange sends time requests to the relay.
  void StartGood(bool throughRelay = false) {
    ChronyNts nts = Trusted();
    if (throughRelay) nts.ntpServer = kRelayIp;
    server_ = Start(nts);
    if (throughRelay)
      relay_ = std::make_unique<NtpRelay>(kRelayIp, server_->Port(), server_->Port());
    good_ = Row("nts.test", server_->KePort());
  }

  static inline std::string unpackError_;
  std::unique_ptr<ChronyServer> server_;
  std::unique_ptr<NtpRelay> relay_;
  std::string good_;
  TIdSNTP client_;
};

// The first field of a type in a packet, found with the client's own splitter.
inline std::optional<nts::ExtensionField> FieldOf(const Bytes& packet, std::uint16_t type) {
  const auto fields = nts::SplitExtensionFields(packet);
  if (!fields) return std::nullopt;
  for (const auto& f : *fields)
    if (f.type == type) return f;
  return std::nullopt;
}

// A test name from a case's description: its letters and digits.
inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* c = description; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

}  // namespace nts_interop
