#include "posix/GnuTlsLibrary.h"

#include "SharedLibrary.h"
#include "TlsClient.h"

namespace {

// The run-time name of GnuTLS 3.x, whose interface is what the headers describe.
constexpr char kGnuTlsFile[] = "libgnutls.so.30";

struct Loaded {
  GnuTlsFunctions functions;
  std::string failure;  // empty when every function was found
};

}  // namespace

GnuTlsFunctions LoadGnuTls(const char* libraryFile, std::string* failure) {
  failure->clear();
  // Never closed: GnuTLS and the libraries it brings keep state (the random generator, the
  // trust module) for the life of the process, and a session may be open on another thread.
  void* library = OpenSharedLibrary(libraryFile, failure);
  if (library == nullptr) return {};
  GnuTlsFunctions f;
  const auto find = [&](const char* name, auto* slot) {
    return FindSymbol(library, name, slot, failure);
  };
  const bool found =
      find("gnutls_strerror", &f.strerror) && find("gnutls_error_is_fatal", &f.error_is_fatal) &&
      find("gnutls_certificate_allocate_credentials", &f.certificate_allocate_credentials) &&
      find("gnutls_certificate_free_credentials", &f.certificate_free_credentials) &&
      find("gnutls_certificate_set_x509_system_trust", &f.certificate_set_x509_system_trust) &&
      find("gnutls_certificate_verification_status_print",
           &f.certificate_verification_status_print) &&
      find("gnutls_init", &f.init) && find("gnutls_deinit", &f.deinit) &&
      find("gnutls_priority_set_direct", &f.priority_set_direct) &&
      find("gnutls_credentials_set", &f.credentials_set) &&
      find("gnutls_server_name_set", &f.server_name_set) &&
      find("gnutls_session_set_verify_cert", &f.session_set_verify_cert) &&
      find("gnutls_session_get_verify_cert_status", &f.session_get_verify_cert_status) &&
      find("gnutls_certificate_get_peers", &f.certificate_get_peers) &&
      find("gnutls_certificate_get_trust_list", &f.certificate_get_trust_list) &&
      find("gnutls_x509_trust_list_verify_crt2", &f.x509_trust_list_verify_crt2) &&
      find("gnutls_x509_crt_init", &f.x509_crt_init) &&
      find("gnutls_x509_crt_deinit", &f.x509_crt_deinit) &&
      find("gnutls_x509_crt_import", &f.x509_crt_import) &&
      find("gnutls_x509_crt_get_activation_time", &f.x509_crt_get_activation_time) &&
      find("gnutls_x509_crt_get_expiration_time", &f.x509_crt_get_expiration_time) &&
      find("gnutls_alpn_set_protocols", &f.alpn_set_protocols) &&
      find("gnutls_alpn_get_selected_protocol", &f.alpn_get_selected_protocol) &&
      find("gnutls_transport_set_int2", &f.transport_set_int2) &&
      find("gnutls_handshake", &f.handshake) &&
      find("gnutls_record_get_direction", &f.record_get_direction) &&
      find("gnutls_record_send", &f.record_send) && find("gnutls_record_recv", &f.record_recv) &&
      find("gnutls_prf_rfc5705", &f.prf_rfc5705) &&
      find("gnutls_protocol_get_version", &f.protocol_get_version) && find("gnutls_bye", &f.bye) &&
      find("gnutls_free", &f.free);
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
