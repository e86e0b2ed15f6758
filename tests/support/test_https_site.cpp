#include "support/test_https_site.hpp"

namespace selvaro::testing {

TestAuthority::TestAuthority()
    : key(make_test_key()),
      certificate(
          make_test_certificate({"Selvaro Test CA", "Selvaro", "", -1, 365, true}, key.get())),
      file(folder.write("ca.pem", certificate_pem(certificate.get()))) {}

TestHttpsSite::TestHttpsSite(const TestAuthority* authority, long valid_until_days,
                             long valid_from_days)
    : key_(make_test_key()),
      certificate_(make_test_certificate(
          {"127.0.0.1", "Test", "IP:127.0.0.1", valid_from_days, valid_until_days, false},
          key_.get(), authority ? authority->certificate.get() : nullptr,
          authority ? authority->key.get() : nullptr)) {
  TcpListener listener = listen_tcp_here("127.0.0.1");
  if (!listener.valid()) return;
  url_ = "https://127.0.0.1:" + std::to_string(listener.port()) + "/";
  service_ = std::make_unique<TcpService>(std::move(listener), [this](int fd) {
    std::string sni;
    serve_tls(fd, {certificate_.get(), key_.get(), true}, sni);
  });
}

}  // namespace selvaro::testing
