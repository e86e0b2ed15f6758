#include "monitor/certificate_pin_actions.hpp"

#include <memory>
#include <utility>

#include "core/task_context.hpp"
#include "monitor/checks/web.hpp"
#include "monitor/monitor_state.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> read_pin_of(Shared<std::optional<CertificateReading>> arrived,
                                  std::string url, MonitorSettings settings,
                                  std::shared_ptr<TaskContext> ctx) {
  CertificateReading reading =
      co_await read_web_certificate(std::move(url), ctx->runtime(), std::move(settings));
  arrived->set(std::move(reading));
  ctx->request_repaint();
}

}  // namespace

void read_certificate_pin(MonitorState& state, TaskContext& ctx, MonitorSettings settings) {
  CheckInput& input = state.check;
  if (!web_url_host(input.target) || web_url_scheme(input.target) != "https") {
    input.pin_note = "Nur eine https-URL hat ein Zertifikat";
    return;
  }
  input.pin_note = "Zertifikat wird gelesen …";
  ctx.spawn(read_pin_of(state.pin_read, input.target, std::move(settings), ctx.handle()));
}

void take_certificate_pin(MonitorState& state) {
  auto reading = state.pin_read->with(
      [](std::optional<CertificateReading>& r) { return std::exchange(r, std::nullopt); });
  CheckInput& input = state.check;
  // A reading for a URL typed over meanwhile says nothing about this one.
  if (!reading || reading->url != input.target) return;
  if (reading->leaf) {
    input.pin_sha256 = reading->leaf->sha256;
    input.pin_note =
        "Vom Server gelesen: vor dem Hinzufügen mit dem eigenen Zertifikat vergleichen";
    return;
  }
  const std::string why = reason_text(reading->reason);
  input.pin_note = "Kein Zertifikat gelesen";
  if (!why.empty()) {
    input.pin_note += " (";
    input.pin_note += why;
    input.pin_note += ")";
  }
}

}  // namespace selvaro
