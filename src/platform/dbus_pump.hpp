// Drives a bus connection's messages until its caller has what it waits for:
// one way of processing, two ways of waiting (blocking on a worker thread
// with a deadline, or awaited on an Asio executor without holding a thread).
#pragma once

#include <systemd/sd-bus.h>

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

namespace selvaro::dbus {

// Processes messages until `done()` holds, waiting at most until `deadline`.
// False when the deadline passed or the connection failed first.
bool pump_until(sd_bus* bus, std::chrono::steady_clock::time_point deadline,
                const std::function<bool()>& done);

enum class PumpEnd { Done, NoDescriptor, Failed };

// Processes messages until `done(failed)` returns true, waiting on the
// connection's descriptor (a duplicate: the connection keeps its own) and
// its timeouts. `failed` tells `done` that processing failed; it decides
// whether that ends the wait. Pass a named function object: GCC 12 destroys
// a temporary inside a co_await operand twice.
asio::awaitable<PumpEnd> pump(sd_bus* bus, const std::function<bool(bool failed)>& done);

}  // namespace selvaro::dbus
