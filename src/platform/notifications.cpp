#include "platform/notifications.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/utf8.hpp"
#include "platform/dbus.hpp"
#include "platform/dbus_pump.hpp"

namespace selvaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Closed without flushing: a flush waits for a bus that may never answer.
struct CloseUnref {
  void operator()(sd_bus* b) const { sd_bus_close_unref(b); }
};
using OwnBus = std::unique_ptr<sd_bus, CloseUnref>;

struct PendingCall {
  dbus::Message reply;  // stays empty on an error reply
  bool done = false;
};

int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingCall*>(userdata);
  pending->done = true;
  if (!sd_bus_message_is_method_error(m, nullptr)) pending->reply.reset(sd_bus_message_ref(m));
  return 0;
}

std::uint64_t usec_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 1));
}

// Sends `call` and waits for its reply until `deadline`. The wait covers the
// connection's authentication and greeting too, which a plain synchronous
// call would wait for without a limit.
dbus::Message call_until(sd_bus* bus, sd_bus_message* call, Clock::time_point deadline) {
  PendingCall pending;
  sd_bus_slot* raw_slot = nullptr;
  if (sd_bus_call_async(bus, &raw_slot, call, on_reply, &pending, usec_until(deadline)) < 0) {
    return nullptr;
  }
  const dbus::Slot slot(raw_slot);  // unhooks the callback before `pending` goes
  if (!dbus::pump_until(bus, deadline, [&pending] { return pending.done; })) return nullptr;
  return std::move(pending.reply);
}

dbus::Message new_call(sd_bus* bus, const char* member) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, kService, kPath, kInterface, member) < 0) {
    return nullptr;
  }
  return dbus::Message(raw);
}

bool renders_body_markup(sd_bus* bus, Clock::time_point deadline) {
  const auto call = new_call(bus, "GetCapabilities");
  if (!call) return false;
  const auto reply = call_until(bus, call.get(), deadline);
  if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return false;
  const char* capability = nullptr;
  while (sd_bus_message_read(reply.get(), "s", &capability) > 0) {
    if (std::string_view(capability) == "body-markup") return true;
  }
  return false;
}

}  // namespace

std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool post_desktop_notification(std::string_view summary, std::string_view body,
                               std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  sd_bus* raw_bus = nullptr;
  if (sd_bus_open_user(&raw_bus) < 0) return false;
  const OwnBus bus(raw_bus);

  // D-Bus strings must be valid UTF-8 without NUL; a bad byte would make the
  // whole message invalid.
  std::string summary_text = sanitize_utf8(summary);
  std::string body_text = sanitize_utf8(body);
  std::erase(summary_text, '\0');
  std::erase(body_text, '\0');
  if (renders_body_markup(bus.get(), deadline)) body_text = escape_body_markup(body_text);

  const auto call = new_call(bus.get(), "Notify");
  if (!call) return false;
  // app name, replaces id, icon, summary, body, actions, hints, expire timeout
  if (sd_bus_message_append(call.get(), "susssasa{sv}i", "Selvaro", std::uint32_t{0}, "",
                            summary_text.c_str(), body_text.c_str(), 0, 0, std::int32_t{-1}) < 0) {
    return false;
  }
  return call_until(bus.get(), call.get(), deadline) != nullptr;
}

}  // namespace selvaro
