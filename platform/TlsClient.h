// A TLS 1.3 client over one TCP connection to an IPv4 address, for the time-security key
// exchange: the server's certificate is checked against the system's certificate store (read at
// the first connection of the process and kept) and the host name, an application protocol
// (ALPN) is offered and must be the one the server picked, and keying material can be exported
// from the session. Every step has a deadline on the steady clock; none blocks past it.
#pragma once

#include "CertificateTime.h"
#include "Exceptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Any failure of the connection or of TLS: refused, timed out, untrusted certificate, wrong
// name, another protocol version or application protocol, a broken stream.
class ETlsError : public EIdException {
  using EIdException::EIdException;
};

// The server's chain led to a trusted root and was issued for the name, but this machine's clock
// is outside the period in which its certificates are valid (CertificateTime.h). Of all the
// ways a key exchange fails, the one that someone on the path cannot bring about: it says that
// this clock is far off (or that the server's certificate ran out). period is where every
// certificate of the chain is valid.
class ETlsCertificateTime : public ETlsError {
public:
  ETlsCertificateTime(const std::string& message, ValidityPeriod period)
      : ETlsError(message), period_(period) {}
  const ValidityPeriod& Period() const noexcept { return period_; }

private:
  ValidityPeriod period_;
};

class TlsClient {
public:
  using Deadline = std::chrono::steady_clock::time_point;  // time_point::max(): no limit

  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Connects to address:port (IPv4, host byte order: 127.0.0.1 is 0x7F000001) and completes the
  // handshake. serverName is what the certificate must be issued for, and is sent as the server
  // name unless it is a dotted quad (HostAddress.h); an address is given in its plain form
  // ("127.0.0.1"), the only form compared with a certificate's address entries. The chain's
  // signatures and name are verified first, then its certificates' validity against this clock
  // by CertificateTimeAcceptable: a chain that passes all but that raises ETlsCertificateTime.
  // alpn is the one application protocol offered, and the session is kept only if the server
  // chose it and TLS 1.3 is in use. Throws ETlsError.
  void Connect(std::uint32_t address, std::uint16_t port, const std::string& serverName,
               const std::string& alpn, Deadline deadline);

  // Sends all of bytes. Throws ETlsError.
  void Write(std::span<const std::uint8_t> bytes, Deadline deadline);

  // Reads what has arrived, at most into.size() bytes, waiting for at least one. 0 when the
  // server has closed the session. Throws ETlsError.
  std::size_t Read(std::span<std::uint8_t> into, Deadline deadline);

  // Keying material exported from the session (RFC 5705 / RFC 8446 exporter). Throws ETlsError.
  std::vector<std::uint8_t> ExportKey(const std::string& label,
                                      std::span<const std::uint8_t> context, std::size_t size);

  // Ends the session (close_notify, not waited for) and the connection. Also done by the
  // destructor.
  void Close();

private:
  struct Session;
  std::unique_ptr<Session> session_;
};

// Fills bytes from the system's cryptographic random source. Throws EIdException when the
// source fails.
void FillRandom(std::span<std::uint8_t> bytes);
