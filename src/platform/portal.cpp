#include "platform/portal.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>

#include "core/ascii.hpp"
#include "platform/dbus.hpp"
#include "platform/dbus_pump.hpp"

namespace selvaro::portal {
namespace {

// The portal replies to the call at once (the dialog's answer comes later as
// a signal); a hung service must not keep the task forever.
constexpr std::uint64_t kCallTimeoutUsec = 20'000'000;

// Errors that mean "no file chooser here": the caller may try another dialog.
bool means_unavailable(std::string_view error) {
  constexpr std::array<std::string_view, 5> kNames = {
      "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.UnknownMethod",
      "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownInterface",
      "org.freedesktop.DBus.Error.NameHasNoOwner"};
  for (auto n : kNames)
    if (error == n) return true;
  // An activatable portal that cannot be started.
  return error.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

std::string random_token() {
  std::random_device rd;
  std::uniform_int_distribution<std::uint64_t> dist;
  const std::uint64_t v = dist(rd);
  constexpr char kHex[] = "0123456789abcdef";
  std::string token = "selvaro_";
  for (int shift = 60; shift >= 0; shift -= 4) token += kHex[(v >> shift) & 0xF];
  return token;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One file-chooser exchange on its own connection: subscribe, call, wait for
// the Response signal or for the portal to vanish. Driven by sd_bus_process
// from outside; every callback only records what it saw.
class Exchange {
 public:
  explicit Exchange(FileChooserRequest request) : request_(std::move(request)) {
    bus_ = dbus::open_user_bus();
    if (!bus_) answer_ = Answer{Outcome::Unavailable, {}, {}};
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  sd_bus* bus() { return bus_.get(); }

  // Called after each round of processing; sends the call once the
  // connection is up. True when the exchange has its answer.
  bool advance() {
    if (answer_) return true;
    if (!sent_ && sd_bus_is_ready(bus_.get()) > 0) {
      sent_ = true;
      if (!send()) answer_ = Answer{Outcome::Failed, {}, {}};
    }
    return answer_.has_value();
  }

  Answer answer() const { return answer_.value_or(Answer{Outcome::Failed, {}, {}}); }
  void fail() {
    if (!answer_) answer_ = Answer{Outcome::Failed, {}, {}};
  }

 private:
  bool send() {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_.get(), &unique) < 0 || !unique) return false;
    const std::string token = random_token();
    request_path_ = request_object_path(unique, token);

    // Subscribe before calling: the portal may answer before the reply to
    // the call has been read. The match rules are sent ahead of the call on
    // the same connection, so the bus installs them first.
    if (add_slot(response_slot_, [&](sd_bus_slot** out) {
          return sd_bus_match_signal_async(bus_.get(), out, nullptr, request_path_.c_str(),
                                           kRequest, "Response", &Exchange::on_response, nullptr,
                                           this);
        }) < 0)
      return false;
    const std::string owner_rule =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
            "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
        kBusName + "'";
    if (add_slot(owner_slot_, [&](sd_bus_slot** out) {
          return sd_bus_add_match_async(bus_.get(), out, owner_rule.c_str(),
                                        &Exchange::on_owner_changed, nullptr, this);
        }) < 0)
      return false;

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, kBusName, kObjectPath, kFileChooser,
                                       request_.save ? "SaveFile" : "OpenFile") < 0)
      return false;
    dbus::Message call(raw);
    if (!append_arguments(call.get(), token)) return false;
    return add_slot(call_slot_, [&](sd_bus_slot** out) {
             return sd_bus_call_async(bus_.get(), out, call.get(), &Exchange::on_reply, this,
                                      kCallTimeoutUsec);
           }) >= 0;
  }

  bool append_arguments(sd_bus_message* m, const std::string& token) const {
    if (sd_bus_message_append(m, "ss", "", request_.title.c_str()) < 0) return false;
    if (sd_bus_message_open_container(m, 'a', "{sv}") < 0) return false;
    if (sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str()) < 0) return false;
    if (request_.save && !request_.current_name.empty() &&
        sd_bus_message_append(m, "{sv}", "current_name", "s", request_.current_name.c_str()) < 0)
      return false;
    if (!request_.save && request_.directory &&
        sd_bus_message_append(m, "{sv}", "directory", "b", 1) < 0)
      return false;
    if (!request_.filters.empty()) {
      if (sd_bus_message_open_container(m, 'e', "sv") < 0 ||
          sd_bus_message_append(m, "s", "filters") < 0 ||
          sd_bus_message_open_container(m, 'v', "a(sa(us))") < 0 ||
          sd_bus_message_open_container(m, 'a', "(sa(us))") < 0)
        return false;
      for (const auto& f : request_.filters)
        if (!append_filter(m, f)) return false;
      for (int i = 0; i < 3; ++i)
        if (sd_bus_message_close_container(m) < 0) return false;
    }
    if (request_.current_filter && *request_.current_filter < request_.filters.size()) {
      if (sd_bus_message_open_container(m, 'e', "sv") < 0 ||
          sd_bus_message_append(m, "s", "current_filter") < 0 ||
          sd_bus_message_open_container(m, 'v', "(sa(us))") < 0 ||
          !append_filter(m, request_.filters[*request_.current_filter]) ||
          sd_bus_message_close_container(m) < 0 || sd_bus_message_close_container(m) < 0)
        return false;
    }
    return sd_bus_message_close_container(m) >= 0;
  }

  // One filter as the portal's (sa(us)): its name and glob patterns (kind 0).
  static bool append_filter(sd_bus_message* m, const FileFilter& f) {
    if (sd_bus_message_open_container(m, 'r', "sa(us)") < 0 ||
        sd_bus_message_append(m, "s", f.name.c_str()) < 0 ||
        sd_bus_message_open_container(m, 'a', "(us)") < 0)
      return false;
    for (const auto& g : f.globs)
      if (sd_bus_message_append(m, "(us)", 0u, g.c_str()) < 0) return false;
    return sd_bus_message_close_container(m) >= 0 && sd_bus_message_close_container(m) >= 0;
  }

  // Runs `add`, an sd-bus call that hands out a new slot through its out
  // pointer, and gives that slot to `owner` (whose previous slot goes first).
  template <class Add>
  static int add_slot(dbus::Slot& owner, Add&& add) {
    owner.reset();
    sd_bus_slot* raw = nullptr;
    const int r = std::forward<Add>(add)(&raw);
    owner.reset(raw);  // still null when the call failed
    return r;
  }

  static int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Exchange*>(userdata);
    if (self->answer_) return 0;
    if (sd_bus_message_is_method_error(m, nullptr)) {
      const sd_bus_error* e = sd_bus_message_get_error(m);
      const bool unavailable = e && e->name && means_unavailable(e->name);
      self->answer_ = Answer{unavailable ? Outcome::Unavailable : Outcome::Failed, {}, {}};
      return 0;
    }
    const char* handle = nullptr;
    const char* sender = sd_bus_message_get_sender(m);
    if (sd_bus_message_read(m, "o", &handle) < 0 || !handle || !sender) {
      self->answer_ = Answer{Outcome::Failed, {}, {}};
      return 0;
    }
    self->portal_owner_ = sender;
    // Portals before version 0.9 chose the request path themselves.
    if (self->request_path_ != handle &&
        add_slot(self->legacy_response_slot_, [&](sd_bus_slot** out) {
          return sd_bus_match_signal_async(self->bus_.get(), out, nullptr, handle, kRequest,
                                           "Response", &Exchange::on_response, nullptr, self);
        }) < 0)
      self->answer_ = Answer{Outcome::Failed, {}, {}};
    return 0;
  }

  static int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Exchange*>(userdata);
    // Only the portal that took our call answers it (its reply comes first).
    const char* sender = sd_bus_message_get_sender(m);
    if (self->answer_ || self->portal_owner_.empty() || !sender || self->portal_owner_ != sender)
      return 0;
    self->answer_ = read_response(m);
    return 0;
  }

  static Answer read_response(sd_bus_message* m) {
    std::uint32_t code = 2;
    if (sd_bus_message_read(m, "u", &code) < 0) return {Outcome::Failed, {}, {}};
    if (code != 0) return {Outcome::Cancelled, {}, {}};  // 1 cancelled, 2 dismissed
    std::optional<std::string> uri;
    std::optional<std::string> filter;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return {Outcome::Failed, {}, {}};
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) return {Outcome::Failed, {}, {}};
      if (std::string_view(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
        if (sd_bus_message_enter_container(m, 'a', "s") < 0) return {Outcome::Failed, {}, {}};
        const char* each = nullptr;
        while (sd_bus_message_read(m, "s", &each) > 0)
          if (!uri && each) uri = each;  // one path was asked for; the first counts
        if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
          return {Outcome::Failed, {}, {}};
      } else if (std::string_view(key) == "current_filter" &&
                 sd_bus_message_enter_container(m, 'v', "(sa(us))") > 0) {
        // Only the name matters: it tells which of our filters was chosen.
        const char* name = nullptr;
        if (sd_bus_message_enter_container(m, 'r', "sa(us)") < 0 ||
            sd_bus_message_read(m, "s", &name) < 0 || sd_bus_message_skip(m, "a(us)") < 0 ||
            sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
          return {Outcome::Failed, {}, {}};
        if (name) filter = name;
      } else if (sd_bus_message_skip(m, "v") < 0) {
        return {Outcome::Failed, {}, {}};
      }
      if (sd_bus_message_exit_container(m) < 0) return {Outcome::Failed, {}, {}};
    }
    if (!uri) return {Outcome::Failed, {}, {}};
    auto path = path_from_file_uri(*uri);
    if (!path) return {Outcome::Failed, {}, {}};
    return {Outcome::Chosen, std::move(*path), std::move(filter)};
  }

  static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Exchange*>(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (self->answer_ || sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::string_view(name) != kBusName) return 0;
    // Gone, or replaced by a new instance that knows nothing of our request:
    // no Response will ever come.
    if (!new_owner || !*new_owner ||
        (!self->portal_owner_.empty() && self->portal_owner_ != new_owner))
      self->answer_ = Answer{Outcome::Failed, {}, {}};
    return 0;
  }

  FileChooserRequest request_;
  dbus::Bus bus_;
  // Declared after the bus: slots are released first.
  dbus::Slot response_slot_;
  dbus::Slot legacy_response_slot_;
  dbus::Slot owner_slot_;
  dbus::Slot call_slot_;
  std::string request_path_;
  std::string portal_owner_;
  bool sent_ = false;
  std::optional<Answer> answer_;
};

}  // namespace

std::string request_object_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kObjectPath) + "/request/" + sender + "/" + std::string(token);
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !ascii_iequals(uri.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !ascii_iequals(host, "localhost")) return std::nullopt;
  rest = rest.substr(slash);
  // A query or fragment is no part of a file's path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]);
    const int lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') return std::nullopt;  // no path can hold it
    path += byte;
    i += 2;
  }
  return path;
}

asio::awaitable<Answer> ask_async(FileChooserRequest request) {
  Exchange exchange(std::move(request));
  if (!exchange.bus()) co_return exchange.answer();
  const std::function<bool(bool)> answered = [&exchange](bool failed) {
    if (failed) exchange.fail();
    return exchange.advance();
  };
  switch (co_await dbus::pump(exchange.bus(), answered)) {
    case dbus::PumpEnd::Done:
      co_return exchange.answer();
    case dbus::PumpEnd::NoDescriptor:
      co_return Answer{Outcome::Failed, {}, {}};
    case dbus::PumpEnd::Failed:
      break;
  }
  co_return Answer{};
}

}  // namespace selvaro::portal
