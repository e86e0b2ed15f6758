// The host's ports, probed side by side (up to kScanHostAttempts connection
// attempts waiting at once), reported in list order: the echo's answer first,
// then each open port as soon as everything before it is known.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "net/tcp_probe.hpp"
#include "scanner/host_probe.hpp"
#include "scanner/steps/host_step_rows.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kPortsBetweenYields = 64;

// Waits for one attempt that did not complete at once; its permit goes back
// before the answer is sent, so the host can start the next one with it.
asio::awaitable<void> await_attempt(TcpAttempt attempt, std::size_t index,
                                    std::shared_ptr<AnswerChannel> answers,
                                    FifoSemaphore::Permit permit) {
  std::optional<Millis> latency;
  bool heard = false;
  try {
    latency = whole_millis(co_await finish_tcp_connect(attempt, kScanConnectDeadline));
    // A closed port ends the wait before the deadline only with the host's
    // refusal (on a link, the kernel's own "unreachable" takes seconds of
    // address resolution): the host is there.
    heard = latency.has_value() ||
            std::chrono::steady_clock::now() - attempt.start < kScanConnectDeadline;
  } catch (...) {
    latency.reset();  // a failed attempt counts as no answer
  }
  permit.release();
  answers->try_send(asio::error_code{}, index, latency, heard);
}

asio::awaitable<void> probe_ports(HostProbe& host) {
  host.note_first_probe();
  const auto executor = co_await asio::this_coro::executor;
  const std::shared_ptr<const HostJob>& job = host.job;
  const std::vector<std::uint16_t>& ports = job->ports;
  // Per port: unknown yet, or its latency (null: not open).
  std::vector<std::optional<std::optional<Millis>>> outcomes(ports.size());
  std::size_t next_start = 0, next_report = 0, in_flight = 0, since_yield = 0;
  bool& stopped = host.stopped;
  FifoSemaphore::Permit waited;  // taken in line when none was free
  DescriptorWait descriptor_wait;
  for (;;) {
    // Ports whose answer is at hand complete without suspending; every so
    // often the task steps aside so that other tasks, a cancel and a
    // shut-down are not kept waiting behind a long port list.
    while (!stopped && next_start < ports.size() && in_flight < kScanHostAttempts) {
      if (job->cancelled() || job->runtime().stopping()) {
        stopped = true;
        break;
      }
      if (++since_yield == kPortsBetweenYields) {
        since_yield = 0;
        co_await asio::post(executor, asio::use_awaitable);
      }
      FifoSemaphore::Permit attempt_permit = std::exchange(waited, FifoSemaphore::Permit{});
      if (!attempt_permit.held()) attempt_permit = job->attempts->try_acquire();
      if (!attempt_permit.held()) {
        if (in_flight > 0) break;  // an answer of ours frees one
        // Other hosts hold them all: wait in line, then look again above
        // (a cancel may have come meanwhile).
        waited = co_await job->attempts->acquire();
        continue;
      }
      TcpAttempt attempt = begin_tcp_connect(host.address, ports[next_start]);
      if (attempt.no_descriptor) {
        // The port is tried again, with the permit kept: once an answer of
        // ours closes its socket, or after a pause.
        waited = std::move(attempt_permit);
        if (!descriptor_wait.patient()) {
          job->out_of_descriptors.store(true);
          stopped = true;
          break;
        }
        if (in_flight > 0) break;
        co_await pause_for(kDescriptorRetryPause);
        continue;
      }
      descriptor_wait.reset();
      if (attempt.pending()) {
        asio::co_spawn(
            executor,
            await_attempt(std::move(attempt), next_start, host.answers, std::move(attempt_permit)),
            asio::detached);
        ++in_flight;
      } else {
        outcomes[next_start] = whole_millis(*attempt.answer);
      }
      ++next_start;
    }
    if (stopped) break;  // a cancelled run reports nothing more
    if (host.echo_known) {
      for (; next_report < next_start && outcomes[next_report]; ++next_report) {
        if (const auto& latency = *outcomes[next_report]) {
          const std::uint16_t port = ports[next_report];
          if (const auto row = job->append(host.finding(port, FindingKind::OpenPort, *latency)))
            host.open_rows.push_back({port, *row});
        }
      }
      if (next_report == ports.size()) break;
    }
    if (in_flight == 0 && host.echo_known) continue;  // room to start more
    const auto [index, latency, heard] = co_await host.answers->async_receive(asio::use_awaitable);
    host.heard_from = host.heard_from || heard;
    if (index == kEchoAnswer) {
      host.echo_known = true;
      if (latency) job->append(host.finding(0, FindingKind::Echo, *latency));
    } else {
      outcomes[index] = latency;
      --in_flight;
    }
  }
}

}  // namespace

const HostStep& ports_step() {
  static constexpr HostStep step{StepId::Ports, "TCP-Ports", StepPhase::PerOpenPort, &probe_ports};
  return step;
}

}  // namespace selvaro
