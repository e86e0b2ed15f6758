// A recording notification service for tests: owns
// org.freedesktop.Notifications on the session bus the environment names
// (a PrivateSessionBus) and answers Notify and GetCapabilities from a thread
// with its own connection.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvaro::testing {

struct RecordedNotification {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::size_t hints = 0;
  std::int32_t expire_timeout = 0;
};

class NotificationService {
 public:
  struct Options {
    std::vector<std::string> capabilities = {"body"};
    // Notify waits for release() (or this long) before it answers.
    bool hold_notify = false;
    std::chrono::milliseconds hold_limit{5000};
  };

  explicit NotificationService(Options options);
  NotificationService() : NotificationService(Options{}) {}
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // True once the name is owned on the bus.
  bool ok() const { return ready_; }

  std::vector<RecordedNotification> received() const;
  std::size_t count() const;
  // Waits until at least `n` Notify calls have come in; false after `limit`.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) const;
  // With hold_notify: waits until a Notify call is being held.
  bool wait_held(std::chrono::milliseconds limit) const;
  // Lets held Notify calls (and all later ones) answer at once.
  void release();

 private:
  static int notify_thunk(sd_bus_message* m, void* self, sd_bus_error*);
  static int capabilities_thunk(sd_bus_message* m, void* self, sd_bus_error*);
  void serve();
  int on_notify(sd_bus_message* m);
  int on_capabilities(sd_bus_message* m);

  Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedNotification> received_;
  bool held_ = false;
  bool released_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace selvaro::testing
