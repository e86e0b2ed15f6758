#include "support/notification_service.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>

#include "platform/dbus.hpp"

namespace selvaro::testing {

NotificationService::NotificationService(Options options) : options_(std::move(options)) {
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_ || failed_; });
}

NotificationService::~NotificationService() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    released_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int NotificationService::notify_thunk(sd_bus_message* m, void* self, sd_bus_error*) {
  return static_cast<NotificationService*>(self)->on_notify(m);
}

int NotificationService::capabilities_thunk(sd_bus_message* m, void* self, sd_bus_error*) {
  return static_cast<NotificationService*>(self)->on_capabilities(m);
}

void NotificationService::serve() {
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify_thunk, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetCapabilities", "", "as", capabilities_thunk, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  dbus::Bus bus = dbus::open_user_bus();
  sd_bus_slot* raw_slot = nullptr;
  const bool ok = bus &&
                  sd_bus_add_object_vtable(bus.get(), &raw_slot, "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", kVtable, this) >= 0 &&
                  sd_bus_request_name(bus.get(), "org.freedesktop.Notifications", 0) >= 0;
  const dbus::Slot slot(raw_slot);
  {
    std::lock_guard lock(mutex_);
    (ok ? ready_ : failed_) = true;
  }
  changed_.notify_all();
  if (!ok) return;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    const int processed = sd_bus_process(bus.get(), nullptr);
    if (processed < 0) break;
    if (processed == 0) sd_bus_wait(bus.get(), 20'000);  // wakes now and then to see stop_
  }
}

int NotificationService::on_notify(sd_bus_message* m) {
  RecordedNotification n;
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  int r = sd_bus_message_read(m, "susss", &app, &n.replaces_id, &icon, &summary, &body);
  if (r < 0) return r;
  n.app_name = app;
  n.icon = icon;
  n.summary = summary;
  n.body = body;
  char** actions = nullptr;
  if ((r = sd_bus_message_read_strv(m, &actions)) < 0) return r;
  for (char** a = actions; a && *a; ++a) {
    n.actions.emplace_back(*a);
    std::free(*a);
  }
  std::free(actions);
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    ++n.hints;
    if ((r = sd_bus_message_skip(m, "sv")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  if ((r = sd_bus_message_read(m, "i", &n.expire_timeout)) < 0) return r;

  std::uint32_t id = 0;
  {
    std::unique_lock lock(mutex_);
    received_.push_back(std::move(n));
    id = static_cast<std::uint32_t>(received_.size());
    if (options_.hold_notify && !released_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, options_.hold_limit, [this] { return released_; });
      held_ = false;
    } else {
      changed_.notify_all();
    }
  }
  return sd_bus_reply_method_return(m, "u", id);
}

int NotificationService::on_capabilities(sd_bus_message* m) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_return(m, &raw);
  if (r < 0) return r;
  const dbus::Message reply(raw);
  if ((r = sd_bus_message_open_container(raw, 'a', "s")) < 0) return r;
  for (const auto& c : options_.capabilities) {
    if ((r = sd_bus_message_append(raw, "s", c.c_str())) < 0) return r;
  }
  if ((r = sd_bus_message_close_container(raw)) < 0) return r;
  return sd_bus_send(nullptr, raw, nullptr);
}

std::vector<RecordedNotification> NotificationService::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t NotificationService::count() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

bool NotificationService::wait_for(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= n; });
}

bool NotificationService::wait_held(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_; });
}

void NotificationService::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace selvaro::testing
