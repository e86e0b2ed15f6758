// Whether a scan request can run at all, for front ends that must say so
// before they start one.
#pragma once

#include <optional>
#include <string>

#include "net/targets.hpp"
#include "scanner/scan_run.hpp"

namespace selvaro {

// Why `request` has nothing to probe, in German, or null when it has:
// a target that expands to no address, or a port text that holds no valid
// port while it is not empty or ICMP is off. `targets` is the target's
// expansion (expand_target), passed in so that a name is looked up once.
std::optional<std::string> scan_request_problem(const ScanRequest& request,
                                                const TargetExpansion& targets);
// The port half of it alone, for a target whose addresses the run finds.
std::optional<std::string> ports_problem(const ScanRequest& request);

}  // namespace selvaro
