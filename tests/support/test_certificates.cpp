#include "support/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <stdexcept>

namespace selvaro::testing {
namespace {

using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;

void require_openssl(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

void add_test_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  require_openssl(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

std::string bio_contents(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return {data, static_cast<std::size_t>(size)};
}

}  // namespace

EvpPkeyPtr make_test_key() {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  require_openssl(key != nullptr, "key");
  return key;
}

X509Ptr make_test_certificate(const TestCertificateRequest& request, EVP_PKEY* key, X509* issuer,
                              EVP_PKEY* issuer_key) {
  X509Ptr certificate(X509_new());
  require_openssl(certificate != nullptr, "certificate");
  X509* c = certificate.get();
  X509_set_version(c, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 4711);
  X509_time_adj_ex(X509_getm_notBefore(c), static_cast<int>(request.valid_from_days), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(c), static_cast<int>(request.valid_until_days), 0, nullptr);
  X509_NAME* subject = X509_get_subject_name(c);
  if (!request.organization.empty()) {
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.organization.c_str()),
                               -1, -1, 0);
  }
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(request.common_name.c_str()),
                             -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  require_openssl(X509_set_pubkey(c, key) == 1, "public key");
  if (request.authority) {
    add_test_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_test_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_test_extension(c, signer, NID_basic_constraints, "CA:FALSE");
    add_test_extension(c, signer, NID_ext_key_usage, "serverAuth");
  }
  if (!request.alternative_names.empty()) {
    add_test_extension(c, signer, NID_subject_alt_name, request.alternative_names);
  }
  require_openssl(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
                  "signature");
  return certificate;
}

std::string certificate_pem(X509* certificate) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  require_openssl(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM");
  return bio_contents(bio.get());
}

std::string certificate_der(X509* certificate) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  require_openssl(bio && i2d_X509_bio(bio.get(), certificate) == 1, "DER");
  return bio_contents(bio.get());
}

using ServerSsl = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;

void serve_tls(int fd, const TestTlsServer& server, std::string& sni) {
  // OpenSSL writes with write(): the probe's close must not end the test
  // with SIGPIPE. This thread ends after the one connection.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_use_certificate(context.get(), server.certificate) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), server.key) != 1) {
    return;
  }
  const ServerSsl ssl(SSL_new(context.get()));
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();
    return;
  }
  if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name)) sni = name;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (server.web && !request.empty()) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nConnection: close\r\n\r\n"
        "<title>NAS</title>";
    SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
  }
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

}  // namespace selvaro::testing
