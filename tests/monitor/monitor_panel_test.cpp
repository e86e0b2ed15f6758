#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/app_fixture.hpp"
#include "monitor/watchlist_store.hpp"
#include "net/mac_address.hpp"
#include "net/targets.hpp"
#include "net/tls_certificate.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_https_site.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

constexpr const char* kAdd = "➕ Hinzufügen";
constexpr const char* kStart = "▶️ Überwachung Starten";
constexpr const char* kStop = "⏹️ Stoppen";
constexpr const char* kHeaders[] = {"Status", "Name", "IP", "MAC-Adresse", "Latenz", "Aktion"};
// Bound for an added host's hardware address to arrive from its task.
constexpr std::chrono::seconds kLookupPatience{10};
const ImVec4 kGreen(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);

bool same(ImVec4 a, ImVec4 b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The configuration folder of one start of the program: the test's own,
// or a fresh one so that a start does not see what an earlier one saved.
struct ConfigHome {
  explicit ConfigHome(bool fresh) {
    if (!fresh) return;
    folder = std::make_unique<testing::TempDir>();
    env.set("XDG_CONFIG_HOME", folder->path().string());
  }
  std::unique_ptr<testing::TempDir> folder;
  testing::ScopedEnv env;  // put back before the folder goes
};

struct Panel {
  enum Start { Fresh, AfterTheLast };
  explicit Panel(Start start = Fresh) : config(start == Fresh) {
    f.app.select_tab("monitor");
    f.gui.frames(2);
  }
  std::vector<MonitoredHost> hosts() const { return f.monitor().hosts->copy(); }
  void add(std::string name, std::string ip) {
    f.monitor().name = std::move(name);
    f.monitor().ip = std::move(ip);
    f.gui.frame();
    ASSERT_TRUE(f.gui.click(kAdd));
  }
  // Delete buttons drawn (rows scrolled out of the window are not counted).
  std::size_t rows() const { return f.gui.find_all("🗑️").size(); }

  ConfigHome config;  // before the application reads it
  AppFixture f;
};

TEST(MonitorPanel, LayoutTopToBottom) {
  Panel p;
  const auto title = p.f.gui.find_text("Host Monitor mit Desktop-Notifications");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->kind, ui::TextKind::Strong);
  const auto name = p.f.gui.find_text("Name:");
  const auto ip = p.f.gui.find_text("IP:");
  const auto name_field = p.f.gui.find("##monitor_name");
  const auto ip_field = p.f.gui.find("##monitor_ip");
  const auto add = p.f.gui.find(kAdd);
  ASSERT_TRUE(name && ip && name_field && ip_field && add);
  EXPECT_EQ(name->kind, ui::TextKind::Plain);
  // One row, left to right.
  EXPECT_LT(name->rect.Max.x, name_field->rect.Min.x);
  EXPECT_LT(name_field->rect.Max.x, ip->rect.Min.x);
  EXPECT_LT(ip->rect.Max.x, ip_field->rect.Min.x);
  EXPECT_LT(ip_field->rect.Max.x, add->rect.Min.x);
  EXPECT_GT(name_field->rect.Min.y, title->rect.Min.y);
  const auto start = p.f.gui.find(kStart);
  ASSERT_TRUE(start);
  EXPECT_FALSE(p.f.gui.has_item(kStop));
  EXPECT_GE(start->rect.Min.y, add->rect.Max.y + 8.0f);
  float last_x = -1.0f;
  for (const char* h : kHeaders) {
    const auto header = p.f.gui.find_text(h);
    ASSERT_TRUE(header) << h;
    EXPECT_EQ(header->kind, ui::TextKind::Strong) << h;
    EXPECT_GE(header->rect.Min.y, start->rect.Max.y + 8.0f) << h;
    if (last_x >= 0.0f) {
      EXPECT_GE(header->rect.Min.x - last_x, 110.0f) << "minimum column width";
    }
    last_x = header->rect.Min.x;
  }
}

TEST(MonitorPanel, TypedInputsAddAnEntry) {
  Panel p;
  ASSERT_TRUE(p.f.gui.type_into("##monitor_name", "Router"));
  ASSERT_TRUE(p.f.gui.type_into("##monitor_ip", "127.0.0.1"));
  EXPECT_EQ(p.f.monitor().name, "Router");
  EXPECT_EQ(p.f.monitor().ip, "127.0.0.1");
  ASSERT_TRUE(p.f.gui.click(kAdd));
  const auto list = p.hosts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Router");
  // The hardware address follows from a task, off the window's thread.
  const std::string own = get_mac_address(asio::ip::make_address("127.0.0.1"));
  EXPECT_TRUE(testing::wait_until([&] { return p.hosts().at(0).mac == own; }, kLookupPatience));
  p.f.gui.frame();
  EXPECT_EQ(p.f.monitor().name, "");
  EXPECT_EQ(p.f.monitor().ip, "");
}

TEST(MonitorPanel, AddCases) {
  struct Case {
    std::string name_input;
    std::string ip_input;
    bool added;
    std::string name;  // expected entry
    std::string mac;   // "" : what the lookup says for the address
    std::string ip;    // "" : the input as typed
  };
  const std::string long_text(1000, 'n');
  const Case cases[] = {
      {"", "10.0.0.5", true, "10.0.0.5", "", ""},
      {"   ", "10.0.0.5", true, "10.0.0.5", "", ""},
      {" Drucker ", "10.0.0.5", true, " Drucker ", "", ""},
      {"Server", "   ", false, "", "", ""},
      {"Server", "", false, "", "", ""},
      {"", " 10.0.0.5", true, "10.0.0.5", "", "10.0.0.5"},
      {"Test", "198.18.0.5 ", true, "Test", "", "198.18.0.5"},
      {"", "\t::1 \u00a0", true, "::1", "", "::1"},
      {"", " printer.lan ", true, " printer.lan ", "N/A", ""},
      {"", " 10.0.0.5 x", true, " 10.0.0.5 x", "N/A", ""},
      {"v6", "::1", true, "v6", "", ""},
      {"zone", "fe80::1%lo", true, "zone", "N/A", ""},
      {"<b>x</b>", "printer.lan", true, "<b>x</b>", "N/A", ""},
      {long_text, long_text, true, long_text, "N/A", ""},
  };
  for (const auto& c : cases) {
    Panel p;
    p.add(c.name_input, c.ip_input);
    const auto list = p.hosts();
    if (!c.added) {
      EXPECT_TRUE(list.empty()) << c.ip_input;
      EXPECT_EQ(p.f.monitor().name, c.name_input) << "inputs keep their text";
      EXPECT_EQ(p.f.monitor().ip, c.ip_input);
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.ip_input;
    const auto& h = list[0];
    EXPECT_EQ(h.name, c.name);
    const std::string ip = c.ip.empty() ? c.ip_input : c.ip;
    EXPECT_EQ(h.ip, ip) << "an address without blanks around it, any other text as typed";
    const auto address = parse_ip_strict(ip);
    const std::string mac = c.mac.empty() ? get_mac_address(*address) : c.mac;
    EXPECT_TRUE(testing::wait_until([&] { return p.hosts().at(0).mac == mac; }, kLookupPatience))
        << c.ip_input << ": " << p.hosts().at(0).mac;
    EXPECT_FALSE(h.is_online);
    EXPECT_FALSE(h.notified);
    EXPECT_FALSE(h.latency_ms);
    EXPECT_EQ(p.f.monitor().name, "");
    EXPECT_EQ(p.f.monitor().ip, "");
  }
}

TEST(MonitorPanel, DuplicatesAreTwoEntriesWithTheirOwnIdentity) {
  Panel p;
  p.add("a", "10.0.0.5");
  p.add("a", "10.0.0.5");
  const auto list = p.hosts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ip, list[1].ip);
  EXPECT_NE(list[0].id, list[1].id);
  p.f.gui.frame();
  EXPECT_EQ(p.rows(), 2u);
}

TEST(MonitorPanel, ANewEntryShowsOfflineAndNoLatency) {
  Panel p;
  p.add("neu", "10.0.0.5");
  p.f.gui.frame();
  const auto status = p.f.gui.find_text("🔴 OFFLINE");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, ui::TextKind::Colored);
  EXPECT_TRUE(same(status->color, kRed));
  const auto latency = p.f.gui.find_text("—");
  ASSERT_TRUE(latency);
  EXPECT_EQ(latency->kind, ui::TextKind::Plain);
  EXPECT_FALSE(p.f.gui.has_text("🟢 ONLINE"));
}

TEST(MonitorPanel, RowsShowTheStoredStates) {
  Panel p;
  MonitoredHost up{{"Router", "10.0.0.1", "00:1a:2b:3c:4d:5e", {}, 1}, true, false, 12, {}};
  MonitoredHost down{{"NAS", "10.0.0.2", "N/A", {}, 2}, false, true, std::nullopt, {}};
  p.f.monitor().hosts->set({up, down});
  p.f.gui.frame();
  const auto online = p.f.gui.find_text("🟢 ONLINE");
  ASSERT_TRUE(online);
  EXPECT_TRUE(same(online->color, kGreen));
  EXPECT_EQ(online->kind, ui::TextKind::Colored);
  const auto offline = p.f.gui.find_text("🔴 OFFLINE");
  ASSERT_TRUE(offline);
  EXPECT_GT(offline->rect.Min.y, online->rect.Min.y);
  // The cells of each row, in column order, as plain labels.
  for (const char* text : {"Router", "10.0.0.1", "00:1a:2b:3c:4d:5e", "12 ms", "NAS", "N/A", "—"}) {
    const auto t = p.f.gui.find_text(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->kind, ui::TextKind::Plain) << text;
  }
  EXPECT_EQ(p.f.gui.find_text("12 ms")->rect.Min.y, p.f.gui.find_text("Router")->rect.Min.y);
  EXPECT_EQ(p.rows(), 2u);
}

TEST(MonitorPanel, ColumnsKeepTheirPlaceWhenTheFirstAddressAndFiguresArrive) {
  Panel p;
  MonitoredHost host;
  host.name = "NAS";
  host.ip = "198.18.0.2";
  host.mac = "N/A";
  p.f.monitor().hosts->set({host});
  p.f.gui.frame();
  const auto places = [&] {
    std::vector<float> x;
    for (const char* h :
         {"Status", "Name", "IP", "MAC-Adresse", "Latenz", "Verfügbarkeit", "Aktion"}) {
      const auto header = p.f.gui.find_text(h);
      x.push_back(header ? header->rect.Min.x : -1.0f);
    }
    return x;
  };
  const std::vector<float> before = places();
  // The first cycle: the address is learned, the host answers, figures appear.
  host.mac = "b8:27:eb:12:34:56";
  host.is_online = true;
  host.latency_ms = 999;
  host.counts.record(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count(),
                     true);
  p.f.monitor().hosts->set({host});
  p.f.gui.frames(2);
  ASSERT_TRUE(p.f.gui.find_text("100,0 % · 100,0 %"));
  EXPECT_EQ(places(), before);
}

// The cell and both tooltips round alike: an availability down, a loss up.
TEST(MonitorPanel, OneFailedCheckInManyIsNoHundredPercentAnywhere) {
  Panel p;
  MonitoredHost host;
  host.name = "NAS";
  host.ip = "198.18.0.2";
  host.mac = "N/A";
  host.is_online = true;
  host.latency_ms = 3;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // 9,996 of 10,000 checks answered: 99.96 %.
  for (int i = 0; i < 10'000; ++i) host.counts.record(now, i % 2500 != 0);
  // One lost among the last three: 33.3 % lost.
  for (const bool answered : {true, false, true})
    host.history.push(answered ? LatencyHistory::Entry(std::chrono::milliseconds(3))
                               : std::nullopt);
  p.f.monitor().hosts->set({host});
  p.f.gui.frame();
  const auto cell = p.f.gui.find_text("99,9 % · 99,9 %");
  ASSERT_TRUE(cell) << "rounded down in the grid";

  p.f.gui.hover(cell->rect.GetCenter());
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.find_text("Verfügbarkeit letzte 24 h: 99,9 %"));
  EXPECT_TRUE(p.f.gui.find_text("Verlust (letzte 3 Prüfungen): 33,4 %"));
  const auto& texts = p.f.gui.texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) {
    return t.text.starts_with("Seit ") && t.text.ends_with(": 99,9 %");
  }));

  p.f.gui.hover(p.f.gui.find_text("3 ms")->rect.GetCenter());
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.find_text("Verlust: 33,4 %"));
}

TEST(MonitorPanel, HoveringTheLatencyShowsTheHistory) {
  using Entry = LatencyHistory::Entry;
  struct Case {
    std::vector<Entry> history;
    std::vector<std::string> texts;  // the tooltip's, in order
    bool plot;
  };
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const Case cases[] = {
      {{milliseconds(10), std::nullopt, milliseconds(15), std::nullopt, milliseconds(12)},
       {"Latenzverlauf (letzte 5 Messungen)", "Min: 10,00 ms · Mittel: 12,33 ms · Max: 15,00 ms",
        "Verlust: 40,0 %"},
       true},
      {{std::nullopt, std::nullopt},
       {"Latenzverlauf (letzte 2 Messungen)", "Keine Antwort im Verlauf", "Verlust: 100,0 %"},
       true},
      {{milliseconds(7)},
       {"Latenzverlauf (letzte Messung)", "Min: 7,00 ms · Mittel: 7,00 ms · Max: 7,00 ms",
        "Verlust: 0,0 %"},
       true},
      // Below a millisecond the cell says "0 ms" and the history tells the figures apart.
      {{microseconds(80), microseconds(120)},
       {"Latenzverlauf (letzte 2 Messungen)", "Min: 0,08 ms · Mittel: 0,10 ms · Max: 0,12 ms",
        "Verlust: 0,0 %"},
       true},
      {{}, {"Noch keine Messungen"}, false},
  };
  for (const auto& c : cases) {
    Panel p;
    MonitoredHost router{{"Router", "10.0.0.1", "N/A", {}, 1}, true, false, 12, {}};
    for (const auto& e : c.history) router.history.push(e);
    p.f.monitor().hosts->set({router});
    p.f.gui.frame();
    const auto cell = p.f.gui.find_text("12 ms");
    const auto name = p.f.gui.find_text("Router");
    ASSERT_TRUE(cell && name);
    const auto rows_texts = p.f.gui.texts().size();

    p.f.gui.hover(cell->rect.GetCenter());
    p.f.gui.frame();
    const auto& texts = p.f.gui.texts();
    ASSERT_EQ(texts.size(), rows_texts + c.texts.size()) << c.texts[0];
    // Drawn right after the cell.
    const auto is_cell = [](const auto& t) { return t.text == "12 ms"; };
    const auto cell_at = std::find_if(texts.begin(), texts.end(), is_cell) - texts.begin();
    const auto next = static_cast<std::size_t>(cell_at) + 1;
    ASSERT_LE(next + c.texts.size(), texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(texts[next + i].text, c.texts[i]);
      EXPECT_EQ(texts[next + i].kind, ui::TextKind::Plain);
    }
    const auto plot = p.f.gui.find("##latency_history");
    ASSERT_EQ(plot.has_value(), c.plot) << c.texts[0];
    if (plot) {
      EXPECT_EQ(plot->rect.GetWidth(), 240.0f);
      EXPECT_EQ(plot->rect.GetHeight(), 60.0f);
      EXPECT_GT(plot->rect.Min.y, p.f.gui.find_text(c.texts[0])->rect.Max.y - 1.0f);
      EXPECT_LT(plot->rect.Max.y, p.f.gui.find_text(c.texts[1])->rect.Min.y + 1.0f);
    }

    p.f.gui.hover(name->rect.GetCenter());
    p.f.gui.frame();
    EXPECT_EQ(p.f.gui.texts().size(), rows_texts) << "no tooltip elsewhere";
    EXPECT_FALSE(p.f.gui.has_item("##latency_history"));
  }
}

TEST(MonitorPanel, DeletingTheFirstOfThreeRows) {
  Panel p;
  p.f.monitor().hosts->set({{{"eins", "10.0.0.1", "N/A", {}, 1}, false, false, std::nullopt, {}},
                            {{"zwei", "10.0.0.2", "N/A", {}, 2}, false, false, std::nullopt, {}},
                            {{"drei", "10.0.0.3", "N/A", {}, 3}, false, false, std::nullopt, {}}});
  p.f.gui.frame();
  ASSERT_EQ(p.rows(), 3u);
  ASSERT_TRUE(p.f.gui.click("🗑️", 0));
  EXPECT_EQ(p.rows(), 3u) << "the frame of the click still shows three rows";
  EXPECT_TRUE(p.f.gui.has_text("eins"));
  p.f.gui.frame();
  EXPECT_EQ(p.rows(), 2u);
  EXPECT_FALSE(p.f.gui.has_text("eins"));
  const auto list = p.hosts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "zwei");
  EXPECT_EQ(list[1].name, "drei");
  EXPECT_LT(p.f.gui.find_text("zwei")->rect.Min.y, p.f.gui.find_text("drei")->rect.Min.y);
}

// "Wecken" needs a hardware address; a host outside every local network gets
// a red line and no packet (loopback has no broadcast).
TEST(MonitorPanel, WakeNeedsAHardwareAddressAndALocalNetwork) {
  Panel p;
  p.f.monitor().hosts->set(
      {{{"ohne", "127.0.0.2", "N/A (L3/Remote)", {}, 1}, false, false, std::nullopt, {}},
       {{"lo", "127.0.0.3", "02:00:5e:10:00:03", {}, 2}, false, false, std::nullopt, {}}});
  p.f.gui.frame();
  ASSERT_EQ(p.f.gui.find_all("Wecken").size(), 2u);
  ASSERT_TRUE(p.f.gui.click("Wecken", 0));
  p.f.gui.frame();
  EXPECT_FALSE(p.f.monitor().wake_notice) << "disabled without an address";
  ASSERT_TRUE(p.f.gui.click("Wecken", 1));
  // Sent on the pool; the next frame shows the outcome.
  const auto& monitor = p.f.monitor();
  ASSERT_TRUE(testing::wait_until(
      [&] { return monitor.wake_notice || monitor.wake_sent->copy().has_value(); },
      kLookupPatience));
  p.f.gui.frame();
  const std::string line = "Kein Weckpaket gesendet: kein lokales IPv4-Netz enthält 127.0.0.3.";
  const auto shown = p.f.gui.find_text(line);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(same(shown->color, kRed));
  EXPECT_LT(shown->rect.Max.y, p.f.gui.find_text("lo")->rect.Min.y) << "above the grid";
}

TEST(MonitorPanel, TheControlButtonFollowsTheRunningFlag) {
  Panel p;  // empty list: the loop sends nothing
  const auto repaints = p.f.ctx->repaint_requests();
  ASSERT_TRUE(p.f.gui.click(kStart));
  EXPECT_TRUE(p.f.monitor().loop.running());
  // The first cycle ends with a repaint; from then on the loop pauses for
  // seconds, so a stop lands in that pause however late the loop started.
  testing::wait_until([&] { return p.f.ctx->repaint_requests() != repaints; },
                      std::chrono::seconds(10), {}, std::chrono::milliseconds(5));
  ASSERT_GT(p.f.ctx->repaint_requests(), repaints);
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.has_item(kStop));
  EXPECT_FALSE(p.f.gui.has_item(kStart));
  ASSERT_TRUE(p.f.gui.click(kStop));
  EXPECT_FALSE(p.f.monitor().loop.running());
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.has_item(kStart)) << "even while the loop is still pausing";
  EXPECT_TRUE(p.f.monitor().loop.run_alive()) << "the loop has not ended yet";
  // The flag alone decides what the button shows: a start while the old loop
  // finishes sets it and lets that loop carry on.
  EXPECT_FALSE(p.f.monitor().loop.start(p.f.ctx->handle()));
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.has_item(kStop));
  p.f.monitor().loop.cancel();
}

TEST(MonitorPanel, AThousandEntriesDraw) {
  Panel p;
  std::vector<MonitoredHost> many;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    many.push_back({{"host " + std::to_string(i),
                     "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                     "N/A",
                     {},
                     i + 1},
                    i % 2 == 0,
                    false,
                    i % 2 == 0 ? std::optional<Millis>(i) : std::nullopt,
                    LatencyHistory{}});
  }
  p.f.monitor().hosts->set(many);
  p.f.gui.frames(10);  // bench/monitor_bench.cpp measures the frame time
  const auto names_drawn = [&] {
    std::size_t names = 0;
    for (const auto& t : p.f.gui.texts()) names += t.text.starts_with("host ") ? 1 : 0;
    return names;
  };
  // Only the rows in view are drawn; the grid scrolls under its header to
  // the last one (bounded), the add row staying where it is.
  EXPECT_GT(names_drawn(), 5u);
  EXPECT_LT(names_drawn(), 100u);
  const auto header = p.f.gui.find_text("Status");
  const auto add = p.f.gui.find(kAdd);
  ASSERT_TRUE(header && add);
  const ImVec2 over_grid(header->rect.Min.x + 20.0f, header->rect.Max.y + 60.0f);
  for (int i = 0; i < 400 && !p.f.gui.has_text("host 999"); ++i) p.f.gui.wheel(over_grid, -5.0f);
  EXPECT_TRUE(p.f.gui.has_text("host 999"));
  EXPECT_FALSE(p.f.gui.has_text("host 500"));
  EXPECT_EQ(p.f.gui.find_text("Status")->rect.Min.y, header->rect.Min.y) << "the header stays";
  EXPECT_EQ(p.f.gui.find(kAdd)->rect.Min.y, add->rect.Min.y);
}

// The watch list's file as the program finds it: in this test's own
// configuration folder (each test gets a fresh one).
std::filesystem::path watchlist_file() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "selvaro" / "watchlist.json";
}

// Texts of the problem line: red, and not a host's status.
std::vector<testing::DrawnText> problem_lines(const AppFixture& f) {
  std::vector<testing::DrawnText> out;
  for (const auto& t : f.gui.texts())
    if (t.kind == ui::TextKind::Colored && same(t.color, kRed) && t.text != "🔴 OFFLINE")
      out.push_back(t);
  return out;
}

TEST(MonitorPanel, TheWatchListSurvivesARestart) {
  std::vector<MonitoredHost> first;
  {
    Panel p(Panel::AfterTheLast);
    EXPECT_FALSE(std::filesystem::exists(watchlist_file())) << "nothing saved before an add";
    p.add("Router", "127.0.0.1");
    p.add("", "  fd00::1");
    p.add("Drucker, \"Flur\" — 2", "127.0.0.2");
    p.f.gui.frames(2);  // the grid's columns take the new name's width
    ASSERT_TRUE(p.f.gui.click("🗑️", 1));
    p.f.gui.frame();
    first = p.hosts();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(problem_lines(p.f).empty());
  }
  struct stat st {};
  ASSERT_EQ(::stat(watchlist_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Panel again(Panel::AfterTheLast);  // a new start
  const auto loaded = again.hosts();
  ASSERT_EQ(loaded.size(), first.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].name, first[i].name);
    EXPECT_EQ(loaded[i].ip, first[i].ip);
    EXPECT_EQ(loaded[i].mac, first[i].mac);
    EXPECT_FALSE(loaded[i].is_online) << "states are learnt anew";
    EXPECT_FALSE(loaded[i].latency_ms);
  }
  EXPECT_NE(loaded[0].id, loaded[1].id);
  EXPECT_FALSE(again.f.monitor().loop.running()) << "monitoring starts only with its button";
  EXPECT_TRUE(again.f.gui.has_item(kStart));
  EXPECT_EQ(again.rows(), 2u);
  EXPECT_TRUE(again.f.gui.has_text("Drucker, \"Flur\" — 2"));
  EXPECT_TRUE(problem_lines(again.f).empty());
}

TEST(MonitorPanel, ACorruptFileIsSetAsideAndNamedInOneRedLineUnderTheAddRow) {
  std::filesystem::create_directories(watchlist_file().parent_path());
  { std::ofstream(watchlist_file()) << "{\"hosts\": [{\"name\": "; }
  Panel p(Panel::AfterTheLast);
  EXPECT_EQ(p.hosts().size(), 0u);
  EXPECT_EQ(p.rows(), 0u);
  EXPECT_TRUE(std::filesystem::exists(watchlist_file().string() + ".bad"));
  const auto lines = problem_lines(p.f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("beschädigt"), std::string::npos) << lines[0].text;
  const auto add = p.f.gui.find(kAdd);
  const auto start = p.f.gui.find(kStart);
  ASSERT_TRUE(add && start);
  EXPECT_GE(lines[0].rect.Min.y, add->rect.Max.y - 0.5f) << "under the add row";
  EXPECT_LE(lines[0].rect.Max.y, start->rect.Min.y) << "above the control row";
  EXPECT_GE(start->rect.Min.y, lines[0].rect.Max.y + 8.0f);
  // The list works and is saved anew; the file set aside stays as it was.
  p.add("", "127.0.0.1");
  EXPECT_EQ(p.hosts().size(), 1u);
  p.f.monitor().watchlist_saver.flush();
  EXPECT_EQ(testing::read_file(watchlist_file().string() + ".bad"), "{\"hosts\": [{\"name\": ");
  EXPECT_EQ(WatchListStore(watchlist_file()).load().size(), 1u);
}

TEST(MonitorPanel, AnUnwritableConfigFolderKeepsTheListInMemoryWithOneRedLine) {
  // A file where the configuration folder should be: no folder can be made
  // in it, whatever privileges the test has.
  testing::TempDir dir;
  const auto blocker = dir.write("not-a-folder", "x");
  const testing::ScopedEnv config("XDG_CONFIG_HOME", blocker.string());
  Panel p(Panel::AfterTheLast);
  EXPECT_TRUE(problem_lines(p.f).empty()) << "a missing file is an empty list";
  p.add("Router", "127.0.0.1");
  p.add("Server", "127.0.0.2");
  p.f.monitor().watchlist_saver.flush();
  p.f.gui.frame();
  ASSERT_EQ(p.hosts().size(), 2u);
  EXPECT_EQ(p.rows(), 2u);
  const auto lines = problem_lines(p.f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("nicht gespeichert"), std::string::npos) << lines[0].text;
  ASSERT_TRUE(p.f.gui.click("🗑️", 0));
  p.f.gui.frame();
  EXPECT_EQ(p.hosts().size(), 1u);
  EXPECT_EQ(problem_lines(p.f).size(), 1u);
  EXPECT_EQ(testing::read_file(blocker), "x");
}

// Presses Tab (or Shift+Tab) until the focus is on `label`; false if it never gets there.
bool tab_to(testing::GuiHarness& gui, std::string_view label, bool back = false) {
  for (int i = 0; i < 20; ++i) {
    gui.press(testing::GuiHarness::Key::Tab, back);
    if (const auto item = gui.focused(); item && item->label == label) return true;
  }
  return false;
}

TEST(MonitorPanel, TheKeyboardAloneAddsAHost) {
  using Key = testing::GuiHarness::Key;
  AppFixture f;
  f.gui.frames(2);
  ASSERT_EQ(f.app.active_tab_id(), "scanner");
  // From the tab bar through the fields; Space activates a focused label.
  ASSERT_TRUE(tab_to(f.gui, "📊 Host Monitor"));
  f.gui.press(Key::Space);
  ASSERT_EQ(f.app.active_tab_id(), "monitor");
  ASSERT_TRUE(tab_to(f.gui, "##monitor_name"));
  f.gui.type("Loop");
  ASSERT_TRUE(tab_to(f.gui, "##monitor_ip"));
  f.gui.type("127.0.0.1");
  // Back and forth: Shift+Tab reaches the name field again, Tab the IP field.
  ASSERT_TRUE(tab_to(f.gui, "##monitor_name", true));
  ASSERT_TRUE(tab_to(f.gui, "##monitor_ip"));
  EXPECT_EQ(f.monitor().name, "Loop");
  EXPECT_EQ(f.monitor().ip, "127.0.0.1");
  // Enter in the IP field adds, as the button would.
  f.gui.press(Key::Enter);
  const auto list = f.monitor().hosts->copy();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Loop");
  EXPECT_EQ(list[0].ip, "127.0.0.1");
  const std::string own = get_mac_address(asio::ip::make_address("127.0.0.1"));
  EXPECT_TRUE(testing::wait_until([&] { return f.monitor().hosts->copy().at(0).mac == own; },
                                  kLookupPatience));
  f.gui.frame();
  EXPECT_EQ(f.monitor().name, "");
  EXPECT_EQ(f.monitor().ip, "");
  EXPECT_TRUE(f.gui.has_text("Loop"));
}

TEST(MonitorPanel, SpaceOrEnterOnTheFocusedButtonIsAClick) {
  using Key = testing::GuiHarness::Key;
  for (const Key key : {Key::Space, Key::Enter}) {
    Panel p;
    p.f.monitor().ip = "198.18.0.5";
    ASSERT_TRUE(tab_to(p.f.gui, kAdd));
    EXPECT_TRUE(p.hosts().empty()) << "reaching the button does not press it";
    p.f.gui.press(key);
    ASSERT_EQ(p.hosts().size(), 1u);
    EXPECT_EQ(p.hosts()[0].ip, "198.18.0.5");
  }
}

// A hardware address the monitor replaced by one the kernel confirmed: the
// cell's tooltip names the one it replaced.
TEST(MonitorPanel, AReplacedAddressIsNamedInTheTooltip) {
  Panel p;
  MonitoredHost host;
  host.name = "Drucker";
  host.ip = "198.18.0.7";
  host.mac = "00:1b:21:12:34:56";
  host.replaced_mac = "02:00:00:00:00:77";
  p.f.monitor().hosts->set({host});
  p.f.gui.frame();
  const auto cell = p.f.gui.find_text("00:1b:21:12:34:56");
  ASSERT_TRUE(cell);
  EXPECT_FALSE(p.f.gui.find_text("Vom Kernel bestätigte neue Adresse, vorher 02:00:00:00:00:77"));
  p.f.gui.hover(cell->rect.GetCenter());
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.find_text("Vom Kernel bestätigte neue Adresse, vorher 02:00:00:00:00:77"));
}

}  // namespace
}  // namespace selvaro

namespace selvaro {
namespace {

CheckInput web_input(std::string url, std::string expect) {
  CheckInput input{"web"};
  input.target = std::move(url);
  input.expect_status = std::move(expect);
  return input;
}

TEST(MonitorPanel, AWebHostIsAddedByItsUrlAndBadFieldsAreRefused) {
  struct Case {
    std::string url;
    std::string expect;
    std::string ip;  // empty: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/health", "200-399", "127.0.0.1"},
      {"https://[::1]/", "200,204", "::1"},
      {"https://nas.lan/", "200", "nas.lan"},
      {"ftp://127.0.0.1/", "200", ""},
      {"127.0.0.1", "200", ""},
      {"http://127.0.0.1/", "2xx", ""},
      {"http://127.0.0.1/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.expect);
    Panel p;
    p.f.monitor().check = web_input(c.url, c.expect);
    p.f.gui.frame();
    EXPECT_FALSE(p.f.gui.has_text("IP:")) << "the URL names the host";
    EXPECT_TRUE(p.f.gui.has_text("URL:"));
    ASSERT_TRUE(p.f.gui.click("Schlüsselwort darf nicht vorkommen"));
    EXPECT_TRUE(p.f.monitor().check.keyword_absent);
    p.add("Seite", "");
    const auto list = p.hosts();
    if (c.ip.empty()) {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(p.f.monitor().check.target, c.url) << "the fields keep their text";
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ip, c.ip);
    EXPECT_EQ(list[0].check.kind, "web");
    EXPECT_EQ(list[0].check.target, c.url);
    EXPECT_EQ(list[0].check.expect_status, c.expect);
    EXPECT_TRUE(list[0].check.keyword_absent);
  }
}

TEST(MonitorPanel, AWebRowShowsItsStatusAndTheTooltipTheLastFailure) {
  Panel p;
  CheckSpec web{"web"};
  web.target = "http://127.0.0.1/";
  MonitoredHost up{{"Seite", "127.0.0.1", "N/A", web, 1}, true, false, 12, {}};
  up.reason = {CheckReason::Code::Answered, 200};
  up.last_failure = {CheckReason::Code::KeywordMissing};
  MonitoredHost down{{"Shop", "127.0.0.2", "N/A", web, 2}, false, true, std::nullopt, {}};
  down.reason = down.last_failure = {CheckReason::Code::BadStatus, 502};
  p.f.monitor().hosts->set({up, down});
  p.f.gui.frame();
  const auto cell = p.f.gui.find_text("HTTP 200 · 12 ms");
  ASSERT_TRUE(cell);
  const auto failed = p.f.gui.find_text("HTTP 502");
  ASSERT_TRUE(failed);
  p.f.gui.hover(cell->rect.GetCenter());
  p.f.gui.frames(2);
  EXPECT_TRUE(p.f.gui.has_text("Schlüsselwort fehlt"));
}

}  // namespace
}  // namespace selvaro

namespace selvaro {
namespace {

const ImVec4 kCertOrange(1.0f, 0.6f, 0.0f, 1.0f);

std::int64_t panel_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The certificate's cell: the days left, orange within the warning days,
// red once expired or not trusted; its tooltip the date, the warning days
// and the fingerprint.
TEST(MonitorPanel, TheCertificateCellByDaysLeft) {
  enum class Tone { Plain, Orange, Red };
  constexpr std::int64_t kDay = 86'400;
  const std::string pin(95, 'A');
  struct Case {
    std::optional<std::int64_t> left_s;  // null: no certificate seen yet
    int warn_days;
    CheckReason reason;
    std::string pin;
    std::string text;
    Tone tone;
    std::string tooltip_first;
  };
  using Code = CheckReason::Code;
  const Case cases[] = {
      {47 * kDay + 3600,
       14,
       {Code::Answered, 200},
       "",
       "47 Tage",
       Tone::Plain,
       "Zertifikat gültig bis "},
      {10 * kDay + 3600,
       14,
       {Code::Answered, 200},
       "",
       "10 Tage",
       Tone::Orange,
       "Zertifikat gültig bis "},
      {10 * kDay + 3600,
       7,
       {Code::Answered, 200},
       "",
       "10 Tage",
       Tone::Plain,
       "Zertifikat gültig bis "},
      {kDay + 3600, 14, {Code::Answered, 200}, "", "1 Tag", Tone::Orange, "Zertifikat gültig bis "},
      {3600, 14, {Code::Answered, 200}, "", "< 1 Tag", Tone::Orange, "Zertifikat gültig bis "},
      {-kDay,
       14,
       {Code::CertificateInvalid, 0, "certificate has expired"},
       "",
       "abgelaufen",
       Tone::Red,
       "Zertifikat ungültig: certificate has expired"},
      {400 * kDay + 3600,
       14,
       {Code::CertificateInvalid, 0, "self-signed certificate"},
       "",
       "400 Tage",
       Tone::Red,
       "Zertifikat ungültig: self-signed certificate"},
      {400 * kDay + 3600,
       14,
       {Code::Answered, 200},
       pin,
       "400 Tage",
       Tone::Plain,
       "Zertifikat gültig bis "},
      {std::nullopt, 14, {}, "", "—", Tone::Plain, "Noch kein Zertifikat gesehen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.warn_days));
    Panel p;
    CheckSpec web{"web"};
    web.target = "https://127.0.0.1/";
    web.cert_warn_days = c.warn_days;
    web.pin_sha256 = c.pin;
    MonitoredHost host{{"Seite", "127.0.0.1", "N/A", web, 1}, true, false, 12, {}};
    host.reason = c.reason;
    if (c.left_s) host.certificate = LeafCertificate{panel_now_seconds() + *c.left_s, pin};
    // A ping host beside it: its cell stays empty.
    MonitoredHost router{{"Router", "198.18.0.1", "N/A", {}, 2}, true, false, 3, {}};
    p.f.monitor().hosts->set({host, router});
    p.f.gui.frame();
    ASSERT_TRUE(p.f.gui.has_text("Zertifikat"));
    const auto cell = p.f.gui.find_text(c.text);
    ASSERT_TRUE(cell);
    switch (c.tone) {
      case Tone::Plain:
        EXPECT_EQ(cell->kind, ui::TextKind::Plain);
        break;
      case Tone::Orange:
        EXPECT_EQ(cell->kind, ui::TextKind::Colored);
        EXPECT_TRUE(same(cell->color, kCertOrange));
        break;
      case Tone::Red:
        EXPECT_EQ(cell->kind, ui::TextKind::Colored);
        EXPECT_TRUE(same(cell->color, kRed));
        break;
    }
    const auto rows_texts = p.f.gui.texts().size();
    p.f.gui.hover(cell->rect.GetCenter());
    p.f.gui.frame();
    const auto& texts = p.f.gui.texts();
    ASSERT_GT(texts.size(), rows_texts);
    const auto at =
        std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == c.text; });
    ASSERT_NE(at + 1, texts.end());
    EXPECT_EQ((at + 1)->text.rfind(c.tooltip_first, 0), 0u) << (at + 1)->text;
    if (c.left_s) {
      EXPECT_TRUE(
          p.f.gui.has_text("Warnung ab " + std::to_string(c.warn_days) + " Tagen vor Ablauf"));
      EXPECT_TRUE(p.f.gui.has_text("SHA-256: " + pin));
    }
    EXPECT_EQ(p.f.gui.has_text("Angeheftet (Kette nicht geprüft)"), !c.pin.empty() && c.left_s);
  }
  // Neither a ping host nor a plain http check has a certificate cell.
  Panel p;
  CheckSpec plain{"web"};
  plain.target = "http://127.0.0.1/";
  MonitoredHost page{{"Seite", "127.0.0.1", "N/A", plain, 1}, true, false, 12, {}};
  MonitoredHost router{{"Router", "198.18.0.1", "N/A", {}, 2}, true, false, 3, {}};
  p.f.monitor().hosts->set({page, router});
  p.f.gui.frame();
  ASSERT_TRUE(p.f.gui.has_text("12 ms") && p.f.gui.has_text("3 ms"));
  EXPECT_FALSE(p.f.gui.has_text("—"));
}

// The switch for a certificate of one's own: the pin field and the button
// that reads the server's fingerprint into it, for the user to see before
// adding; without a usable pin nothing is added.
TEST(MonitorPanel, AnOwnCertificateIsPinnedByTheFingerprintShown) {
  const testing::TestHttpsSite own(nullptr, 400);
  ASSERT_TRUE(own.ok());
  const std::string fingerprint = certificate_sha256(own.certificate());
  Panel p;
  p.f.monitor().check = web_input(own.url(), "200");
  p.f.gui.frame();
  EXPECT_FALSE(p.f.gui.has_item("##monitor_pin_sha256")) << "only with the switch";
  ASSERT_TRUE(p.f.gui.click("Eigenes Zertifikat anheften"));
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.has_item("##monitor_pin_sha256"));
  p.add("Eigen", "");
  EXPECT_TRUE(p.hosts().empty()) << "the switch without a pin adds nothing";

  ASSERT_TRUE(p.f.gui.click("Fingerabdruck übernehmen"));
  ASSERT_TRUE(testing::wait_until(
      [&] {
        p.f.gui.frame();
        return !p.f.monitor().check.pin_sha256.empty();
      },
      kLookupPatience));
  EXPECT_EQ(p.f.monitor().check.pin_sha256, fingerprint);
  p.f.gui.frame();
  EXPECT_TRUE(p.f.gui.has_text(
      "Vom Server gelesen: vor dem Hinzufügen mit dem eigenen Zertifikat vergleichen"));
  p.add("Eigen", "");
  const auto list = p.hosts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].check.pin_sha256, fingerprint);
  EXPECT_EQ(list[0].check.cert_warn_days, 14);
  EXPECT_FALSE(p.f.monitor().check.pin_certificate) << "the fields start afresh";

  // A URL without a certificate only gets a note.
  p.f.monitor().check = web_input("http://127.0.0.1:1/", "200");
  p.f.monitor().check.pin_certificate = true;
  p.f.gui.frame();
  ASSERT_TRUE(p.f.gui.click("Fingerabdruck übernehmen"));
  p.f.gui.frames(2);
  EXPECT_TRUE(p.f.gui.has_text("Nur eine https-URL hat ein Zertifikat"));
}

}  // namespace
}  // namespace selvaro
