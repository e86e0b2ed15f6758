// Keys and certificates made in memory for the TLS tests, with OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "net/tls_certificate.hpp"

namespace selvaro::testing {

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;

struct TestCertificateRequest {
  std::string common_name;
  std::string organization;
  std::string alternative_names;  // as OpenSSL's configuration writes them: "DNS:a,IP:127.0.0.1"
  long valid_from_days = -1;      // relative to now
  long valid_until_days = 10;
  bool authority = false;
};

// A fresh P-256 key.
EvpPkeyPtr make_test_key();

// A certificate for `key`, signed by `issuer` with `issuer_key`, or by
// itself when `issuer` is null.
X509Ptr make_test_certificate(const TestCertificateRequest& request, EVP_PKEY* key,
                              X509* issuer = nullptr, EVP_PKEY* issuer_key = nullptr);

std::string certificate_pem(X509* certificate);
std::string certificate_der(X509* certificate);

// One TLS connection's server side: its certificate and key, and whether it
// answers a GET with a page (Server: nginx/1.22.1, <title>NAS</title>).
struct TestTlsServer {
  X509* certificate;
  EVP_PKEY* key;
  bool web;
};

// Serves TLS on the connected `fd` with `server`'s certificate; for a web
// server, answers one GET. Keeps the SNI the client sent in `sni`.
void serve_tls(int fd, const TestTlsServer& server, std::string& sni);

}  // namespace selvaro::testing
