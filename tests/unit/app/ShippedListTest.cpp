// The server list shipped with the program: authenticated servers first, then the plain ones a
// clock too far off for certificates to check falls back on, and no name of the NTP Pool, which
// asks vendors not to ship its names without a vendor zone of their own.
#include "IdSNTP.h"
#include "ServerList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShippedListTest, NamesAuthenticatedServersFirstThenPlainOnes) {
  const ServerList list(ReadServerListFile(VESPERON_SHIPPED_LIST));
  ASSERT_GE(list.size(), 4u);
  std::size_t authenticated = 0;
  while (authenticated < list.size() && IsNtsAddress(std::string(list[authenticated].address)))
    ++authenticated;
  EXPECT_GE(authenticated, 2u) << "at least two operators' NTS servers come first";
  for (std::size_t row = 0; row < list.size(); ++row) {
    const std::string address(list[row].address);
    EXPECT_FALSE(list[row].name.empty()) << "row " << row;
    if (row < authenticated) {
      EXPECT_TRUE(ParseNtsAddress(address).has_value()) << address;
    } else {
      EXPECT_FALSE(IsNtsAddress(address)) << address << ": after the first plain row, plain only";
      EXPECT_EQ(address.find("://"), std::string::npos) << address;
    }
    EXPECT_EQ(address.find("pool.ntp.org"), std::string::npos) << address;
  }
  EXPECT_LT(authenticated, list.size()) << "a plain row for a clock too far off for NTS";
}

}  // namespace
