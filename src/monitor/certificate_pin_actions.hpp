// The add row's "Fingerabdruck übernehmen": the server's certificate is
// read once, and its fingerprint shown in the pin field for the user to
// compare before the host is added. GUI thread only.
#pragma once

#include "monitor/monitor_settings.hpp"

namespace selvaro {

struct MonitorState;
class TaskContext;

// Reads the certificate of the add row's https URL on `ctx`'s runtime and
// returns at once; a URL that is not https only gets a note.
void read_certificate_pin(MonitorState& state, TaskContext& ctx, MonitorSettings settings = {});

// Moves a reading that arrived since the last frame into the add row: the
// fingerprint into the pin field and a note beside it, when the URL is
// still the one read. Called by the panel each frame.
void take_certificate_pin(MonitorState& state);

}  // namespace selvaro
