// One ICMP echo per host, sent before the ports and awaited beside them: its
// answer is the host's first finding.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <memory>

#include "net/icmp.hpp"
#include "scanner/host_probe.hpp"
#include "scanner/steps/host_step_rows.hpp"

namespace selvaro {
namespace {

// Sends the echo and hands its answer (or none) to the host's channel, where
// the ports step reads it.
asio::awaitable<void> await_echo(asio::ip::address address, std::shared_ptr<const HostJob> job,
                                 std::shared_ptr<AnswerChannel> answers) {
  std::optional<Millis> answer;
  try {
    DescriptorWait wait;
    for (;;) {
      const ProbeResult probe = co_await job->runtime().run_blocking(
          [address] { return ping_icmp_elapsed(address, kScanIcmpTimeoutMs); });
      if (!probe.no_descriptor) {
        answer = whole_millis(probe.answer);
        break;
      }
      if (job->cancelled()) break;
      if (!wait.patient()) {
        job->out_of_descriptors.store(true);
        break;
      }
      co_await pause_for(kDescriptorRetryPause);
    }
  } catch (...) {
    answer.reset();  // a failed probe counts as no answer
  }
  answers->try_send(asio::error_code{}, kEchoAnswer, answer, answer.has_value());
}

asio::awaitable<void> send_echo(HostProbe& host) {
  host.note_first_probe();
  host.echo_known = false;
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, await_echo(host.address, host.job, host.answers), asio::detached);
}

constexpr StepOption kEchoOption{"ICMP Ping (nur Linux)", "--no-icmp", "no ICMP echo probes", 0};

}  // namespace

const HostStep& echo_step() {
  static constexpr HostStep step{StepId::Echo, "ICMP-Echo", StepPhase::BeforePorts, &send_echo,
                                 &kEchoOption};
  return step;
}

}  // namespace selvaro
