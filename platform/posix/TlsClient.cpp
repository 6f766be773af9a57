// TlsClient over a non-blocking TCP socket and GnuTLS. Each blocking step is a poll() for the
// direction GnuTLS asks for, limited by the caller's deadline. GnuTLS is called through the table
// of posix/GnuTlsLibrary.h, loaded at the first connection.
#include "TlsClient.h"

#include "HostAddress.h"
#include "posix/GnuTlsLibrary.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// TLS 1.3 and nothing else; GnuTLS's default choice of ciphers and groups within it.
constexpr char kPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

[[noreturn]] void Fail(const std::string& what) { throw ETlsError("TLS: " + what); }

// Only reached once GnuTLS is loaded.
[[noreturn]] void FailGnutls(const char* step, int code) {
  Fail(std::string(step) + ": " + GnuTls().strerror(code));
}

// Waits until fd is ready for events or the deadline passes. False on the deadline.
bool WaitFor(int fd, short events, TlsClient::Deadline deadline) {
  for (;;) {
    int waitMs = -1;
    if (deadline != TlsClient::Deadline::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      if (left.count() <= 0) return false;
      waitMs = left.count() > 1'000'000 ? 1'000'000 : static_cast<int>(left.count());
    }
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) Fail(std::string("poll: ") + SystemErrorText(errno));
  }
}

int ConnectTcp(std::uint32_t address, std::uint16_t port, TlsClient::Deadline deadline) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) Fail(std::string("socket: ") + SystemErrorText(errno));
  try {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (errno != EINPROGRESS) Fail("connect: " + SystemErrorText(errno));
      if (!WaitFor(fd, POLLOUT, deadline)) Fail("connect: timed out");
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) Fail("connect: " + SystemErrorText(error));
    }
    // The exchange is a few small records each way; do not hold them back.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

// The system's certificate store in one credentials object: allocated and filled, or ETlsError.
gnutls_certificate_credentials_t ReadSystemTrust(const GnuTlsFunctions& gnutls) {
  gnutls_certificate_credentials_t credentials = nullptr;
  const int rc = gnutls.certificate_allocate_credentials(&credentials);
  if (rc < 0) FailGnutls("credentials", rc);
  // The number of certificates loaded, or an error; none loaded leaves nothing to trust.
  if (gnutls.certificate_set_x509_system_trust(credentials) <= 0) {
    gnutls.certificate_free_credentials(credentials);
    Fail("the system's certificate store could not be read");
  }
  return credentials;
}

// The credentials every session of the process uses, made at the first key exchange: parsing
// Debian's store of some 145 roots costs more than the whole exchange on a local network, so it
// is done once. GnuTLS lets any number of sessions, on any threads, share credentials that are
// no longer changed, and these never are after ReadSystemTrust. The static's initialisation is
// the lock: a second thread waits for the first, and a store that could not be read leaves it
// unmade, so that the next exchange reads it again (it may have been installed meanwhile). Kept
// for the life of the process and never freed, like the library itself (GnuTlsLibrary.h): a
// session may be open on another thread while the program ends. Roots added to the store later
// are seen by the next start of the program.
gnutls_certificate_credentials_t SystemTrust(const GnuTlsFunctions& gnutls) {
  static const gnutls_certificate_credentials_t kept = ReadSystemTrust(gnutls);
  return kept;
}

// One certificate's validity period; nothing when GnuTLS cannot read its start. GnuTLS gives
// (time_t)-1 for an end of 99991231235959Z, which means "no end", and for a time it cannot read.
std::optional<ValidityPeriod> PeriodOf(const GnuTlsFunctions& gnutls,
                                       gnutls_x509_crt_t certificate) {
  ValidityPeriod period;
  period.notBefore = gnutls.x509_crt_get_activation_time(certificate);
  const std::time_t end = gnutls.x509_crt_get_expiration_time(certificate);
  if (end != static_cast<std::time_t>(-1)) period.notAfter = end;
  if (period.notBefore == -1) return std::nullopt;
  return period;
}

// Parsed certificates, freed with the list.
struct CertificateList {
  const GnuTlsFunctions& gnutls;
  std::vector<gnutls_x509_crt_t> items;

  ~CertificateList() {
    for (gnutls_x509_crt_t certificate : items) gnutls.x509_crt_deinit(certificate);
  }
};

// The certificates the server sent, the server's own first, parsed into list.
void ReadSentCertificates(gnutls_session_t tls, CertificateList& list) {
  unsigned count = 0;
  const gnutls_datum_t* sent = list.gnutls.certificate_get_peers(tls, &count);
  if (sent == nullptr || count == 0) Fail("the server sent no certificate");
  for (unsigned i = 0; i < count; ++i) {
    gnutls_x509_crt_t certificate = nullptr;
    if (list.gnutls.x509_crt_init(&certificate) < 0) Fail("certificate: out of memory");
    list.items.push_back(certificate);
    const int rc = list.gnutls.x509_crt_import(certificate, &sent[i], GNUTLS_X509_FMT_DER);
    if (rc < 0) FailGnutls("certificate", rc);
  }
}

// What the verification's callback, which has no argument of the caller's, adds to: the period of
// the chain being walked on this thread; nothing once a certificate's times could not be read.
thread_local const GnuTlsFunctions* walking = nullptr;
thread_local std::optional<ValidityPeriod> walked;

void Narrow(gnutls_x509_crt_t certificate) {
  const auto period = PeriodOf(*walking, certificate);
  walked = walked && period ? std::optional(walked->Within(*period)) : std::nullopt;
}

// Called by the verification for each certificate of the chain with the one that issued it.
int TakeLink(gnutls_x509_crt_t certificate, gnutls_x509_crt_t issuer, gnutls_x509_crl_t, unsigned) {
  Narrow(certificate);
  if (issuer != nullptr) Narrow(issuer);
  return 0;
}

// Where every certificate of the chain the handshake verified is valid: the server's own and
// each one from there to the trusted root, root included. A certificate the server sent that is
// no part of that chain (an old cross-signed root, say) does not count, as it did not count in
// the verification.
ValidityPeriod ChainPeriod(const GnuTlsFunctions& gnutls, gnutls_session_t tls,
                           gnutls_certificate_credentials_t trust) {
  CertificateList sent{gnutls, {}};
  ReadSentCertificates(tls, sent);
  gnutls_x509_trust_list_t roots = nullptr;
  gnutls.certificate_get_trust_list(trust, &roots);
  walking = &gnutls;
  walked = ValidityPeriod{};
  Narrow(sent.items.front());
  unsigned status = 0;
  const int rc = gnutls.x509_trust_list_verify_crt2(
      roots, sent.items.data(), static_cast<unsigned>(sent.items.size()), nullptr, 0,
      GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status, &TakeLink);
  walking = nullptr;
  if (rc < 0) FailGnutls("certificate chain", rc);
  if (status != 0) Fail("certificate chain: it no longer verifies");
  if (!walked) Fail("certificate chain: a validity period cannot be read");
  return *walked;
}

}  // namespace

struct TlsClient::Session {
  // Loads GnuTLS at the first session of the process; raises ETlsError when it cannot.
  const GnuTlsFunctions& gnutls = GnuTls();
  int fd = -1;
  gnutls_session_t tls = nullptr;

  ~Session() {
    if (tls != nullptr) gnutls.deinit(tls);
    if (fd >= 0) ::close(fd);
  }

  // Waits for the direction GnuTLS last wanted; raises on the deadline.
  void Await(const char* step, Deadline deadline) const {
    const short events = gnutls.record_get_direction(tls) == 1 ? POLLOUT : POLLIN;
    if (!WaitFor(fd, events, deadline)) Fail(std::string(step) + ": timed out");
  }
};

TlsClient::TlsClient() = default;

TlsClient::~TlsClient() { Close(); }

void TlsClient::Connect(std::uint32_t address, std::uint16_t port, const std::string& serverName,
                        const std::string& alpn, Deadline deadline) {
  Close();
  auto s = std::make_unique<Session>();
  const GnuTlsFunctions& gnutls = s->gnutls;
  s->fd = ConnectTcp(address, port, deadline);
  const gnutls_certificate_credentials_t trust = SystemTrust(gnutls);

  int rc = gnutls.init(&s->tls, GNUTLS_CLIENT | GNUTLS_NONBLOCK);
  if (rc < 0) FailGnutls("init", rc);
  if ((rc = gnutls.priority_set_direct(s->tls, kPriorities, nullptr)) < 0)
    FailGnutls("priorities", rc);
  if ((rc = gnutls.credentials_set(s->tls, GNUTLS_CRD_CERTIFICATE, trust)) < 0)
    FailGnutls("credentials", rc);
  // Server name indication carries host names only, never addresses.
  if (!IsDottedQuad(serverName)) {
    rc = gnutls.server_name_set(s->tls, GNUTLS_NAME_DNS, serverName.data(), serverName.size());
    if (rc < 0) FailGnutls("server name", rc);
  }
  // The chain must lead to a trusted root and be issued for serverName; the handshake fails
  // otherwise. Its times are judged after the handshake, by the rule of CertificateTime.h, so
  // that a chain refused for its times alone is told apart from every other refusal.
  gnutls.session_set_verify_cert(s->tls, serverName.c_str(), GNUTLS_VERIFY_DISABLE_TIME_CHECKS);
  gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                          static_cast<unsigned>(alpn.size())};
  if ((rc = gnutls.alpn_set_protocols(s->tls, &protocol, 1, GNUTLS_ALPN_MANDATORY)) < 0)
    FailGnutls("alpn", rc);
  gnutls.transport_set_int2(s->tls, s->fd, s->fd);

  while ((rc = gnutls.handshake(s->tls)) < 0) {
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
      s->Await("handshake", deadline);
    } else if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      gnutls_datum_t text{};
      const unsigned status = gnutls.session_get_verify_cert_status(s->tls);
      gnutls.certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0);
      const std::string why(reinterpret_cast<const char*>(text.data), text.size);
      (*gnutls.free)(text.data);
      Fail("certificate of " + serverName + ": " + why);
    } else if (gnutls.error_is_fatal(rc) != 0) {
      FailGnutls("handshake", rc);
    }
  }
  // GnuTLS leaves the check of the server's choice to the caller: a server may ignore the
  // extension and carry on without an application protocol.
  gnutls_datum_t chosen{};
  if (gnutls.alpn_get_selected_protocol(s->tls, &chosen) != 0 || chosen.size != alpn.size() ||
      std::memcmp(chosen.data, alpn.data(), alpn.size()) != 0)
    Fail("the server did not choose the application protocol " + alpn);
  if (gnutls.protocol_get_version(s->tls) != GNUTLS_TLS1_3) Fail("not TLS 1.3");
  // Last, so that a refusal for the certificates' times says everything else was right.
  const ValidityPeriod chain = ChainPeriod(gnutls, s->tls, trust);
  const std::int64_t now = std::time(nullptr);
  if (!CertificateTimeAcceptable(chain, now))
    throw ETlsCertificateTime(
        "TLS: certificate of " + serverName + ": " + CertificateTimeText(chain, now), chain);
  session_ = std::move(s);
}

void TlsClient::Write(std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (!session_) Fail("not connected");
  while (!bytes.empty()) {
    const ssize_t sent = session_->gnutls.record_send(session_->tls, bytes.data(), bytes.size());
    if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) {
      session_->Await("send", deadline);
    } else if (sent < 0) {
      FailGnutls("send", static_cast<int>(sent));
    } else {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
  }
}

std::size_t TlsClient::Read(std::span<std::uint8_t> into, Deadline deadline) {
  if (!session_) Fail("not connected");
  for (;;) {
    const ssize_t got = session_->gnutls.record_recv(session_->tls, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED) {
      session_->Await("receive", deadline);
    } else if (session_->gnutls.error_is_fatal(static_cast<int>(got)) != 0) {
      FailGnutls("receive", static_cast<int>(got));
    }
  }
}

std::vector<std::uint8_t> TlsClient::ExportKey(const std::string& label,
                                               std::span<const std::uint8_t> context,
                                               std::size_t size) {
  if (!session_) Fail("not connected");
  std::vector<std::uint8_t> key(size);
  const int rc = session_->gnutls.prf_rfc5705(
      session_->tls, label.size(), label.data(), context.size(),
      reinterpret_cast<const char*>(context.data()), size, reinterpret_cast<char*>(key.data()));
  if (rc < 0) FailGnutls("key export", rc);
  return key;
}

void TlsClient::Close() {
  if (!session_) return;
  // One attempt at close_notify on the non-blocking socket; the server's answer is not needed.
  session_->gnutls.bye(session_->tls, GNUTLS_SHUT_WR);
  session_.reset();
}

void FillRandom(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EIdException("random source: " + SystemErrorText(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
}
