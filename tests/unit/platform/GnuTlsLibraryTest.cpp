// GnuTLS is loaded at the first TLS connection, not at the start: a program with no nts:// row
// never maps it. This program links the system-services library alone, not GnuTLS, as the tray
// program and the query tool do; each test runs in a process of its own.
#include "ProcessStatus.h"
#include "TlsClient.h"
#include "posix/GnuTlsLibrary.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

bool GnuTlsMapped() { return testing_support::LibraryLoaded("libgnutls.so.30"); }

// A loopback TCP port that refuses connections: bound, never listening, for the test's life.
class RefusingPort {
public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), size);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(GnuTlsLibrary, IsNotLoadedAtTheStart) {
  EXPECT_FALSE(GnuTlsMapped());
  TlsClient unused;
  unused.Close();
  EXPECT_FALSE(GnuTlsMapped()) << "a client that never connects loads nothing";
}

TEST(GnuTlsLibrary, FirstUseLoadsEveryFunction) {
  ASSERT_FALSE(GnuTlsMapped());
  const GnuTlsFunctions& gnutls = GnuTls();
  EXPECT_TRUE(GnuTlsMapped());
  EXPECT_EQ(&GnuTls(), &gnutls) << "loaded once, kept";
  EXPECT_NE(gnutls.handshake, nullptr);
  EXPECT_NE(gnutls.prf_rfc5705, nullptr);
  ASSERT_NE(gnutls.free, nullptr);
  EXPECT_NE(*gnutls.free, nullptr);
  EXPECT_STREQ(gnutls.strerror(GNUTLS_E_AGAIN), "Resource temporarily unavailable, try again.");
}

TEST(GnuTlsLibrary, ConnectLoadsItAndFailsAsTls) {
  RefusingPort refusing;
  TlsClient client;
  EXPECT_THROW(client.Connect(INADDR_LOOPBACK, refusing.port(), "localhost", "ntske/1",
                              TlsClient::Deadline::max()),
               ETlsError);
  EXPECT_TRUE(GnuTlsMapped());
}

TEST(GnuTlsLibrary, AMissingLibraryIsAFailureNotACrash) {
  std::string failure;
  const GnuTlsFunctions none = LoadGnuTls("libvesperon-no-such-library.so.0", &failure);
  EXPECT_NE(failure.find("libvesperon-no-such-library.so.0"), std::string::npos) << failure;
  EXPECT_EQ(none.init, nullptr);
  EXPECT_EQ(none.free, nullptr);
}

TEST(GnuTlsLibrary, ALibraryWithoutTheFunctionsIsAFailure) {
  std::string failure;
  const GnuTlsFunctions none = LoadGnuTls("libc.so.6", &failure);
  EXPECT_NE(failure.find("gnutls_strerror"), std::string::npos) << failure;
  EXPECT_EQ(none.strerror, nullptr);
  EXPECT_EQ(none.bye, nullptr);
}

}  // namespace
