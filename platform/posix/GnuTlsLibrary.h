// GnuTLS, loaded when TLS is first used rather than when the program starts. Linked, it would be
// loaded and initialised (with p11-kit and its trust module, libtasn1 and the rest) at every start
// of every program, about 2 MiB resident and a millisecond, though only an nts:// row needs it.
// Its headers give the types and constants; the functions come from this table.
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <string>

// The GnuTLS functions TlsClient calls, named as in GnuTLS without the "gnutls_" prefix.
struct GnuTlsFunctions {
  decltype(&::gnutls_strerror) strerror = nullptr;
  decltype(&::gnutls_error_is_fatal) error_is_fatal = nullptr;
  decltype(&::gnutls_certificate_allocate_credentials) certificate_allocate_credentials = nullptr;
  decltype(&::gnutls_certificate_free_credentials) certificate_free_credentials = nullptr;
  decltype(&::gnutls_certificate_set_x509_system_trust) certificate_set_x509_system_trust = nullptr;
  decltype(&::gnutls_certificate_verification_status_print) certificate_verification_status_print =
      nullptr;
  decltype(&::gnutls_init) init = nullptr;
  decltype(&::gnutls_deinit) deinit = nullptr;
  decltype(&::gnutls_priority_set_direct) priority_set_direct = nullptr;
  decltype(&::gnutls_credentials_set) credentials_set = nullptr;
  decltype(&::gnutls_server_name_set) server_name_set = nullptr;
  decltype(&::gnutls_session_set_verify_cert) session_set_verify_cert = nullptr;
  decltype(&::gnutls_session_get_verify_cert_status) session_get_verify_cert_status = nullptr;
  decltype(&::gnutls_certificate_get_peers) certificate_get_peers = nullptr;
  decltype(&::gnutls_certificate_get_trust_list) certificate_get_trust_list = nullptr;
  decltype(&::gnutls_x509_trust_list_verify_crt2) x509_trust_list_verify_crt2 = nullptr;
  decltype(&::gnutls_x509_crt_init) x509_crt_init = nullptr;
  decltype(&::gnutls_x509_crt_deinit) x509_crt_deinit = nullptr;
  decltype(&::gnutls_x509_crt_import) x509_crt_import = nullptr;
  decltype(&::gnutls_x509_crt_get_activation_time) x509_crt_get_activation_time = nullptr;
  decltype(&::gnutls_x509_crt_get_expiration_time) x509_crt_get_expiration_time = nullptr;
  decltype(&::gnutls_alpn_set_protocols) alpn_set_protocols = nullptr;
  decltype(&::gnutls_alpn_get_selected_protocol) alpn_get_selected_protocol = nullptr;
  decltype(&::gnutls_transport_set_int2) transport_set_int2 = nullptr;
  decltype(&::gnutls_handshake) handshake = nullptr;
  decltype(&::gnutls_record_get_direction) record_get_direction = nullptr;
  decltype(&::gnutls_record_send) record_send = nullptr;
  decltype(&::gnutls_record_recv) record_recv = nullptr;
  decltype(&::gnutls_prf_rfc5705) prf_rfc5705 = nullptr;
  decltype(&::gnutls_protocol_get_version) protocol_get_version = nullptr;
  decltype(&::gnutls_bye) bye = nullptr;
  // GnuTLS's deallocator is a variable holding a function, not a function; read at each call.
  gnutls_free_function* free = nullptr;
};

// Opens libraryFile (RTLD_NOW | RTLD_LOCAL) and looks up every function of the table. Empty
// pointers and why in *failure when the library cannot be loaded or lacks one of them; the
// library stays loaded for the life of the process either way.
GnuTlsFunctions LoadGnuTls(const char* libraryFile, std::string* failure);

// The table for the system's GnuTLS (libgnutls.so.30), loaded by the first call of the process
// and kept; safe to call from any thread. Throws ETlsError when it could not be loaded.
const GnuTlsFunctions& GnuTls();
