// The host's name, looked up from its address before any probe (the rows
// show it from their first finding on).
#include <optional>
#include <string>

#include "net/reverse_lookup.hpp"
#include "scanner/host_probe.hpp"
#include "scanner/steps/host_step_rows.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> look_up_name(HostProbe& host) {
  const asio::ip::address address = host.address;
  const std::optional<std::string> name =
      co_await host.job->runtime().run_blocking([address] { return reverse_lookup(address); });
  host.hostname = name;
  host.name_lookup = NameLookup::On;
}

constexpr StepOption kReverseLookupOption{"Reverse DNS Lookup", "--no-rdns",
                                          "no reverse name lookups", 1};

}  // namespace

const HostStep& reverse_lookup_step() {
  static constexpr HostStep step{StepId::ReverseLookup, "Name des Hosts (Reverse DNS)",
                                 StepPhase::BeforePorts, &look_up_name, &kReverseLookupOption};
  return step;
}

}  // namespace selvaro
