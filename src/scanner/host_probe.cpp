#include "scanner/host_probe.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

HostProbe::HostProbe(const asio::ip::address& probed, std::shared_ptr<const HostJob> owner,
                     const asio::any_io_executor& executor)
    : address(probed),
      target(unmapped(probed)),
      job(std::move(owner)),
      // Mostly a lookup in memory: no trip to the blocking pool.
      place(job->interfaces.locate(target)),
      answers(std::make_shared<AnswerChannel>(executor, kScanHostAttempts + 1)),
      neighbour_read(place.neighbour_ifindex == 0) {}

std::optional<std::string> HostProbe::own_mac() const {
  if (place.own_mac == kNoMacAddress) return std::nullopt;
  return place.own_mac;
}

void HostProbe::read_neighbour() {
  if (neighbour_read) return;
  neighbour_read = true;
  if (const auto hardware = job->neighbours.resolved(target, place.neighbour_ifindex))
    place.own_mac = format_mac(*hardware);
}

ScanResult HostProbe::finding(std::uint16_t port, FindingKind kind, Millis latency,
                              std::vector<FindingAttribute> attributes) {
  read_neighbour();
  reported = true;
  return ScanResult{
      address_text(address), own_mac(), hostname, name_lookup, port, kind, latency, {},
      std::move(attributes)};
}

}  // namespace selvaro
