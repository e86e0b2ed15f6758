// What a server's TLS certificate says, read with OpenSSL, and whether its
// chain verifies. OpenSSL's objects are held by owners that free them.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/service_info.hpp"

namespace selvaro {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;

// Subject CN, alternative names (DNS and IP), issuer, end of validity, the
// whole days left from `now` (seconds since the epoch) and whether it signed
// itself. The session's facts (version, verification) stay empty.
TlsFacts certificate_facts(X509* certificate, std::int64_t now);

// The end of the certificate's validity, seconds since the epoch (0 when
// it cannot be read).
std::int64_t certificate_not_after(X509* certificate);

// The SHA-256 fingerprint of the certificate's DER form, as pairs of
// upper-case hex digits joined by colons ("AB:CD:…"); empty when it cannot
// be taken.
std::string certificate_sha256(X509* certificate);

// Whether `leaf` with the `chain` the server sent verifies against the
// system's default store (and the certificates of `extra_ca_file`, when
// not empty), for a TLS server named `host` when given: empty when it does,
// else OpenSSL's reason.
std::optional<std::string> certificate_chain_error(X509* leaf, STACK_OF(X509) * chain,
                                                   const std::optional<std::string>& host,
                                                   const std::string& extra_ca_file,
                                                   std::int64_t now);

}  // namespace selvaro
