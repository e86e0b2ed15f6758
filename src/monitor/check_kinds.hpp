// The kinds of check a watched host can have, one row each: what the list's
// file keeps of it and how it is run. The add row's fields for each kind are
// drawn by the panel (check_kind_fields()), keyed by the same id.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitor/check_spec.hpp"
#include "monitor/monitor_settings.hpp"
#include "net/echo_round.hpp"

namespace selvaro {

class Runtime;
struct WatchTarget;

struct CheckKind {
  std::string_view id;     // kept in the list's file; never changes
  std::string_view label;  // the add row's choice
  // Writes the kind's fields into a host's entry of the list's file (after
  // "mac", before "id").
  void (*to_json)(const CheckSpec& check_spec, nlohmann::ordered_json& entry);
  // Reads them back into `check_spec`, whose kind is already set; a missing field
  // takes its default. False when a field is there but unusable: the entry
  // counts as incomplete.
  bool (*from_json)(const nlohmann::ordered_json& entry, CheckSpec& check_spec);
  // One check of `ip`. Never sends anything when `ip` is no address.
  asio::awaitable<CheckResult> (*run)(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                      MonitorSettings settings);
  // The row's address from the kind's fields (a URL's host), null when the
  // fields are unusable; a null function: the add row's address field is it.
  std::optional<std::string> (*address)(const CheckSpec& check_spec);
  // A kind that begins with echoes (ping/port): the rest of its check, once
  // the cycle's echo round found `echoes` for the address. The loop sends
  // the echoes of all such hosts together; null: `run` does it all.
  asio::awaitable<CheckResult> (*after_echoes)(std::string ip, CheckSpec check_spec,
                                               EchoSeries echoes, Runtime& runtime,
                                               MonitorSettings settings) = nullptr;
};

// Every kind, the default one (kDefaultCheckKind) first.
std::span<const CheckKind> check_kinds();

// The row of `id`; null when no kind has it.
const CheckKind* find_check_kind(std::string_view id);

// What an alert names the host by: the URL of a kind whose fields name the
// host, else the address.
const std::string& alert_address(const WatchTarget& host);

// Runs `check_spec`'s kind on `ip`; an unknown kind finds nothing and sends nothing.
asio::awaitable<CheckResult> run_check(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                       MonitorSettings settings);

}  // namespace selvaro
