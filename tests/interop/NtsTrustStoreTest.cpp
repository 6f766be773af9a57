// The system's certificate store is read at the first key exchange of a process and kept for
// every later one; a store that cannot be read fails the row with a text that says so, and is
// read again at the next exchange. The store is made unreadable by mounting an empty file over
// the bundle, in the test's own mount namespace (in-nts-namespace.sh); ctest runs each test in a
// process, and a namespace, of its own, so that each starts with nothing read.
#include "NtsFixture.h"

#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace nts_interop;

constexpr char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr char kUnreadable[] = "the system's certificate store could not be read";

// An empty file over the certificate bundle while it lives.
class EmptyBundle {
public:
  EmptyBundle() {
    if (::mount("/dev/null", kBundle, nullptr, MS_BIND, nullptr) != 0)
      ADD_FAILURE() << "mount over " << kBundle << ": " << std::strerror(errno);
  }
  ~EmptyBundle() { ::umount2(kBundle, 0); }
  EmptyBundle(const EmptyBundle&) = delete;
  EmptyBundle& operator=(const EmptyBundle&) = delete;
};

// The query tool's standard error for one query of row, in a process of its own.
std::string ToolErrors(const std::string& row, int& status) {
  const std::string command = std::string(VESPERON_QUERY) + " -t 2000 " + row + " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char chunk[512];
  while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
  status = pipe != nullptr ? ::pclose(pipe) : -1;
  return text;
}

TEST_F(NtsChronyTest, TheStoreReadAtTheFirstExchangeServesTheNextOnesOfTheProcess) {
  StartGood();
  client_.SetHost(good_);
  ASSERT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();

  const EmptyBundle empty;
  // A new client has no cookies: it exchanges keys again, trusting what was read before.
  TIdSNTP second;
  second.SetHost(good_);
  second.SetReceiveTimeout(2000);
  EXPECT_NE(second.QueryTime(), 0.0) << second.LastNtsFailureText();
  EXPECT_TRUE(second.LastAuthenticated());
  EXPECT_EQ(second.KeyExchanges(), 1);

  // Another process reads the store for itself, and finds nothing in it.
  int status = 0;
  const std::string errors = ToolErrors(good_, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(errors.find(kUnreadable), std::string::npos) << errors;
}

TEST_F(NtsChronyTest, AStoreThatCannotBeReadFailsTheRowAndIsReadAgainAtTheNextExchange) {
  StartGood();
  client_.SetHost(good_);
  {
    const EmptyBundle empty;
    EXPECT_EQ(client_.QueryTime(), 0.0);
    EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
    EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::KeyExchange);
    EXPECT_NE(client_.LastNtsFailureText().find(kUnreadable), std::string::npos)
        << client_.LastNtsFailureText();
    EXPECT_EQ(client_.HeldCookies(good_), 0u);
  }
  EXPECT_NE(client_.QueryTime(), 0.0) << client_.LastNtsFailureText();
  EXPECT_TRUE(client_.LastAuthenticated());
  EXPECT_EQ(client_.KeyExchanges(), 2);
}

}  // namespace
