#include "monitor/checks/web_tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "net/tls_certificate.hpp"

namespace selvaro {
namespace {

// The leaf is read in OpenSSL's verification step (CURLOPT_SSL_CTX_FUNCTION
// and SSL_CTX_set_cert_verify_callback) rather than from CURLINFO_CERTINFO:
// it comes as a certificate, not as text to parse; it is there also when
// the chain fails (an expired or unknown certificate still shows its end
// and fingerprint); and a pin is judged inside the handshake, before any
// request is sent to a server that is not the one pinned.
int verify_web_leaf(X509_STORE_CTX* store, void* arg) {
  auto& watch = *static_cast<WebTlsWatch*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  const std::string fingerprint = certificate_sha256(leaf);
  if (!watch.leaf && leaf != nullptr)
    watch.leaf = LeafCertificate{certificate_not_after(leaf), fingerprint};
  switch (watch.trust) {
    case WebTlsWatch::Trust::Chain:
      return X509_verify_cert(store);
    case WebTlsWatch::Trust::ReadOnly:
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    case WebTlsWatch::Trust::Pin:
      break;
  }
  if (!fingerprint.empty() && fingerprint == watch.pin) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  watch.pin_differs = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

CURLcode set_up_web_tls(CURL* /*h*/, void* ssl_ctx, void* arg) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  auto& watch = *static_cast<WebTlsWatch*>(arg);
  SSL_CTX_set_cert_verify_callback(context, &verify_web_leaf, &watch);
  // libcurl turns OpenSSL's verification off with its own (no chain to
  // check): the pin's verdict must still end the handshake.
  if (watch.trust == WebTlsWatch::Trust::Pin) SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  return CURLE_OK;
}

}  // namespace

bool watch_web_tls(CURL* h, WebTlsWatch& watch) {
  if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &set_up_web_tls) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &watch) != CURLE_OK)
    return false;
  const long verify = watch.trust == WebTlsWatch::Trust::Chain ? 1L : 0L;
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify * 2);
  return true;
}

}  // namespace selvaro
