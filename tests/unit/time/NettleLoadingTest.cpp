// nettle is opened at the first time-security packet, not when the program starts: a program
// that only asks plain servers never maps it. This program is linked as the query tool is (the
// client without the clock, no GnuTLS, which would bring nettle along); each test runs in a
// process of its own.
#include "AesSivCmac.h"
#include "FakeNtpServer.h"
#include "IdSNTP.h"
#include "ProcessStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

bool NettleMapped() { return testing_support::LibraryLoaded("libnettle.so.8"); }

TEST(NettleLoading, APlainQueryLeavesItUnloaded) {
  ASSERT_FALSE(NettleMapped());
  testing_support::FakeNtpServer server;
  TIdSNTP client;
  client.SetHost(server.Ip());
  client.SetPort(server.Port());
  client.SetReceiveTimeout(2000);
  EXPECT_NE(client.QueryTime(), 0.0);
  EXPECT_EQ(client.LastOutcome(), QueryOutcome::Accepted);
  EXPECT_FALSE(NettleMapped());
}

TEST(NettleLoading, TheFirstSealLoadsItAndOpensWhatItSealed) {
  ASSERT_FALSE(NettleMapped());
  const std::vector<std::uint8_t> key(32, 0x22), nonce(16, 0x33), associated(48, 0x44);
  const std::vector<std::uint8_t> plaintext = {1, 2, 3};
  const auto sealed = nts::SivSeal(key, nonce, associated, plaintext);
  EXPECT_TRUE(NettleMapped());
  EXPECT_EQ(sealed.size(), plaintext.size() + nts::kSivTagSize);
  EXPECT_EQ(nts::SivOpen(key, nonce, associated, sealed), plaintext);
}

}  // namespace
