#include "scanner/scan_request_check.hpp"

#include <string_view>

#include "net/ports.hpp"

namespace selvaro {
namespace {

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> scan_request_problem(const ScanRequest& request,
                                                const TargetExpansion& targets) {
  if (targets.list.empty()) {
    return targets.problem.empty() ? "Kein gültiges Ziel: \"" + request.target + "\""
                                   : targets.problem;
  }
  return ports_problem(request);
}

std::optional<std::string> ports_problem(const ScanRequest& request) {
  const bool no_ports = parse_ports(request.ports).empty();
  // An empty port text with ICMP on is a plain ping sweep.
  if (no_ports && (!blank(request.ports) || !request.steps.contains(StepId::Echo))) {
    return "Keine gültigen Ports: \"" + request.ports + "\"";
  }
  return std::nullopt;
}

}  // namespace selvaro
