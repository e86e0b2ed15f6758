// The scanner tab end to end: layout, start, cancel, options and export, with
// scans of loopback targets only.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "harness/app_fixture.hpp"
#include "net/icmp.hpp"
#include "scanner/export_dialog.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/json_export.hpp"
#include "scanner/scanner_settings_store.hpp"
#include "support/dbus_session.hpp"
#include "support/fake_portal.hpp"
#include "support/netns.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

constexpr const char* kStart = "▶️ Scan Starten";
constexpr const char* kCancel = "⏹️ Abbrechen";
constexpr const char* kExport = "💾 Export via FileDialog";
constexpr const char* kIcmp = "ICMP Ping (nur Linux)";
constexpr const char* kRdns = "Reverse DNS Lookup";
constexpr const char* kOwnNetwork = "🏠 Eigenes Netz";

// Aims the scanner at a loopback target before anything is started.
void aim(AppFixture& f, std::string target, std::string ports, bool icmp = false) {
  f.scanner().target = std::move(target);
  f.scanner().ports = std::move(ports);
  f.scanner().steps = icmp ? StepSet{StepId::Echo} : StepSet{};
}

// Runs frames until the run has ended (or the limit passed).
bool run_to_end(AppFixture& f, std::chrono::milliseconds limit = 20s) {
  const bool ended = testing::wait_until([&] { return !f.scanner().run.running(); }, limit,
                                         [&] { f.gui.frame(); });
  f.gui.frames(3);
  return ended;
}

// Waits until a cancelled run has wound down: no repaint request (each
// finding and the run's end make one) for 700 ms. These tests are about the
// tab, not about a run dropped half-way by the runtime's shut-down.
void wind_down(AppFixture& f) {
  auto last = f.ctx->repaint_requests();
  auto quiet_since = std::chrono::steady_clock::now();
  testing::wait_until(
      [&] {
        const auto now = f.ctx->repaint_requests();
        if (now != last) {
          last = now;
          quiet_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quiet_since > 700ms;
      },
      20s,
      [&] {
        f.gui.frame();
        std::this_thread::sleep_for(10ms);
      });
}

std::size_t count_status(const std::vector<ScanResult>& list, const std::string& status) {
  std::size_t n = 0;
  for (const auto& r : list) n += finding_text(r.kind) == status;
  return n;
}

TEST(ScannerPanel, LayoutFollowsTheState) {
  AppFixture f;
  f.gui.frames(3);
  const auto title = f.gui.find_text("Subnetz, IP-Range & Port Scanner");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->kind, ui::TextKind::Strong);

  const char* const labels[] = {
      "Ziel (z. B. 192.168.1.0/24, 192.168.1.1-50):", "Ports (kommagetrennt):", "Optionen:"};
  const char* const inputs[] = {"##scan_target", "##scan_ports", kIcmp};
  float label_right = 0.0f;
  for (const char* l : labels) {
    const auto t = f.gui.find_text(l);
    ASSERT_TRUE(t) << l;
    EXPECT_EQ(t->kind, ui::TextKind::Plain);
    EXPECT_GT(t->rect.Min.y, title->rect.Max.y);
    label_right = std::max(label_right, t->rect.Max.x);
  }
  float last_y = title->rect.Max.y;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto item = f.gui.find(inputs[i]);
    ASSERT_TRUE(item) << inputs[i];
    // Second column, 10 points after the widest label; rows 6 points apart.
    EXPECT_NEAR(item->rect.Min.x - label_right, 10.0f, 1.0f) << inputs[i];
    EXPECT_NEAR(item->rect.GetCenter().y, f.gui.find_text(labels[i])->rect.GetCenter().y, 1.0f);
    if (i > 0) {
      EXPECT_NEAR(item->rect.Min.y - last_y, 6.0f, 0.5f) << inputs[i];
    }
    last_y = item->rect.Max.y;
  }
  const auto icmp = f.gui.find(kIcmp);
  const auto rdns = f.gui.find(kRdns);
  ASSERT_TRUE(rdns);
  EXPECT_EQ(rdns->rect.Min.y, icmp->rect.Min.y);
  EXPECT_GT(rdns->rect.Min.x, icmp->rect.Max.x);

  // Action row: one of start/cancel, then always export.
  struct Case {
    bool scanning;
    const char* shown;
    const char* hidden;
  };
  std::optional<RunGuard::Run> run;  // held by the test, not by a scan task
  for (const Case c :
       {Case{false, kStart, kCancel}, Case{true, kCancel, kStart}, Case{false, kStart, kCancel}}) {
    if (c.scanning) {
      run.emplace(std::move(*f.scanner().run.start(f.ctx->handle())));
    } else {
      run.reset();
    }
    f.gui.frames(2);
    const auto first = f.gui.find(c.shown);
    const auto exp = f.gui.find(kExport);
    ASSERT_TRUE(first) << c.shown;
    ASSERT_TRUE(exp);
    EXPECT_FALSE(f.gui.has_item(c.hidden));
    EXPECT_EQ(first->rect.Min.y, exp->rect.Min.y);
    EXPECT_GT(exp->rect.Min.x, first->rect.Max.x);
    EXPECT_GE(first->rect.Min.y - rdns->rect.Max.y, 10.0f);
    const auto header = f.gui.find_text("IP");
    ASSERT_TRUE(header);
    EXPECT_GE(header->rect.Min.y - first->rect.Max.y, 8.0f);
  }
}

TEST(ScannerPanel, FieldsAndOptionsAreBound) {
  AppFixture f;
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.type_into("##scan_target", "127.0.0.1-3"));
  ASSERT_TRUE(f.gui.type_into("##scan_ports", "1, 2"));
  ASSERT_TRUE(f.gui.click(kIcmp));
  ASSERT_TRUE(f.gui.click(kRdns));
  EXPECT_EQ(f.scanner().target, "127.0.0.1-3");
  EXPECT_EQ(f.scanner().ports, "1, 2");
  EXPECT_FALSE(f.scanner().steps.contains(StepId::Echo));
  EXPECT_FALSE(f.scanner().steps.contains(StepId::ReverseLookup));
  EXPECT_FALSE(f.scanner().run.running()) << "editing starts nothing";
}

// Each click on an option saves the tab's options; the next start of the
// program shows them as they were left.
TEST(ScannerPanel, OptionsAreSavedWhenClickedAndLoadedAtTheNextStart) {
  const auto file = scanner_settings_path_from_env();
  ASSERT_TRUE(file);
  ScannerSettings expected;
  {
    AppFixture f;
    f.gui.frames(3);
    EXPECT_FALSE(std::filesystem::exists(*file)) << "drawing saves nothing";
    // "IPv6-Nachbarn" ends past the harness's 1150 points: set, it is saved
    // with the next click.
    f.scanner().ipv6_neighbours = true;
    ASSERT_TRUE(f.gui.click(kIcmp));
    ASSERT_TRUE(f.gui.click("Dienste erkennen"));
    expected.steps.set(StepId::Echo, false);
    expected.steps.set(StepId::Services, true);
    expected.ipv6_neighbours = true;
    EXPECT_TRUE(testing::wait_until([&] { return ScannerSettingsStore(*file).load() == expected; },
                                    10s, [&] { f.gui.frame(); }))
        << testing::read_file(*file);
  }
  AppFixture next;
  EXPECT_EQ(next.scanner().steps, expected.steps);
  EXPECT_TRUE(next.scanner().ipv6_neighbours);
}

TEST(ScannerPanel, StartClearsOldFindingsAndALoopbackScanFillsTheTable) {
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  AppFixture f;
  aim(f, "127.0.0.1", std::to_string(listener.port()));
  f.scanner().results->set(
      {{"127.0.0.9", "x", "alter Fund", NameLookup::On, 22, FindingKind::OpenPort, 1},
       {"127.0.0.9", "x", "alter Fund", NameLookup::On, 80, FindingKind::OpenPort, 1}});
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.has_text("alter Fund"));

  ASSERT_TRUE(f.gui.click(kStart));
  for (const auto& r : f.scanner().results->copy()) EXPECT_NE(r.hostname, "alter Fund");
  ASSERT_TRUE(run_to_end(f));
  EXPECT_TRUE(f.gui.has_item(kStart));
  EXPECT_GE(f.ctx->repaint_requests(), 2u) << "the run asks for frames itself";

  const auto list = f.scanner().results->copy();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ip, "127.0.0.1");
  EXPECT_EQ(host_name_text(list[0]), "Deaktiviert");
  EXPECT_EQ(list[0].port, listener.port());
  EXPECT_EQ(finding_text(list[0].kind), "OFFEN");
  EXPECT_FALSE(f.gui.has_text("alter Fund"));
  EXPECT_TRUE(f.gui.has_text("127.0.0.1"));
  EXPECT_TRUE(f.gui.has_text(std::string(mac_text(list[0]))));
  EXPECT_TRUE(f.gui.has_text(std::to_string(listener.port())));
  EXPECT_TRUE(f.gui.has_text(std::to_string(list[0].latency_ms) + " ms"));
  const auto status = f.gui.find_text("OFFEN");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, ui::TextKind::Colored);
}

// A run that stops at its findings limit ends like a finished one, with a
// line that says why; the next start takes the line away.
TEST(ScannerPanel, FindingsLimitEndsTheRunWithALine) {
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  const std::string port = std::to_string(listener.port());
  const std::string line =
      "Höchstzahl von 5 Funden erreicht – der Scan wurde beendet, weitere Funde werden nicht "
      "erfasst.";
  AppFixture f;
  f.scanner().findings_limit = 5;
  aim(f, "127.0.0.1", port + "," + port + "," + port + "," + port + "," + port + "," + port);
  f.gui.frames(3);
  EXPECT_FALSE(f.gui.has_text(line));
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(run_to_end(f));
  EXPECT_TRUE(f.gui.has_item(kStart));
  EXPECT_EQ(f.scanner().results->copy().size(), 5u);
  const auto shown = f.gui.find_text(line);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->kind, ui::TextKind::Colored);

  aim(f, "127.0.0.1", port);
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(run_to_end(f));
  EXPECT_EQ(f.scanner().results->copy().size(), 1u);
  EXPECT_FALSE(f.gui.has_text(line)) << "a run below the limit shows no line";
}

TEST(ScannerPanel, CancelKeepsTheFindings) {
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  AppFixture f;
  // A long run over loopback addresses; only 127.0.0.1 listens.
  aim(f, "127.0.0.0/16", std::to_string(listener.port()));
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(testing::wait_until([&] { return f.gui.has_text("127.0.0.1"); }, 20s,
                                  [&] { f.gui.frame(); }));
  ASSERT_TRUE(f.scanner().run.running()) << "the run ended before it could be cancelled";
  f.gui.frame();  // a frame drawn with the flag as it is now
  ASSERT_TRUE(f.gui.click(kCancel));
  EXPECT_FALSE(f.scanner().run.running());
  f.gui.frame();
  EXPECT_TRUE(f.gui.has_item(kStart));
  wind_down(f);  // late findings of probes under way may still come
  f.gui.frames(3);
  const auto list = f.scanner().results->copy();
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0].ip, "127.0.0.1");
  EXPECT_TRUE(f.gui.has_text("127.0.0.1"));
  EXPECT_FALSE(f.scanner().run.running());
}

TEST(ScannerPanel, UntickingIcmpDuringARunAffectsOnlyTheNextRun) {
  if (!ping_icmp(asio::ip::make_address("127.0.0.1"), 300))
    GTEST_SKIP() << "no raw-socket privilege for ICMP";
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  AppFixture f;
  aim(f, "127.0.0.0/16", "", true);  // ICMP only, every loopback address answers
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(f.gui.click(kIcmp));
  EXPECT_FALSE(f.scanner().steps.contains(StepId::Echo));
  ASSERT_TRUE(f.scanner().run.running()) << "the run ended before the option changed";
  const std::size_t at_untick = count_status(f.scanner().results->copy(), "ICMP PONG");
  EXPECT_TRUE(testing::wait_until(
      [&] { return count_status(f.scanner().results->copy(), "ICMP PONG") >= at_untick + 50; }, 20s,
      [&] { f.gui.frame(); }))
      << "the running scan keeps its ICMP probes";
  f.gui.frame();  // a frame drawn with the flag as it is now
  ASSERT_TRUE(f.gui.click(kCancel));
  wind_down(f);

  f.scanner().target = "127.0.0.1";
  f.scanner().ports = std::to_string(listener.port());
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(run_to_end(f));
  const auto list = f.scanner().results->copy();
  ASSERT_EQ(list.size(), 1u) << "the next run probes without ICMP";
  EXPECT_EQ(finding_text(list[0].kind), "OFFEN");
  EXPECT_FALSE(f.gui.has_text("ICMP PONG"));
}

// The first drawn text for which `match` holds.
std::optional<testing::DrawnText> text_where(const AppFixture& f,
                                             const std::function<bool(const std::string&)>& match) {
  for (const auto& t : f.gui.texts())
    if (match(t.text)) return t;
  return std::nullopt;
}

TEST(ScannerPanel, ProgressRowShowsWhileARunLasts) {
  const auto closed = testing::listen_tcp_here("127.0.0.1").port();
  AppFixture f;
  aim(f, "127.0.0.0/16", std::to_string(closed));  // nothing listens: a long run without findings
  f.gui.frames(3);
  const auto is_overlay = [](const std::string& t) { return t.ends_with(" / 65536 Hosts"); };
  EXPECT_FALSE(text_where(f, [](const std::string& t) { return t.ends_with("Hosts"); }));
  ASSERT_TRUE(f.gui.click(kStart));
  // Frames drawn without any repaint request still show the count rising.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto t = text_where(f, is_overlay);
        return t && !t->text.starts_with("0 ");
      },
      20s, [&] { f.gui.frame(); }));
  ASSERT_TRUE(f.scanner().run.running());
  f.gui.frame();  // not the click's frame, which still drew the start button
  const auto overlay = text_where(f, is_overlay);
  ASSERT_TRUE(overlay);
  const auto clock =
      text_where(f, [](const std::string& t) { return t.starts_with("Laufzeit: 00:"); });
  ASSERT_TRUE(clock);
  const auto cancel = f.gui.find(kCancel);
  ASSERT_TRUE(cancel);
  EXPECT_GT(overlay->rect.Min.y, cancel->rect.Max.y) << "under the action row";
  EXPECT_LT(overlay->rect.Max.y, f.gui.find_text("IP")->rect.Min.y) << "above the table";
  EXPECT_GT(clock->rect.Min.x, overlay->rect.Max.x);
  EXPECT_TRUE(f.ctx->take_frame_request()) << "the clock asks for the next frame itself";

  f.gui.frame();  // a frame drawn with the flag as it is now
  ASSERT_TRUE(f.gui.click(kCancel));
  wind_down(f);
  f.gui.frames(2);
  EXPECT_FALSE(text_where(f, is_overlay));
  EXPECT_FALSE(text_where(f, [](const std::string& t) { return t.starts_with("Laufzeit"); }));
}

TEST(ScannerPanel, UnusableInputEndsTheRunWithoutFindings) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "22, 80, 443, 445, 8080"},
      {"127.0.0.1", "abc, 99999, -5, 0x50"},
      {"127.0.0.1", ""},
  };
  for (const auto& [target, ports] : cases) {
    AppFixture f;
    aim(f, target, ports);
    f.gui.frames(3);
    ASSERT_TRUE(f.gui.click(kStart));
    EXPECT_TRUE(run_to_end(f, 10s)) << "'" << target << "' / '" << ports << "'";
    EXPECT_TRUE(f.scanner().results->copy().empty());
    EXPECT_TRUE(f.gui.has_item(kStart));
  }
}

// One red line under the target, between its field and the ports field:
// the start's own check (no run, the last findings stay), or the run's
// lookup, whose end line it replaces.
TEST(ScannerPanel, AnUnusableTargetIsSaidInOneRedLineUnderIt) {
  const std::string too_large = "Kein gültiges Ziel: \"10.0.0.0/7\" — mehr als 16.777.216 Adressen";
  AppFixture f;
  f.scanner().results->set(
      {{"127.0.0.5", std::nullopt, std::nullopt, NameLookup::On, 22, FindingKind::OpenPort, 1}});
  aim(f, "10.0.0.0/7", "22");
  f.gui.frames(3);
  EXPECT_FALSE(f.gui.has_text(too_large));
  ASSERT_TRUE(f.gui.click(kStart));
  f.gui.frames(2);
  EXPECT_FALSE(f.scanner().run.running());
  EXPECT_TRUE(f.gui.has_text("127.0.0.5")) << "the last findings stay";
  const auto shown = f.gui.find_text(too_large);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->kind, ui::TextKind::Colored);
  const auto target = f.gui.find("##scan_target");
  const auto ports = f.gui.find("##scan_ports");
  ASSERT_TRUE(target && ports);
  EXPECT_GE(shown->rect.Min.y, target->rect.Max.y);
  EXPECT_LE(shown->rect.Max.y, ports->rect.Min.y);

  // The lookup's failure, from the run's end.
  ScanEnd end;
  end.target_problem =
      "Kein gültiges Ziel: \"gibt-es-nicht\" — weder Adresse, Netz, Bereich "
      "noch bekannter Name";
  f.scanner().target_problem.clear();
  f.scanner().report->with([&](ScanReport& r) { r.end = end; });
  f.gui.frames(2);
  EXPECT_FALSE(f.gui.has_text(too_large));
  EXPECT_TRUE(f.gui.has_text(end.target_problem));
  EXPECT_FALSE(text_where(f, [](const std::string& t) { return t.starts_with("Scan beendet"); }));
}

TEST(ScannerPanel, ExportTakesASnapshotAtTheClickAndEachClickOpensADialog) {
  testing::TempDir dir;
  testing::PrivateSessionBus bus;  // before the runtime's threads
  ASSERT_TRUE(bus.ok());
  const auto target = dir / "export.json";
  testing::FakePortal portal(testing::PortalBehaviour::Choose, testing::file_uri(target.string()));
  ASSERT_TRUE(portal.ok());
  AppFixture f;
  const std::vector<ScanResult> at_click = {
      {"127.0.0.1", std::nullopt, std::nullopt, NameLookup::On, 0, FindingKind::Echo, 0},
      {"::1", std::nullopt, std::nullopt, NameLookup::On, 8080, FindingKind::OpenPort, 4}};
  f.scanner().results->set(at_click);
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.click(kExport));
  // A finding arriving after the click is not part of this export.
  f.scanner().results->with([](std::vector<ScanResult>& v) {
    v.push_back(
        {"127.0.0.2", std::nullopt, std::nullopt, NameLookup::On, 22, FindingKind::OpenPort, 1});
  });
  ASSERT_TRUE(portal.wait_for_calls(1, 10s));
  ASSERT_TRUE(
      testing::wait_until([&] { return testing::read_file(target) == export_json(at_click); }, 10s,
                          [&] { f.gui.frame(); }));

  ASSERT_TRUE(f.gui.click(kExport));
  ASSERT_TRUE(f.gui.click(kExport));
  EXPECT_TRUE(portal.wait_for_calls(3, 10s)) << "two clicks, two dialogs";
  EXPECT_TRUE(testing::wait_until(
      [&] { return testing::read_file(target) == export_json(f.scanner().results->copy()); }, 10s,
      [&] { f.gui.frame(); }));
  EXPECT_EQ(f.scanner().results->copy().size(), 3u) << "the export changes no state";
}

TEST(ScannerPanel, AnExportThatCannotWriteItsFileSaysSoInOneRedLine) {
  testing::TempDir dir;
  testing::PrivateSessionBus bus;  // before the runtime's threads
  ASSERT_TRUE(bus.ok());
  const auto target = dir / "fehlt" / "export.json";
  testing::FakePortal portal(testing::PortalBehaviour::Choose, testing::file_uri(target.string()));
  ASSERT_TRUE(portal.ok());
  AppFixture f;
  f.scanner().results->set(
      {{"127.0.0.1", std::nullopt, std::nullopt, NameLookup::On, 22, FindingKind::OpenPort, 1}});
  f.gui.frames(3);
  const auto before = f.gui.text_strings();
  ASSERT_TRUE(f.gui.click(kExport));
  const std::string line = export_problem_text(
      target.string(), std::make_error_code(std::errc::no_such_file_or_directory));
  ASSERT_TRUE(
      testing::wait_until([&] { return f.gui.has_text(line); }, 10s, [&] { f.gui.frame(); }));
  const auto shown = f.gui.find_text(line);
  EXPECT_EQ(shown->kind, ui::TextKind::Colored);
  EXPECT_EQ(shown->color.x, 1.0f);
  EXPECT_EQ(shown->color.y, 0.0f);
  EXPECT_EQ(shown->color.z, 0.0f);
  EXPECT_LT(shown->rect.GetHeight(), 2.0f * ImGui::GetFontSize()) << "one line";
  EXPECT_GT(shown->rect.Min.y, f.gui.find(kExport)->rect.Max.y - 0.5f) << "below the export button";
  // The rest of the tab as before.
  auto after = f.gui.text_strings();
  after.erase(std::find(after.begin(), after.end(), line));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(std::filesystem::exists(dir / "fehlt"));
}

// The button beside the target fills in the network of the default route's
// interface, read in the peer namespace of a test network where the whole
// window runs; without a default route it is disabled and says why.
TEST(ScannerPanel, TheOwnNetworkButtonFillsInTheDefaultRoutesNetwork) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  ASSERT_EQ(net->exec_inside({"ip", "route", "add", "default", "via", net->host_v4()}), 0);
  ASSERT_TRUE(net->run_inside([&] {
    AppFixture f;
    f.scanner().own_network.max_age = 0ms;  // every frame reads the tables again
    f.gui.frames(3);
    const auto target = f.gui.find("##scan_target");
    auto button = f.gui.find(kOwnNetwork);
    ASSERT_TRUE(target && button);
    EXPECT_FALSE(button->disabled);
    EXPECT_NEAR(button->rect.GetCenter().y, target->rect.GetCenter().y, 1.0f);
    EXPECT_GT(button->rect.Min.x, target->rect.Max.x) << "beside the target";
    f.gui.hover(button->rect.GetCenter());
    f.gui.frames(2);
    std::string tooltip = "Netz der Schnittstelle ";
    tooltip += net->peer_if();
    tooltip += " (Standardroute): ";
    tooltip += net->subnet_v4();
    EXPECT_TRUE(f.gui.has_text(tooltip)) << tooltip;
    ASSERT_TRUE(f.gui.click(kOwnNetwork));
    f.gui.frames(2);
    EXPECT_EQ(f.scanner().target, net->subnet_v4());

    ASSERT_EQ(net->exec_inside({"ip", "route", "del", "default"}), 0);
    f.scanner().target = "127.0.0.1";
    f.gui.frames(2);
    button = f.gui.find(kOwnNetwork);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->disabled);
    f.gui.hover(button->rect.GetCenter());
    f.gui.frames(2);
    EXPECT_TRUE(f.gui.has_text("Keine Standardroute"));
    f.gui.click(kOwnNetwork);
    f.gui.frames(2);
    EXPECT_EQ(f.scanner().target, "127.0.0.1") << "a disabled button fills in nothing";
  }));
}

}  // namespace
}  // namespace selvaro
