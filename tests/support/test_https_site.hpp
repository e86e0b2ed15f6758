// An authority of the tests' own and HTTPS sites on 127.0.0.1 whose
// certificates it signs (or that sign their own), for the web check.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/tcp_service.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace selvaro::testing {

// A certificate authority and its certificate as a PEM file, for a check's
// MonitorSettings::web_ca_file.
struct TestAuthority {
  TestAuthority();
  EvpPkeyPtr key;
  X509Ptr certificate;
  TempDir folder;
  std::filesystem::path file;
};

// Serves GET / with a page (200) over TLS, each connection in turn, with a
// certificate for IP:127.0.0.1 that is valid from `valid_from_days` to
// `valid_until_days` (relative to now); signed by `authority`, or by itself
// when that is null.
class TestHttpsSite {
 public:
  explicit TestHttpsSite(const TestAuthority* authority, long valid_until_days,
                         long valid_from_days = -1);
  // The service's thread serves through `this`.
  TestHttpsSite(const TestHttpsSite&) = delete;
  TestHttpsSite& operator=(const TestHttpsSite&) = delete;
  std::string url() const { return url_; }  // "https://127.0.0.1:<port>/"
  X509* certificate() const { return certificate_.get(); }
  int connections() const { return service_ ? service_->connections() : 0; }
  bool ok() const { return service_ != nullptr; }

 private:
  EvpPkeyPtr key_;
  X509Ptr certificate_;
  std::string url_;
  std::unique_ptr<TcpService> service_;
};

}  // namespace selvaro::testing
