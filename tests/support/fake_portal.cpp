#include "support/fake_portal.hpp"

namespace selvaro::testing {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";

// The portal's own rule, written out independently of the client's code.
std::string request_path(std::string sender, const std::string& token) {
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

bool read_options(sd_bus_message* m, PortalCall& call) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return false;
    const std::string k = key;
    const char* s = nullptr;
    if (k == "handle_token" && sd_bus_message_read(m, "v", "s", &s) >= 0) {
      call.handle_token = s;
    } else if (k == "current_name" && sd_bus_message_read(m, "v", "s", &s) >= 0) {
      call.current_name = s;
    } else if (k == "directory") {
      int b = 0;
      if (sd_bus_message_read(m, "v", "b", &b) < 0) return false;
      call.directory = b != 0;
    } else if (k == "current_filter") {
      const char* name = nullptr;
      if (sd_bus_message_enter_container(m, 'v', "(sa(us))") < 0 ||
          sd_bus_message_enter_container(m, 'r', "sa(us)") < 0 ||
          sd_bus_message_read(m, "s", &name) < 0 ||
          sd_bus_message_enter_container(m, 'a', "(us)") < 0)
        return false;
      call.current_filter.emplace(name, std::vector<std::pair<std::uint32_t, std::string>>{});
      std::uint32_t kind = 0;
      const char* pattern = nullptr;
      while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0)
        call.current_filter->second.emplace_back(kind, pattern);
      for (int i = 0; i < 3; ++i)
        if (sd_bus_message_exit_container(m) < 0) return false;
    } else if (k == "filters") {
      if (sd_bus_message_enter_container(m, 'v', "a(sa(us))") < 0 ||
          sd_bus_message_enter_container(m, 'a', "(sa(us))") < 0)
        return false;
      while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return false;
        call.filters.push_back({name, {}});
        if (sd_bus_message_enter_container(m, 'a', "(us)") < 0) return false;
        std::uint32_t kind = 0;
        const char* pattern = nullptr;
        while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0)
          call.filters.back().second.emplace_back(kind, pattern);
        if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
          return false;
      }
      if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
        return false;
    } else {
      if (k == "current_folder") call.has_current_folder = true;
      if (sd_bus_message_skip(m, "v") < 0) return false;
    }
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

FakePortal::FakePortal(PortalBehaviour behaviour, std::string uri)
    : behaviour_(behaviour), uri_(std::move(uri)) {
  if (sd_bus_open_user(&bus_) < 0) return;
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  if (sd_bus_add_object_vtable(bus_, &object_, "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.FileChooser", kVtable, this) < 0)
    return;
  if (sd_bus_request_name(bus_, kName, 0) < 0) return;
  ok_ = true;
  thread_ = std::thread([this] { loop(); });
}

FakePortal::~FakePortal() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  sd_bus_slot_unref(object_);
  sd_bus_flush_close_unref(bus_);
}

void FakePortal::select_filter(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  selected_filter_ = std::move(name);
}

void FakePortal::set(PortalBehaviour behaviour, std::string uri) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
  uri_ = std::move(uri);
}

void FakePortal::answer_held(PortalBehaviour behaviour, std::string uri) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
  uri_ = std::move(uri);
  release_held_ = true;  // sent by the loop thread, which owns the connection
}

std::vector<PortalCall> FakePortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool FakePortal::wait_for_calls(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
}

int FakePortal::on_call(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return static_cast<FakePortal*>(userdata)->handle(m);
}

int FakePortal::handle(sd_bus_message* m) {
  PortalCall call;
  call.method = sd_bus_message_get_member(m);
  call.sender = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "";
  const char *parent = nullptr, *title = nullptr;
  if (sd_bus_message_read(m, "ss", &parent, &title) < 0 || !read_options(m, call)) {
    sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.InvalidArgs", "bad arguments");
    return 1;
  }
  call.parent_window = parent;
  call.title = title;
  call.reply_handle = request_path(call.sender, call.handle_token);

  // Recorded before answering, so that a caller holding the answer also
  // sees the call.
  PortalBehaviour behaviour;
  std::string uri;
  const std::string handle = call.reply_handle;
  const std::string sender = call.sender;
  // The filter named in the answer, with the patterns the call gave it.
  std::optional<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>>
      answered_filter;
  {
    std::lock_guard lock(mutex_);
    behaviour = behaviour_;
    uri = uri_;
    if (!selected_filter_) {
      answered_filter = call.current_filter;
      if (!answered_filter && !call.filters.empty()) answered_filter = call.filters.front();
    } else if (!selected_filter_->empty()) {
      answered_filter.emplace(*selected_filter_,
                              std::vector<std::pair<std::uint32_t, std::string>>{});
      for (const auto& f : call.filters)
        if (f.first == *selected_filter_) answered_filter->second = f.second;
    }
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
  sd_bus_reply_method_return(m, "o", handle.c_str());

  if (behaviour == PortalBehaviour::NoAnswerThenVanish) {
    vanish_ = true;
  } else if (behaviour == PortalBehaviour::Hold) {
    std::lock_guard lock(mutex_);
    held_.push_back({handle, sender, std::move(answered_filter)});
  } else {
    respond({handle, sender, std::move(answered_filter)}, behaviour, uri);
  }
  return 1;
}

void FakePortal::respond(const HeldCall& call, PortalBehaviour behaviour, const std::string& uri) {
  const auto& handle = call.handle;
  const auto& sender = call.sender;
  const auto& answered_filter = call.filter;
  {
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus_, &signal, handle.c_str(), "org.freedesktop.portal.Request",
                                  "Response") >= 0) {
      // Sent to the caller only, as real portals do.
      sd_bus_message_set_destination(signal, sender.c_str());
      const std::uint32_t code = behaviour == PortalBehaviour::Choose   ? 0
                                 : behaviour == PortalBehaviour::Cancel ? 1
                                                                        : 2;
      sd_bus_message_append(signal, "u", code);
      sd_bus_message_open_container(signal, 'a', "{sv}");
      if (code == 0) {
        if (answered_filter) {
          sd_bus_message_open_container(signal, 'e', "sv");
          sd_bus_message_append(signal, "s", "current_filter");
          sd_bus_message_open_container(signal, 'v', "(sa(us))");
          sd_bus_message_open_container(signal, 'r', "sa(us)");
          sd_bus_message_append(signal, "s", answered_filter->first.c_str());
          sd_bus_message_open_container(signal, 'a', "(us)");
          for (const auto& [kind, pattern] : answered_filter->second)
            sd_bus_message_append(signal, "(us)", kind, pattern.c_str());
          for (int i = 0; i < 4; ++i) sd_bus_message_close_container(signal);
        }
        sd_bus_message_append(signal, "{sv}", "uris", "as", 1, uri.c_str());
      }
      sd_bus_message_close_container(signal);
      sd_bus_send(bus_, signal, nullptr);
      sd_bus_message_unref(signal);
    }
  }
}

void FakePortal::loop() {
  while (!stop_) {
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    std::vector<HeldCall> release;
    PortalBehaviour behaviour = PortalBehaviour::Hold;
    std::string uri;
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(release_held_, false)) {
        release = std::exchange(held_, {});
        behaviour = behaviour_;
        uri = uri_;
      }
    }
    for (const auto& call : release) respond(call, behaviour, uri);
    if (vanish_) {
      vanish_ = false;
      sd_bus_flush(bus_);
      sd_bus_release_name(bus_, kName);
      continue;
    }
    if (r > 0) continue;
    sd_bus_wait(bus_, 20'000);
  }
}

}  // namespace selvaro::testing
