// Name lookups of an nts:// row end with the row's limit, however long the name server takes.
// These tests run in-nts-namespace.sh --name-server 127.0.0.53: names outside the hosts file go
// to a name server on 127.0.0.53 that the test starts and that never answers, and the resolver
// would wait 30 s for each of 5 attempts. A row of a 3 s limit must come back failed, saying
// that the name lookup timed out, long before that: each wait below allows 30 s. The name is
// the key exchange's host, or the time server the key exchange names. The query tool, a program
// that ends while the lookup goes on, ends as well, by exiting and not by a signal.
#include "FakeKeServer.h"
#include "NtsFixture.h"
#include "SilentNameServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <ostream>
#include <thread>

extern char** environ;

namespace {

using namespace nts_interop;
using interop::FakeKeServer;
using interop::SilentNameServer;

constexpr char kNameServerIp[] = "127.0.0.53";
constexpr char kSilentName[] = "silent.test";
constexpr int kRowLimitMs = 3000;
// Far more than the row's limit, far less than the resolver's own: 30 s x 5 attempts.
constexpr milliseconds kGenerousWait{30'000};

class NtsNameLookupTest;

struct LookupCase {
  const char* name;
  std::function<std::string(NtsNameLookupTest&)> row;  // the address line, its servers started
  NtsFailure failure;
  std::size_t cookiesLeft;  // a lookup that fails costs no cookie
  const char* toolReason;   // the query tool's field for the failure
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class NtsNameLookupTest : public NtsChronyTest, public ::testing::WithParamInterface<LookupCase> {
public:
  // A key exchange on nts.test that names the silent name as the time server.
  std::string NamingTheSilentServer() {
    nts::KeRecord server = Rec(nts::KeRecordType::NtpServer,
                               Bytes(kSilentName, kSilentName + std::strlen(kSilentName)), false);
    Bytes answer = Records({Rec(nts::KeRecordType::NextProtocol, {0, 0}),
                            Rec(nts::KeRecordType::AeadAlgorithm, {0, 15}), server});
    for (int i = 0; i < 8; ++i) {
      const Bytes cookie = Records(
          {Rec(nts::KeRecordType::NewCookie, Bytes(64, static_cast<std::uint8_t>(i)), false)});
      answer.insert(answer.end(), cookie.begin(), cookie.end());
    }
    const Bytes end = Records({Rec(nts::KeRecordType::EndOfMessage, {})});
    answer.insert(answer.end(), end.begin(), end.end());
    fake_ = std::make_unique<FakeKeServer>(FakeKeServer::Kind::Answer, std::move(answer),
                                           NtsDir() / "trusted.pem", NtsDir() / "trusted.key");
    return Row("nts.test", fake_->Port());
  }

  // Waits (bounded) until the name server has been asked for the silent name.
  bool NameServerAsked() const {
    for (const auto until = Steady::now() + kGenerousWait; Steady::now() < until;) {
      for (const std::string& name : nameServer_.Names())
        if (name == kSilentName) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  SilentNameServer nameServer_{kNameServerIp};
  std::unique_ptr<FakeKeServer> fake_;
};

const LookupCase kLookups[] = {
    {"the key exchange host",
     [](NtsNameLookupTest&) { return Row(kSilentName, nts::kKeDefaultPort); },
     NtsFailure::KeyExchange, 0, "nts-key-exchange"},
    {"the time server the key exchange names",
     [](NtsNameLookupTest& t) { return t.NamingTheSilentServer(); }, NtsFailure::NoAuthenticReply,
     8, "no-reply"},
};

TEST_P(NtsNameLookupTest, TheRowFailsWithinItsLimitAndTheNextRowIsAsked) {
  StartGood();
  const std::string row = GetParam().row(*this);
  client_.SetHost(row);
  client_.SetReceiveTimeout(kRowLimitMs);
  auto query = std::async(std::launch::async, [this] { return client_.QueryTime(); });
  ASSERT_EQ(query.wait_for(kGenerousWait), std::future_status::ready)
      << "the row did not come back";
  EXPECT_EQ(query.get(), 0.0);
  std::printf("%s: %s\n", GetParam().name, client_.LastNtsFailureText().c_str());
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client_.LastNtsFailure(), GetParam().failure);
  EXPECT_EQ(client_.LastNtsFailureText(),
            std::string("Name lookup of ") + kSilentName + " timed out");
  EXPECT_EQ(client_.HeldCookies(row), GetParam().cookiesLeft);
  EXPECT_TRUE(NameServerAsked());

  client_.SetHost(good_);
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
}

// The query tool, a process of its own: it prints its line and exits while the lookup is still
// waiting for the name server.
TEST_P(NtsNameLookupTest, TheQueryToolPrintsTheFailureAndExits) {
  const std::string row = GetParam().row(*this);
  const std::string out = NtsDir() / "tool.out", err = NtsDir() / "tool.err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string limit = std::to_string(kRowLimitMs);
  const char* argv[] = {VESPERON_QUERY, "-t", limit.c_str(), row.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, VESPERON_QUERY, &files, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&files);

  int status = 0;
  bool ended = false;
  for (const auto until = Steady::now() + kGenerousWait; !ended && Steady::now() < until;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(milliseconds(10));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the query tool did not end";
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream lineFile(out), errorFile(err);
  const std::string line((std::istreambuf_iterator<char>(lineFile)), {});
  const std::string errors((std::istreambuf_iterator<char>(errorFile)), {});
  EXPECT_EQ(line, row + " failed - - - - " + GetParam().toolReason + " unauthenticated\n");
  EXPECT_EQ(errors, row + ": Name lookup of " + kSilentName + " timed out\n");
  EXPECT_TRUE(NameServerAsked());
}

INSTANTIATE_TEST_SUITE_P(Names, NtsNameLookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
