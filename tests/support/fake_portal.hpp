// A stand-in for the desktop portal's file chooser on the test's private
// session bus: owns org.freedesktop.portal.Desktop on its own connection and
// thread, records each SaveFile/OpenFile call and answers as told.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace selvaro::testing {

enum class PortalBehaviour {
  Choose,              // Response 0 with the configured URI
  Cancel,              // Response 1
  Dismiss,             // Response 2
  NoAnswerThenVanish,  // no Response; the portal's name is released
  Hold,                // no Response until answer_held() tells what it is
};

struct PortalCall {
  std::string method;  // "SaveFile" or "OpenFile"
  std::string sender;
  std::string parent_window;
  std::string title;
  std::string handle_token;
  std::string current_name;
  bool directory = false;
  bool has_current_folder = false;
  // (filter name, [(kind, pattern)])
  std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>> filters;
  // The filter asked to be preselected: (name, [(kind, pattern)]).
  std::optional<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>>
      current_filter;
  std::string reply_handle;  // the Request path the fake replied with
};

// "file://" URI of a local path, every byte outside the unreserved set and
// '/' percent-encoded (as GLib writes them): what a portal answers with.
inline std::string file_uri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

class FakePortal {
 public:
  // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS.
  FakePortal(PortalBehaviour behaviour, std::string uri = {});
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool ok() const { return ok_; }
  void set(PortalBehaviour behaviour, std::string uri = {});
  // The filter the user "selected" in a chosen answer (its name, patterns
  // taken from the call). Unset: the call's preselected filter, as a user who
  // leaves it alone; an empty name: no current_filter in the answer.
  void select_filter(std::optional<std::string> name);
  std::vector<PortalCall> calls() const;
  // Answers the calls held so far as `behaviour` would (not Hold); later
  // calls behave as `behaviour` too.
  void answer_held(PortalBehaviour behaviour, std::string uri = {});
  // Waits until `n` calls have been answered (or the limit passes).
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  static int on_call(sd_bus_message* m, void* userdata, sd_bus_error* error);
  using Filter = std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>;
  struct HeldCall {
    std::string handle;
    std::string sender;
    std::optional<Filter> filter;
  };
  int handle(sd_bus_message* m);
  void respond(const HeldCall& call, PortalBehaviour behaviour, const std::string& uri);
  void loop();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  bool vanish_ = false;  // loop thread only
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  PortalBehaviour behaviour_;
  std::string uri_;
  std::optional<std::string> selected_filter_;
  std::vector<PortalCall> calls_;
  std::vector<HeldCall> held_;  // waiting for answer_held()
  bool release_held_ = false;
  std::thread thread_;
};

}  // namespace selvaro::testing
