#include "posix/GnuTlsLibrary.h"

#include "TlsClient.h"

#include <dlfcn.h>

namespace {

// The run-time name of GnuTLS 3.x, whose interface is what the headers describe.
constexpr char kGnuTlsFile[] = "libgnutls.so.30";

// Looks up name in library into *slot; false, and why in *failure, when it is not there.
template <typename Pointer>
bool Find(void* library, const char* name, Pointer* slot, std::string* failure) {
  ::dlerror();
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    const char* why = ::dlerror();
    *failure = why != nullptr ? why : std::string(name) + ": not found";
    return false;
  }
  *slot = reinterpret_cast<Pointer>(address);
  return true;
}

struct Loaded {
  GnuTlsFunctions functions;
  std::string failure;  // empty when every function was found
};

}  // namespace

GnuTlsFunctions LoadGnuTls(const char* libraryFile, std::string* failure) {
  failure->clear();
  // Never closed: GnuTLS and the libraries it brings keep state (the random generator, the
  // trust module) for the life of the process, and a session may be open on another thread.
  void* library = ::dlopen(libraryFile, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    *failure = why != nullptr ? why : std::string(libraryFile) + ": cannot be loaded";
    return {};
  }
  GnuTlsFunctions f;
  const bool found =
      Find(library, "gnutls_strerror", &f.strerror, failure) &&
      Find(library, "gnutls_error_is_fatal", &f.error_is_fatal, failure) &&
      Find(library, "gnutls_certificate_allocate_credentials", &f.certificate_allocate_credentials,
           failure) &&
      Find(library, "gnutls_certificate_free_credentials", &f.certificate_free_credentials,
           failure) &&
      Find(library, "gnutls_certificate_set_x509_system_trust",
           &f.certificate_set_x509_system_trust, failure) &&
      Find(library, "gnutls_certificate_verification_status_print",
           &f.certificate_verification_status_print, failure) &&
      Find(library, "gnutls_init", &f.init, failure) &&
      Find(library, "gnutls_deinit", &f.deinit, failure) &&
      Find(library, "gnutls_priority_set_direct", &f.priority_set_direct, failure) &&
      Find(library, "gnutls_credentials_set", &f.credentials_set, failure) &&
      Find(library, "gnutls_server_name_set", &f.server_name_set, failure) &&
      Find(library, "gnutls_session_set_verify_cert", &f.session_set_verify_cert, failure) &&
      Find(library, "gnutls_session_get_verify_cert_status", &f.session_get_verify_cert_status,
           failure) &&
      Find(library, "gnutls_alpn_set_protocols", &f.alpn_set_protocols, failure) &&
      Find(library, "gnutls_alpn_get_selected_protocol", &f.alpn_get_selected_protocol,
           failure) &&
      Find(library, "gnutls_transport_set_int2", &f.transport_set_int2, failure) &&
      Find(library, "gnutls_handshake", &f.handshake, failure) &&
      Find(library, "gnutls_record_get_direction", &f.record_get_direction, failure) &&
      Find(library, "gnutls_record_send", &f.record_send, failure) &&
      Find(library, "gnutls_record_recv", &f.record_recv, failure) &&
      Find(library, "gnutls_prf_rfc5705", &f.prf_rfc5705, failure) &&
      Find(library, "gnutls_protocol_get_version", &f.protocol_get_version, failure) &&
      Find(library, "gnutls_bye", &f.bye, failure) &&
      Find(library, "gnutls_free", &f.free, failure);
  return found ? f : GnuTlsFunctions{};
}

const GnuTlsFunctions& GnuTls() {
  // One attempt per process, made by whichever thread comes first; a failure is remembered, so
  // every later key exchange fails the same way without trying the loader again.
  static const Loaded loaded = [] {
    Loaded l;
    l.functions = LoadGnuTls(kGnuTlsFile, &l.failure);
    return l;
  }();
  if (!loaded.failure.empty())
    throw ETlsError("TLS: GnuTLS could not be loaded: " + loaded.failure);
  return loaded.functions;
}
