// What the monitor panel's buttons do; GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "monitor/monitor_loop.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {

struct MonitorState;
class TaskContext;

// Appends a host built from the inputs (a check field out of range, such as a port outside
// 1–65535, adds nothing), empties them and
// saves the list (on `ctx`'s runtime). An address's hardware address is looked up by a task on
// `ctx`'s runtime (netlink, never on the window's thread) and set when it comes; an on-link
// host's only from a neighbour entry the kernel confirmed recently. An IP input that is empty or
// white space only adds nothing and leaves both inputs as they are; an address with blanks around
// it is added without them. False when nothing was added.
bool add_monitored_host(MonitorState& state, TaskContext& ctx);

// Appends a host chosen elsewhere (a scan finding) as it is given and saves
// the list, as after an add by hand; the inputs stay as they are.
// Its identity is given here; the one `host` has is not used.
void add_watched_host(MonitorState& state, WatchTarget host, TaskContext& ctx);

// Some entry of the watch list has this address text.
bool is_watched(const MonitorState& state, std::string_view ip);

// Fills the watch list from its file: name, address, hardware address and
// port of each host, states unknown, with the figures and outages the
// journal kept for it; the retries from the file. Outages the last run left
// open are closed as unknown. Called once, by the construction of GuiApp.
void load_watch_list(MonitorState& state);

// Writes the watch list's names and addresses to its file (after an add, and
// after the grid's delete) on the runtime's blocking pool and returns at
// once; a failure shows as the problem line and leaves the list in memory as
// it is.
void save_watch_list(MonitorState& state, TaskContext& ctx);

// Sets the list's retries (1 to 100) and saves the list when they changed.
void set_retries(MonitorState& state, TaskContext& ctx, int retries);

// The line of problems with the watch list's file and the journal; empty when none.
std::string monitor_problem(const MonitorState& state);

// Sets the running flag; spawns a loop unless one is still finishing, which
// then carries on. True when a loop was spawned.
bool start_monitoring(MonitorState& state, TaskContext& ctx, MonitorSettings settings = {});

// Saves the list when the loop learned a host's hardware address; called
// every frame, whichever tab shows.
void save_learned_addresses(MonitorState& state, TaskContext& ctx);

// Sends the Wake-on-LAN packet for `host` (one interface list read and one
// datagram) on `ctx`'s blocking pool and returns at once; what happened
// becomes the tab's notice at the first frame after (a repaint is asked for).
void wake_watched_host(MonitorState& state, WatchTarget host, TaskContext& ctx);

// Moves the outcome of a "Wecken" that arrived since the last frame into the
// tab's notice; called by the panel each frame.
void take_wake_notice(MonitorState& state);

// The program's end, called once by whoever ends it before the state goes:
// writes the counted figures (when any host was checked; a loop that the
// shut-down drops never reaches its own end, which keeps them) and the watch
// list still waiting to be saved.
void save_monitor_on_exit(MonitorState& state);

// Clears the running flag; the loop ends when it next looks at it.
void stop_monitoring(MonitorState& state);

}  // namespace selvaro
