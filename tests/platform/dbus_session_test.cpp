#include <gtest/gtest.h>

#include "platform/dbus.hpp"
#include "support/dbus_session.hpp"

namespace selvaro {
namespace {

TEST(PrivateSessionBus, IsReachableThroughTheSessionAddress) {
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  dbus::Bus conn = dbus::open_user_bus();
  ASSERT_TRUE(conn);
  dbus::Error error;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetId", error.get(), &reply, ""),
            0)
      << (error.message() ? error.message() : "");
  dbus::Message owned(reply);
}

}  // namespace
}  // namespace selvaro
