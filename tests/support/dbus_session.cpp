#include "support/dbus_session.hpp"

namespace selvaro::testing {

PrivateSessionBus::PrivateSessionBus() {
  // No <standard_session_servicedirs/>: installed notification daemons or
  // portals must not be started on the test's bus.
  const auto config = dir_.write("session.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  daemon_ = ChildProcess::start(
      {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
      true);
  if (!daemon_.started()) return;
  if (auto line = daemon_.read_line(std::chrono::seconds(10)); line && !line->empty()) {
    address_ = *line;
    session_env_.set("DBUS_SESSION_BUS_ADDRESS", address_);
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  daemon_.kill(15);
  daemon_.wait(std::chrono::seconds(2));
}

}  // namespace selvaro::testing
