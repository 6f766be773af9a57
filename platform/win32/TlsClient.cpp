// The Windows build has no TLS 1.3 stack with key export yet: every connection fails at once, so
// that an nts:// row fails as a server that does not answer. The random source is the system's.
#include "TlsClient.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

[[noreturn]] void Unavailable() {
  throw ETlsError("TLS 1.3 with key export is not available in this build");
}

}  // namespace

struct TlsClient::Session {};

TlsClient::TlsClient() = default;

TlsClient::~TlsClient() = default;

void TlsClient::Connect(std::uint32_t, std::uint16_t, const std::string&, const std::string&,
                        Deadline) {
  Unavailable();
}

void TlsClient::Write(std::span<const std::uint8_t>, Deadline) { Unavailable(); }

std::size_t TlsClient::Read(std::span<std::uint8_t>, Deadline) { Unavailable(); }

std::vector<std::uint8_t> TlsClient::ExportKey(const std::string&, std::span<const std::uint8_t>,
                                               std::size_t) {
  Unavailable();
}

void TlsClient::Close() { session_.reset(); }

void FillRandom(std::span<std::uint8_t> bytes) {
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw EIdException("The system's random source failed");
}
