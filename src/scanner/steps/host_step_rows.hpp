// The rows of host_steps(), one file each under steps/.
#pragma once

#include "scanner/host_step.hpp"

namespace selvaro {

const HostStep& reverse_lookup_step();
const HostStep& echo_step();
const HostStep& ports_step();
const HostStep& neighbour_fallback_step();
const HostStep& device_names_step();
const HostStep& services_step();

}  // namespace selvaro
