// What the monitor panel's buttons do; GUI thread only.
#pragma once

#include "monitor/monitor_loop.hpp"

namespace selvaro {

struct MonitorState;
class TaskContext;

// Appends a host built from the two inputs, empties them and saves the list.
// An IP input that is empty or white space only adds nothing and leaves both
// inputs as they are. False when nothing was added.
bool add_monitored_host(MonitorState& state);

// Fills the watch list from its file: name, address and hardware address of
// each host, states unknown. Called once, by the construction of GuiApp.
void load_watch_list(MonitorState& state);

// Writes the watch list's names and addresses to its file (after an add, and
// after the grid's delete); a failure shows
// as the store's problem line and leaves the list in memory as it is.
void save_watch_list(MonitorState& state);

// Sets the running flag; spawns a loop unless one is still finishing, which
// then carries on. True when a loop was spawned.
bool start_monitoring(MonitorState& state, TaskContext& ctx, MonitorSettings settings = {});

// Clears the running flag; the loop ends when it next looks at it.
void stop_monitoring(MonitorState& state);

}  // namespace selvaro
