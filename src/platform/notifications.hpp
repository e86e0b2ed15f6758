// Desktop notifications through org.freedesktop.Notifications on the
// per-user session bus.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace selvaro {

// Replaces &, < and > by their entities, for servers that render body markup.
std::string escape_body_markup(std::string_view text);

// Posts one notification from "Selvaro" with no icon, actions, hints or expiry.
// The body is shown as plain text: when the server renders markup in bodies
// it is escaped first. Blocking, for at most about `limit` in all; no bus, no
// service, an error or no answer in time end it silently. True when the
// service accepted the notification.
bool post_desktop_notification(std::string_view summary, std::string_view body,
                               std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace selvaro
