// The Windows build has no TLS 1.3 stack with key export yet: every connection fails at once, so
// that an nts:// row fails as a server that does not answer. The random source is the system's,
// opened at its first use.
#include "TlsClient.h"

#include "SharedLibrary.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace {

[[noreturn]] void Unavailable() {
  throw ETlsError("TLS 1.3 with key export is not available in this build");
}

// BCryptGenRandom, from bcrypt.dll opened at the first call of the process and kept: only
// time-security requests need random bytes, and a program that never makes one does not import
// bcrypt. A failure to load it is remembered and raises EIdException at every call.
decltype(&::BCryptGenRandom) SystemRandom() {
  struct Loaded {
    decltype(&::BCryptGenRandom) function = nullptr;
    std::string failure;
  };
  static const Loaded loaded = [] {
    Loaded l;
    void* library = OpenSharedLibrary("bcrypt.dll", &l.failure);
    if (library != nullptr) FindSymbol(library, "BCryptGenRandom", &l.function, &l.failure);
    return l;
  }();
  if (loaded.function == nullptr)
    throw EIdException("The system's random source could not be loaded: " + loaded.failure);
  return loaded.function;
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
  const NTSTATUS status = SystemRandom()(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw EIdException("The system's random source failed");
}
