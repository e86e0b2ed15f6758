#include "platform/notifications.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/dbus_session.hpp"
#include "support/notification_service.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::NotificationService;
using testing::PrivateSessionBus;
using Clock = std::chrono::steady_clock;

TEST(EscapeBodyMarkup, ReplacesTheThreeMarkupCharacters) {
  EXPECT_EQ(escape_body_markup("a<b>&c"), "a&lt;b&gt;&amp;c");
  EXPECT_EQ(escape_body_markup("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_body_markup("Host \"x\" 'y' ü 🟢"), "Host \"x\" 'y' ü 🟢");
  EXPECT_EQ(escape_body_markup(""), "");
}

TEST(DesktopNotification, SendsTheExactCall) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationService service;
  ASSERT_TRUE(service.ok());
  EXPECT_TRUE(post_desktop_notification("Host Offline Warnung!",
                                        "Host Drucker (10.0.0.5) ist nicht erreichbar!"));
  const auto got = service.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app_name, "Selvaro");
  EXPECT_EQ(got[0].replaces_id, 0u);
  EXPECT_EQ(got[0].icon, "");
  EXPECT_EQ(got[0].summary, "Host Offline Warnung!");
  EXPECT_EQ(got[0].body, "Host Drucker (10.0.0.5) ist nicht erreichbar!");
  EXPECT_TRUE(got[0].actions.empty());
  EXPECT_EQ(got[0].hints, 0u);
  EXPECT_EQ(got[0].expire_timeout, -1);
}

TEST(DesktopNotification, EscapesTheBodyOnlyForMarkupServers) {
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {{"body", "body-markup"},
       "Host <b>A&B</b> (x) ist nicht erreichbar!",
       "Host &lt;b&gt;A&amp;B&lt;/b&gt; (x) ist nicht erreichbar!"},
      {{"body"},
       "Host <b>A&B</b> (x) ist nicht erreichbar!",
       "Host <b>A&B</b> (x) ist nicht erreichbar!"},
      {{}, "Host <i>", "Host <i>"},
      // Invalid UTF-8 would make the message unsendable; it arrives repaired.
      {{"body-markup"}, "Host \xff<", "Host \xEF\xBF\xBD&lt;"},
  };
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  for (const auto& c : cases) {
    NotificationService service({.capabilities = c.capabilities});
    ASSERT_TRUE(service.ok());
    EXPECT_TRUE(post_desktop_notification("Host Offline Warnung!", c.body)) << c.body;
    const auto got = service.received();
    ASSERT_EQ(got.size(), 1u) << c.body;
    EXPECT_EQ(got[0].body, c.shown);
    EXPECT_EQ(got[0].summary, "Host Offline Warnung!");
  }
}

// Every way of not reaching a service ends in `false`, and within the limit.
TEST(DesktopNotification, FailsSilentlyAndWithinTheLimit) {
  testing::TempDir dir;
  // A socket that accepts connections but never speaks: the bus handshake hangs.
  const int mute = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(mute, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string mute_path = (dir / "mute").string();
  ASSERT_LT(mute_path.size(), sizeof(addr.sun_path));
  mute_path.copy(addr.sun_path, mute_path.size());
  ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(mute, 4), 0);

  PrivateSessionBus bus;  // a bus without a notification service
  ASSERT_TRUE(bus.ok());
  struct Case {
    const char* what;
    std::string address;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"no service on the bus", bus.address(), 1000ms},
      {"no bus at that address", "unix:path=" + (dir / "absent").string(), 1000ms},
      {"bus never answers", "unix:path=" + mute_path, 300ms},
  };
  for (const auto& c : cases) {
    const testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", c.address);
    const auto start = Clock::now();
    EXPECT_FALSE(post_desktop_notification("Host Offline Warnung!", "Host a (b)", c.limit))
        << c.what;
    const auto took = Clock::now() - start;
    EXPECT_LT(took, c.limit + 500ms) << c.what;
  }
  close(mute);
}

TEST(DesktopNotification, AServiceTooSlowToAnswerIsGivenUpOn) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationService service({.hold_notify = true, .hold_limit = 3000ms});
  ASSERT_TRUE(service.ok());
  const auto start = Clock::now();
  EXPECT_FALSE(post_desktop_notification("Host Offline Warnung!", "Host a (b)", 300ms));
  EXPECT_LT(Clock::now() - start, 2000ms);
  service.release();
  EXPECT_EQ(service.count(), 1u);
}

}  // namespace
}  // namespace selvaro
