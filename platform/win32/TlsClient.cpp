// TlsClient over a non-blocking Winsock TCP socket and OpenSSL, linked statically (built from
// Debian's source package by scripts/windows-libraries.sh). OpenSSL does the TLS 1.3 handshake,
// the records and the exporter; it is given no certificate store of its own and verifies
// nothing. The server's chain and name are checked by CryptoAPI against the system's store once
// the handshake is done, before a byte of the application is sent: the same trust as every other
// program of the system. The certificates' dates are left out of that check and judged last, by
// CertificateTime.h's rule, so that a chain refused for its dates alone is told apart. Each
// blocking step is a select() for the direction OpenSSL asks for, limited by the caller's
// deadline.
//
// Wine's (and so the tests') CryptoAPI has two quirks this copes with: its chain engine takes
// the configuration's Windows 7 layout only, and its SSL policy check passes a chain that does
// not reach a trusted root, so the chain's own trust status is checked beside the policy's.
#include "TlsClient.h"

#include "HostAddress.h"
#include "WindowsSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// SECURITY_FLAG_IGNORE_CERT_DATE_INVALID, the SSL policy's flag.
#include <winhttp.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) { throw ETlsError("TLS: " + what); }

// The oldest error OpenSSL queued for this thread (the cause), and the queue emptied.
std::string OpenSslError() {
  const unsigned long code = ::ERR_get_error();
  ::ERR_clear_error();
  if (code == 0) return "no further detail";
  char text[256];
  ::ERR_error_string_n(code, text, sizeof text);
  return text;
}

[[noreturn]] void FailOpenSsl(const std::string& step) { Fail(step + ": " + OpenSslError()); }

std::string WinsockErrorText(int code) { return "Winsock error " + std::to_string(code); }

void StartWinsock() {
  if (const int error = win32::StartWinsock(); error != 0)
    Fail("Winsock: " + WinsockErrorText(error));
}

// Waits until s is readable (or writable) or the deadline passes. False on the deadline.
bool WaitFor(SOCKET s, bool write, TlsClient::Deadline deadline) {
  for (;;) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval limit{};
    timeval* wait = nullptr;
    if (deadline != TlsClient::Deadline::max()) {
      const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Steady::now());
      if (left.count() <= 0) return false;
      const long long us = left.count() > 1'000'000'000LL ? 1'000'000'000LL : left.count();
      limit = {static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
      wait = &limit;
    }
    // A failed connect is reported in the exception set, not the writable one.
    const int n = write ? ::select(0, nullptr, &ready, &failed, wait)
                        : ::select(0, &ready, nullptr, nullptr, wait);
    if (n > 0) return true;
    if (n < 0) Fail("select: " + WinsockErrorText(::WSAGetLastError()));
  }
}

SOCKET ConnectTcp(std::uint32_t address, std::uint16_t port, TlsClient::Deadline deadline) {
  StartWinsock();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) Fail("socket: " + WinsockErrorText(::WSAGetLastError()));
  try {
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
      Fail("socket: " + WinsockErrorText(::WSAGetLastError()));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) Fail("connect: " + WinsockErrorText(error));
      if (!WaitFor(s, true, deadline)) Fail("connect: timed out");
      int soError = 0;
      int size = sizeof soError;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
      if (soError != 0) Fail("connect: " + WinsockErrorText(soError));
    }
    // The exchange is a few small records each way; do not hold them back.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  } catch (...) {
    ::closesocket(s);
    throw;
  }
  return s;
}

// The one OpenSSL context of the process: TLS 1.3 only, no certificate store, no verification
// by OpenSSL, no configuration file read (a file at a path chosen when OpenSSL was built must
// not change what this program trusts or loads). Made at the first key exchange and kept; OpenSSL
// lets sessions on any threads share a context that is no longer changed.
SSL_CTX* MakeContext() {
  if (::OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) FailOpenSsl("init");
  SSL_CTX* context = ::SSL_CTX_new(::TLS_client_method());
  if (context == nullptr) FailOpenSsl("context");
  if (::SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1 ||
      ::SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
    ::SSL_CTX_free(context);
    FailOpenSsl("protocol version");
  }
  ::SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return context;
}

SSL_CTX* Context() {
  static SSL_CTX* const context = MakeContext();
  return context;
}

// The chain engine every check of the process uses: the system's stores, no network (a
// certificate's URLs are never fetched; the deadline would not bound them). The configuration
// is given in its Windows 7 layout, the newest wine accepts, which every later Windows takes.
HCERTCHAINENGINE MakeChainEngine() {
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  config.dwUrlRetrievalTimeout = 1;
  HCERTCHAINENGINE engine = nullptr;
  if (!::CertCreateCertificateChainEngine(&config, &engine))
    Fail("the system's certificate store could not be opened (error " +
         std::to_string(::GetLastError()) + ")");
  return engine;
}

// Made at the first check and kept; a failure leaves it unmade, so the next check tries again.
HCERTCHAINENGINE ChainEngine() {
  static const HCERTCHAINENGINE engine = MakeChainEngine();
  return engine;
}

std::wstring Widen(const std::string& text) {
  std::optional<std::wstring> wide = win32::Utf16IfValid(text);
  if (!wide) Fail("the server's name is not valid UTF-8");
  return *wide;
}

// One certificate's DER encoding, as CryptoAPI reads it.
std::vector<unsigned char> Der(X509* certificate) {
  const int size = ::i2d_X509(certificate, nullptr);
  if (size <= 0) FailOpenSsl("certificate encoding");
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  ::i2d_X509(certificate, &out);
  return der;
}

// Whether the certificate carries address among its subject alternative names' address entries.
// Checked here rather than by the SSL policy, which in wine compares a name with the names'
// DNS entries only.
bool HasAddressEntry(PCCERT_CONTEXT certificate, std::uint32_t address) {
  const CERT_EXTENSION* extension =
      ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                          certificate->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size))
    return false;
  const unsigned char wanted[4] = {
      static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
      static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::memcmp(entry.IPAddress.pbData, wanted, 4) == 0;
  }
  ::LocalFree(names);
  return found;
}

// The handles of one chain check, released in any case.
struct ChainCheck {
  HCERTSTORE sent = nullptr;      // the certificates the server sent besides its own
  PCCERT_CONTEXT leaf = nullptr;  // the server's own
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~ChainCheck() {
    if (chain != nullptr) ::CertFreeCertificateChain(chain);
    if (leaf != nullptr) ::CertFreeCertificateContext(leaf);
    if (sent != nullptr) ::CertCloseStore(sent, 0);
  }
};

// The server's certificate as CryptoAPI's leaf, and everything it sent in a store of its own for
// the chain engine to pick issuers from.
void ReadServerChain(SSL* tls, ChainCheck& check) {
  X509* own = ::SSL_get0_peer_certificate(tls);
  if (own == nullptr) Fail("the server sent no certificate");
  check.sent = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (check.sent == nullptr) Fail("certificate store: error " + std::to_string(::GetLastError()));
  const std::vector<unsigned char> ownDer = Der(own);
  check.leaf = ::CertCreateCertificateContext(X509_ASN_ENCODING, ownDer.data(),
                                              static_cast<DWORD>(ownDer.size()));
  if (check.leaf == nullptr) Fail("the server's certificate could not be read");
  // On the client's side the chain OpenSSL keeps begins with the server's own certificate.
  if (STACK_OF(X509)* sentChain = ::SSL_get_peer_cert_chain(tls); sentChain != nullptr) {
    for (int i = 0; i < sk_X509_num(sentChain); ++i) {
      const std::vector<unsigned char> der = Der(sk_X509_value(sentChain, i));
      ::CertAddEncodedCertificateToStore(check.sent, X509_ASN_ENCODING, der.data(),
                                         static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
  }
}

// The chain from the server's certificate to a root of the system's store, for a TLS server.
void BuildChain(ChainCheck& check, const std::string& serverName) {
  LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
  if (!::CertGetCertificateChain(ChainEngine(), check.leaf, nullptr, check.sent, &para,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &check.chain))
    Fail("certificate of " + serverName + ": no chain could be built (error " +
         std::to_string(::GetLastError()) + ")");
}

// What the chain engine and the SSL policy say about the certificates' dates: judged apart, once
// the rest has verified (CheckChainTime), and so left out of every check before it. A trust
// list's dates (CERT_TRUST_CTL_IS_NOT_TIME_VALID) are not the chain's validity and still fail.
constexpr DWORD kTimeTrustErrors = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
constexpr DWORD kIgnoreTimePolicy =
    CERT_CHAIN_POLICY_IGNORE_NOT_TIME_VALID_FLAG | CERT_CHAIN_POLICY_IGNORE_NOT_TIME_NESTED_FLAG;

// The chain's errors in words, dates apart; empty when there are none.
std::string TrustFailure(DWORD trust) {
  trust &= ~kTimeTrustErrors;
  if (trust == CERT_TRUST_NO_ERROR) return "";
  std::string why;
  if (trust & CERT_TRUST_IS_UNTRUSTED_ROOT) why += " not signed by a trusted authority;";
  if (trust & CERT_TRUST_IS_PARTIAL_CHAIN) why += " the chain does not reach a root;";
  if (trust & CERT_TRUST_IS_NOT_SIGNATURE_VALID) why += " a signature does not verify;";
  if (trust & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) why += " not meant for a TLS server;";
  if (trust & CERT_TRUST_IS_REVOKED) why += " revoked;";
  if (why.empty()) why = " chain status " + std::to_string(trust) + ";";
  why.pop_back();
  return why;
}

// Checked beside the policy's verdict: wine's SSL policy passes a chain that does not reach a
// trusted root, and then such a chain, out of date as well, would fail on its dates alone.
void CheckChainTrust(const ChainCheck& check, const std::string& serverName) {
  if (const std::string why = TrustFailure(check.chain->TrustStatus.dwErrorStatus); !why.empty())
    Fail("certificate of " + serverName + ":" + why);
}

// The system's SSL policy's verdict on the chain (0, or an error such as CERT_E_CN_NO_MATCH),
// dates apart; name is compared with the certificate's names unless it is null. Throws
// ETlsError when the policy cannot be asked.
DWORD SslPolicyError(const ChainCheck& check, const wchar_t* name, const std::string& serverName) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
  ssl.pwszServerName = const_cast<wchar_t*>(name);
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = kIgnoreTimePolicy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, check.chain, &policy, &status))
    Fail("certificate of " + serverName + ": the policy check failed (error " +
         std::to_string(::GetLastError()) + ")");
  return status.dwError;
}

// The certificate must name serverName; the system's SSL policy checks that and everything else
// it knows of, dates apart. An address is compared, in its plain form only, with the
// certificate's address entries, and the policy is then given no name to compare.
void CheckChainName(const ChainCheck& check, const std::string& serverName) {
  const bool byAddress = IsDottedQuad(serverName);
  if (byAddress && (DottedQuadText(DottedQuadValue(serverName)) != serverName ||
                    !HasAddressEntry(check.leaf, DottedQuadValue(serverName))))
    Fail("certificate of " + serverName + ": not made out to this address");
  const std::wstring name = Widen(serverName);
  const auto code = static_cast<unsigned long>(
      SslPolicyError(check, byAddress ? nullptr : name.c_str(), serverName));
  if (code == static_cast<unsigned long>(CERT_E_CN_NO_MATCH))
    Fail("certificate of " + serverName + ": not made out to this name");
  if (code != 0)
    Fail("certificate of " + serverName + ": refused by the system's policy (error " +
         std::to_string(code) + ")");
}

// FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970. Certificates give
// whole seconds.
std::int64_t UtcSeconds(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600LL;
}

std::int64_t UtcSecondsNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return UtcSeconds(now);
}

// Where every certificate of the built chain is valid, the trusted root's included.
ValidityPeriod ChainValidity(PCCERT_CHAIN_CONTEXT chain) {
  ValidityPeriod period;
  for (DWORD c = 0; c < chain->cChain; ++c) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[c];
    for (DWORD e = 0; e < simple->cElement; ++e) {
      const CERT_INFO* info = simple->rgpElement[e]->pCertContext->pCertInfo;
      period = period.Within({UtcSeconds(info->NotBefore), UtcSeconds(info->NotAfter)});
    }
  }
  return period;
}

// The one judgement of the chain's dates, by this clock; the last step, so that a chain refused
// here has verified in everything else.
void CheckChainTime(const ChainCheck& check, const std::string& serverName) {
  const ValidityPeriod period = ChainValidity(check.chain);
  const std::int64_t now = UtcSecondsNow();
  if (!CertificateTimeAcceptable(period, now))
    throw ETlsCertificateTime(
        "TLS: certificate of " + serverName + ": " + CertificateTimeText(period, now), period);
}

// The server's certificate must chain, through what it sent, to a root of the system's store,
// be meant for a TLS server and name serverName (ETlsError), and then be valid by this clock
// (ETlsCertificateTime).
void CheckServerCertificate(SSL* tls, const std::string& serverName) {
  ChainCheck check;
  ReadServerChain(tls, check);
  BuildChain(check, serverName);
  CheckChainTrust(check, serverName);
  CheckChainName(check, serverName);
  CheckChainTime(check, serverName);
}

}  // namespace

struct TlsClient::Session {
  SOCKET socket = INVALID_SOCKET;
  SSL* tls = nullptr;

  ~Session() {
    if (tls != nullptr) ::SSL_free(tls);
    if (socket != INVALID_SOCKET) ::closesocket(socket);
  }

  // After a call that returned result: waits for the direction OpenSSL wants and returns true,
  // or raises on an error or the deadline. False when the server closed the session cleanly.
  bool Await(const char* step, int result, Deadline deadline) const {
    switch (::SSL_get_error(tls, result)) {
      case SSL_ERROR_WANT_READ:
        if (!WaitFor(socket, false, deadline)) Fail(std::string(step) + ": timed out");
        return true;
      case SSL_ERROR_WANT_WRITE:
        if (!WaitFor(socket, true, deadline)) Fail(std::string(step) + ": timed out");
        return true;
      case SSL_ERROR_ZERO_RETURN: return false;
      case SSL_ERROR_SYSCALL:
        Fail(std::string(step) + ": the connection broke (" +
             WinsockErrorText(::WSAGetLastError()) + ")");
      default: FailOpenSsl(step);
    }
  }
};

TlsClient::TlsClient() = default;

TlsClient::~TlsClient() { Close(); }

void TlsClient::Connect(std::uint32_t address, std::uint16_t port, const std::string& serverName,
                        const std::string& alpn, Deadline deadline) {
  Close();
  if (alpn.empty() || alpn.size() > 255) Fail("an application protocol of 1 to 255 bytes");
  ::ERR_clear_error();
  SSL_CTX* const context = Context();
  auto s = std::make_unique<Session>();
  s->socket = ConnectTcp(address, port, deadline);
  s->tls = ::SSL_new(context);
  if (s->tls == nullptr) FailOpenSsl("session");
  // OpenSSL's socket layer takes a Windows socket as an int; their values fit.
  if (::SSL_set_fd(s->tls, static_cast<int>(s->socket)) != 1) FailOpenSsl("socket");
  // Server name indication carries host names only, never addresses.
  if (!IsDottedQuad(serverName) && ::SSL_set_tlsext_host_name(s->tls, serverName.c_str()) != 1)
    FailOpenSsl("server name");
  std::vector<unsigned char> offered;
  offered.push_back(static_cast<unsigned char>(alpn.size()));
  offered.insert(offered.end(), alpn.begin(), alpn.end());
  // The one call of OpenSSL that returns 0 on success.
  if (::SSL_set_alpn_protos(s->tls, offered.data(), static_cast<unsigned>(offered.size())) != 0)
    FailOpenSsl("alpn");

  for (;;) {
    const int rc = ::SSL_connect(s->tls);
    if (rc == 1) break;
    if (!s->Await("handshake", rc, deadline)) Fail("handshake: the server closed the session");
  }
  if (::SSL_version(s->tls) != TLS1_3_VERSION) Fail("not TLS 1.3");
  // A server may ignore the extension and carry on without an application protocol.
  const unsigned char* chosen = nullptr;
  unsigned chosenSize = 0;
  ::SSL_get0_alpn_selected(s->tls, &chosen, &chosenSize);
  if (chosen == nullptr || chosenSize != alpn.size() ||
      std::memcmp(chosen, alpn.data(), alpn.size()) != 0)
    Fail("the server did not choose the application protocol " + alpn);
  CheckServerCertificate(s->tls, serverName);
  session_ = std::move(s);
}

void TlsClient::Write(std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (!session_) Fail("not connected");
  ::ERR_clear_error();
  while (!bytes.empty()) {
    std::size_t sent = 0;
    const int rc = ::SSL_write_ex(session_->tls, bytes.data(), bytes.size(), &sent);
    if (rc == 1) {
      bytes = bytes.subspan(sent);
    } else if (!session_->Await("send", rc, deadline)) {
      Fail("send: the server closed the session");
    }
  }
}

std::size_t TlsClient::Read(std::span<std::uint8_t> into, Deadline deadline) {
  if (!session_) Fail("not connected");
  ::ERR_clear_error();
  for (;;) {
    std::size_t got = 0;
    const int rc = ::SSL_read_ex(session_->tls, into.data(), into.size(), &got);
    if (rc == 1) return got;
    if (!session_->Await("receive", rc, deadline)) return 0;
  }
}

std::vector<std::uint8_t> TlsClient::ExportKey(const std::string& label,
                                               std::span<const std::uint8_t> context,
                                               std::size_t size) {
  if (!session_) Fail("not connected");
  ::ERR_clear_error();
  std::vector<std::uint8_t> key(size);
  if (::SSL_export_keying_material(session_->tls, key.data(), key.size(), label.data(),
                                   label.size(), context.data(), context.size(), 1) != 1)
    FailOpenSsl("key export");
  return key;
}

void TlsClient::Close() {
  if (!session_) return;
  // One attempt at close_notify on the non-blocking socket; the server's answer is not needed.
  ::SSL_shutdown(session_->tls);
  ::ERR_clear_error();
  session_.reset();
}

void FillRandom(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw EIdException("The system's random source failed");
}
