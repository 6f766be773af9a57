#include "FakeKeServer.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace interop {

FakeKeServer::FakeKeServer(Kind kind, std::vector<std::uint8_t> answer,
                           const std::filesystem::path& cert, const std::filesystem::path& key)
    : kind_(kind), answer_(std::move(answer)), cert_(cert), key_(key) {
  listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads length as the buffer size and writes back the size it filled.
  socklen_t length = sizeof a;
  if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listening_, 8) != 0 ||
      ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error(std::string("fake key-exchange server: ") + std::strerror(errno));
  // Port 0 let the system choose; the chosen port is read back here.
  port_ = ntohs(a.sin_port);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
}

FakeKeServer::~FakeKeServer() {
  const std::uint64_t one = 1;
  // Without the wakeup the serving thread would stay in poll and join would never return.
  if (::write(stopEvent_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listening_);
  ::close(stopEvent_);
}

void FakeKeServer::Serve() {
  std::vector<int> held;  // the silent server's connections, open until it stops
  pollfd watched[2] = {{listening_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
  for (;;) {
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(watched, 2, -1) < 0) continue;
    // Stop is checked before accepting, so a pending connection cannot delay shutdown.
    if (watched[1].revents != 0) break;
    const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // These connections get no handshake and stay open, so a client waits out its own timeout.
    if (kind_ == Kind::Silent) {
      held.push_back(fd);
      continue;
    }
    // A client that gives up must not hold the server: every read waits at most 3 s.
    const timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Handle(fd);
    ::close(fd);
  }
  for (const int fd : held) ::close(fd);
}

void FakeKeServer::Handle(int fd) const {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_session_t session = nullptr;
  gnutls_certificate_allocate_credentials(&credentials);
  if (gnutls_certificate_set_x509_key_file(credentials, cert_.c_str(), key_.c_str(),
                                           GNUTLS_X509_FMT_PEM) < 0)
    std::abort();
  gnutls_init(&session, GNUTLS_SERVER);
  // Tls12 allows only TLS 1.2; every other kind allows only TLS 1.3.
  gnutls_priority_set_direct(
      session,
      kind_ == Kind::Tls12 ? "NORMAL:-VERS-ALL:+VERS-TLS1.2" : "NORMAL:-VERS-ALL:+VERS-TLS1.3",
      nullptr);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
  // NoAlpn offers no ALPN protocol; every other kind offers only "ntske/1".
  if (kind_ != Kind::NoAlpn) {
    gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>("ntske/1")), 7};
    gnutls_alpn_set_protocols(session, &protocol, 1, 0);
  }
  gnutls_transport_set_int(session, fd);
  int rc;
  do {
    rc = gnutls_handshake(session);
  } while (rc < 0 && gnutls_error_is_fatal(rc) == 0 && rc != GNUTLS_E_AGAIN);
  if (rc == 0) {
    // The request is a few bytes in one record; then the scripted answer, or nothing but what
    // the kind says.
    unsigned char request[1024];
    // The content and the result of the read are ignored.
    gnutls_record_recv(session, request, sizeof request);
    if (kind_ == Kind::Answer && !answer_.empty())
      gnutls_record_send(session, answer_.data(), answer_.size());
    // Shutting down only the write side signals the end of the answer to the client.
    gnutls_bye(session, GNUTLS_SHUT_WR);
  }
  gnutls_deinit(session);
  // The credentials are loaded and freed again for each connection.
  gnutls_certificate_free_credentials(credentials);
}

}  // namespace interop
