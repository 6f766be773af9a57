// The host of an nts:// row is read by the rules of a plain row: "localhost" in any case is
// 127.0.0.1, a dotted quad may write its numbers with leading zeros. Each form that reaches
// chronyd as a plain row reaches it after nts:// too, and the certificate is checked for what the
// form stands for: the address 127.0.0.1 or the name localhost, both of which the trusted
// certificate carries.
#include "NtsFixture.h"

#include <ostream>

namespace {

using namespace nts_interop;

struct HostForm {
  const char* name;
  const char* host;
};

void PrintTo(const HostForm& form, std::ostream* os) { *os << '"' << form.host << '"'; }

const HostForm kForms[] = {
    {"plain address", "127.0.0.1"},
    {"zero padded address", "127.000.000.001"},
    {"address with leading zeros", "0127.0.0.01"},
    {"localhost in mixed case", "LocalHost"},
};

class NtsHostFormTest : public NtsChronyTest, public ::testing::WithParamInterface<HostForm> {};

TEST_P(NtsHostFormTest, AnswersAuthenticatedAsThePlainRowAnswers) {
  StartGood();
  TIdSNTP plain;
  plain.SetHost(GetParam().host);
  plain.SetPort(server_->Port());
  plain.SetReceiveTimeout(2000);
  EXPECT_NE(plain.QueryTime(), 0.0);
  EXPECT_EQ(plain.LastOutcome(), QueryOutcome::Accepted);

  const std::string row = Row(GetParam().host, server_->KePort());
  client_.SetHost(row);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  nts_expect::AuthenticatedRealTime(client_, GetParam().name);
  EXPECT_EQ(client_.KeyExchanges(), 1);
  EXPECT_EQ(client_.HeldCookies(row), 8u);
}

// The same forms against a certificate for the same names that nobody trusts: refused by the
// certificate check, not before it.
TEST_P(NtsHostFormTest, IsRefusedByAnUntrustedCertificate) {
  server_ = Start(Certified("stranger"));
  client_.SetHost(Row(GetParam().host, server_->KePort()));
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::KeyExchange);
  EXPECT_NE(client_.LastNtsFailureText().find("certificate"), std::string::npos)
      << client_.LastNtsFailureText();
  EXPECT_FALSE(client_.LastAuthenticated());
}

INSTANTIATE_TEST_SUITE_P(Hosts, NtsHostFormTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
