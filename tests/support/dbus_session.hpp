// A private D-Bus session bus for tests: a dbus-daemon with a configuration
// that activates no services, so only what the test starts is on it.
#pragma once

#include <string>

#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace selvaro::testing {

class PrivateSessionBus {
 public:
  // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS of this process at
  // it (the previous value is restored by the destructor). Create it before
  // any thread that opens the session bus.
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  ChildProcess daemon_;
  std::string address_;
  ScopedEnv session_env_;  // the address this process had before
};

}  // namespace selvaro::testing
