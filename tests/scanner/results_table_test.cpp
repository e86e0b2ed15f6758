#include "scanner/results_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <map>
#include <thread>

#include "harness/app_fixture.hpp"
#include "scanner/service_names.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::GuiHarness;
using testing::TempDir;

// The table alone in a full-size window, as the scanner tab draws it.
struct TableFixture {
  explicit TableFixture(RowClipping rows = RowClipping::VisibleOnly) : clipping(rows) {}
  ~TableFixture() { runtime->shutdown(); }

  std::unique_ptr<Runtime> runtime = testing::make_runtime();
  std::shared_ptr<GuiContext> ctx = std::make_shared<GuiContext>(*runtime);
  Shared<std::vector<ScanResult>> results = make_shared_value<std::vector<ScanResult>>();
  RowClipping clipping;
  ResultOrder order;
  std::uint64_t generation = 0;
  GuiHarness gui{[this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("above the table");
    draw_results_table(results, order, generation, *ctx, clipping);
    ImGui::End();
  }};

  void fill(std::vector<ScanResult> rows) {
    results->set(std::move(rows));
    ++generation;
  }
  // The scroll area's window (after a frame).
  ImGuiWindow* area() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("scan_results_area") != std::string_view::npos) return w;
    return nullptr;
  }
  void scroll_to(float y) {
    gui.frame();
    ImGui::SetScrollY(area(), y);
    gui.frames(2);
  }
};

// Whether `text` was drawn inside the visible part of the area.
bool shows(const TableFixture& f, std::string_view text) {
  for (const auto& t : f.gui.texts())
    if (t.text == text && t.rect.Overlaps(f.area()->InnerClipRect)) return true;
  return false;
}

const char* const kHeaders[] = {"IP",     "MAC-Adresse", "Hostname", "Gerät", "Port/Typ",
                                "Dienst", "Status",      "Latenz",   "Aktion"};

// The recorded texts grouped into rows by their vertical position.
std::vector<std::vector<std::string>> text_rows(const GuiHarness& gui, ui::TextKind skip) {
  std::map<int, std::vector<std::string>> rows;
  for (const auto& t : gui.texts())
    if (t.kind != skip && t.text != "above the table")
      rows[static_cast<int>(std::lround(t.rect.Min.y))].push_back(t.text);
  std::vector<std::vector<std::string>> out;
  for (auto& [y, row] : rows) out.push_back(std::move(row));
  return out;
}

ScanResult finding(std::string ip, std::uint16_t port, Millis ms,
                   FindingKind kind = FindingKind::OpenPort) {
  return ScanResult{
      std::move(ip), "00:00:00:00:00:00", "localhost", NameLookup::On, port, kind, ms};
}

TEST(ResultsTable, HeaderAndCells) {
  TableFixture f;
  f.fill({finding("127.0.0.1", 0, 0, FindingKind::Echo), finding("127.0.0.1", 22, 1),
          finding("127.0.0.1", 80, 2), finding("127.0.0.1", 443, 3), finding("127.0.0.1", 8080, 4),
          finding("::1", 80, 5), finding("127.0.0.1", 0, 123456, FindingKind::ArpOnly)});
  f.gui.frames(3);

  std::vector<testing::DrawnText> headers;
  for (const auto& t : f.gui.texts())
    if (t.kind == ui::TextKind::Strong) headers.push_back(t);
  ASSERT_EQ(headers.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(headers[i].text, kHeaders[i]);
    EXPECT_EQ(headers[i].rect.Min.y, headers[0].rect.Min.y);
    if (i > 0) {
      EXPECT_GE(headers[i].rect.Min.x - headers[i - 1].rect.Min.x, 90.0f) << i;
    }
  }

  using Row = std::vector<std::string>;
  const std::vector<Row> expected = {
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "ICMP", "ICMP PONG", "0 ms", "—"},
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "22", "OFFEN", "1 ms", "—"},
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "80", "OFFEN", "2 ms"},
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "443", "OFFEN", "3 ms"},
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "8080", "OFFEN", "4 ms"},
      {"::1", "00:00:00:00:00:00", "localhost", "80", "OFFEN", "5 ms"},
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", "ARP", "ARP ANTWORT", "123456 ms", "—"},
  };
  EXPECT_EQ(text_rows(f.gui, ui::TextKind::Strong), expected);

  for (const auto& t : f.gui.texts()) {
    const bool status = t.text == "OFFEN" || t.text == "ICMP PONG" || t.text == "ARP ANTWORT";
    EXPECT_EQ(t.kind == ui::TextKind::Colored, status) << t.text;
    if (status) {
      EXPECT_EQ(t.color.x, 0.0f);
      EXPECT_EQ(t.color.y, 1.0f);
      EXPECT_EQ(t.color.z, 0.0f);
      EXPECT_EQ(t.color.w, 1.0f);
    }
  }

  // Browser buttons in the rows of ports 80, 443, 8080 and the IPv6 80, in
  // the "Aktion" column; every row as tall as the others.
  const auto buttons = f.gui.find_all("🌐 Browser");
  ASSERT_EQ(buttons.size(), 4u);
  std::vector<float> ip_y;
  for (const auto& t : f.gui.texts())
    if (t.text == "127.0.0.1" || t.text == "::1") ip_y.push_back(t.rect.Min.y);
  ASSERT_EQ(ip_y.size(), 7u);
  const float pitch = ip_y[1] - ip_y[0];
  for (std::size_t i = 1; i < ip_y.size(); ++i) EXPECT_FLOAT_EQ(ip_y[i] - ip_y[i - 1], pitch);
  const std::size_t button_rows[] = {2, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(buttons[i].rect.GetCenter().y, ip_y[button_rows[i]] + ImGui::GetFontSize() / 2,
                1.0f);
    EXPECT_GE(buttons[i].rect.Min.x, headers[8].rect.Min.x - 0.5f);
  }
  const auto dash = f.gui.find_text("—");
  ASSERT_TRUE(dash);
  EXPECT_FLOAT_EQ(dash->rect.Min.x, headers[8].rect.Min.x);
}

TEST(ResultsTable, AreaShrinksToContentAndScrollsWhenTaller) {
  TableFixture f;
  f.gui.frames(3);
  const float row_h = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
  ASSERT_TRUE(f.area());
  EXPECT_FLOAT_EQ(f.area()->Size.y, row_h) << "empty list: the header row alone";
  EXPECT_EQ(text_rows(f.gui, ui::TextKind::Plain).size(), 1u);
  EXPECT_FALSE(f.area()->ScrollbarY);
  const float grid_w = f.area()->Size.x;
  EXPECT_LT(grid_w, ImGui::GetIO().DisplaySize.x) << "the area follows the grid's width";

  std::vector<ScanResult> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(finding("127.0.0." + std::to_string(i + 1), 22, 1));
  f.fill(rows);
  f.gui.frames(3);
  EXPECT_FLOAT_EQ(f.area()->Size.y, 4 * row_h);
  EXPECT_FALSE(f.area()->ScrollbarY);

  for (int i = 3; i < 1000; ++i)
    rows.push_back(finding("127.0.3." + std::to_string(i % 250), 22, 1));
  f.fill(rows);
  f.gui.frames(3);
  EXPECT_TRUE(f.area()->ScrollbarY);
  EXPECT_GT(f.area()->Size.y, 4 * row_h);
  EXPECT_LE(f.area()->Pos.y + f.area()->Size.y, ImGui::GetIO().DisplaySize.y);
  EXPECT_TRUE(shows(f, "IP"));
  EXPECT_EQ(f.area()->Scroll.y, 0.0f);

  // Rows added below the view do not move it; scrolling takes the header away.
  rows.push_back(finding("127.0.0.99", 22, 1));
  f.fill(rows);
  f.gui.frames(3);
  EXPECT_EQ(f.area()->Scroll.y, 0.0f);
  f.scroll_to(100 * row_h);
  EXPECT_FALSE(shows(f, "IP"));
  EXPECT_FALSE(shows(f, "127.0.0.1"));
  EXPECT_TRUE(shows(f, "127.0.3.103")) << "row 100 sits at the top after scrolling";
}

// What the user sees: the texts and buttons inside the visible part of the area.
struct Visible {
  std::vector<std::tuple<std::string, int, int>> texts;
  std::vector<std::tuple<int, int, int, int>> buttons;
  bool operator==(const Visible&) const = default;
};

Visible visible(TableFixture& f) {
  Visible v;
  const ImRect clip = f.area()->InnerClipRect;
  for (const auto& t : f.gui.texts())
    if (t.rect.Overlaps(clip))
      v.texts.emplace_back(t.text, std::lround(t.rect.Min.x), std::lround(t.rect.Min.y));
  for (const auto& b : f.gui.find_all("🌐 Browser"))
    if (b.rect.Overlaps(clip))
      v.buttons.emplace_back(std::lround(b.rect.Min.x), std::lround(b.rect.Min.y),
                             std::lround(b.rect.Max.x), std::lround(b.rect.Max.y));
  return v;
}

TEST(ResultsTable, DrawingOnlyVisibleRowsLooksTheSame) {
  std::vector<ScanResult> rows;
  const std::uint16_t ports[] = {0, 22, 80, 443, 445, 8080};
  // Texts of equal width in each column (digits share one advance): the
  // columns fit the rows in view, so only then are both drawings alike.
  for (int i = 0; i < 3000; ++i)
    rows.push_back(ScanResult{"127.0.0.1", std::nullopt, "host-" + std::to_string(1000 + i),
                              NameLookup::On, ports[i % 6], FindingKind::OpenPort,
                              static_cast<Millis>(100 + i % 900)});
  TableFixture clipped(RowClipping::VisibleOnly);
  TableFixture full(RowClipping::AllRows);
  clipped.fill(rows);
  full.fill(rows);
  const float offsets[] = {0.0f, 1234.5f, 40000.0f, 1e9f};
  for (float y : offsets) {
    clipped.scroll_to(y);
    const Visible a = visible(clipped);
    const float scroll_a = clipped.area()->Scroll.y;
    full.scroll_to(y);
    const Visible b = visible(full);
    EXPECT_EQ(full.area()->Scroll.y, scroll_a) << y;
    EXPECT_FALSE(a.texts.empty());
    EXPECT_TRUE(a == b) << "scroll " << y;
  }
}

TEST(ResultsTable, RowsAppendedMeanwhileAppearInTheNextFrames) {
  TableFixture f;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      f.results->with([&](std::vector<ScanResult>& v) {
        v.push_back(finding("127.0.0.1", 22, static_cast<Millis>(i)));
      });
    done = true;
  });
  while (!done) f.gui.frame();
  writer.join();
  f.scroll_to(1e9f);
  EXPECT_TRUE(f.gui.has_text("1999 ms"));
}

struct BrowserStub {
  TempDir bin;
  TempDir out;
  std::unique_ptr<testing::ScopedPath> path;
  explicit BrowserStub(int exit_code = 0) {
    testing::write_script(bin, "xdg-open",
                          "printf '%s\\n' \"$*\" >> '" + (out / "urls").string() + "'\n" +
                              "echo $$ >> '" + (out / "pids").string() + "'\nexit " +
                              std::to_string(exit_code) + "\n");
    path = std::make_unique<testing::ScopedPath>(bin.path());
  }
  std::vector<std::string> lines(const char* name) const {
    std::ifstream in(out / name);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

TEST(ResultsTable, BrowserButtonOpensTheFindingsUrlAndTheChildIsReaped) {
  BrowserStub stub;  // before the runtime's threads
  TableFixture f;
  f.fill({finding("127.0.0.1", 80, 1), finding("127.0.0.1", 22, 1), finding("127.0.0.1", 443, 1),
          finding("127.0.0.1", 8080, 1), finding("::1", 80, 1)});
  f.gui.frames(3);
  const auto before = f.gui.text_strings();
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(f.gui.click("🌐 Browser", i));
    EXPECT_EQ(f.gui.text_strings(), before) << "the table does not change";
    ASSERT_TRUE(testing::wait_until([&] { return stub.lines("pids").size() == i + 1; }, 10s));
  }
  EXPECT_EQ(stub.lines("urls"),
            (std::vector<std::string>{"http://127.0.0.1:80", "https://127.0.0.1:443",
                                      "http://127.0.0.1:8080", "http://[::1]:80"}));
  // Reaped: no zombie keeps its process entry.
  for (const auto& pid : stub.lines("pids")) {
    EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists("/proc/" + pid); }, 10s))
        << "xdg-open child " << pid << " left behind";
  }
}

TEST(ResultsTable, FailingBrowserLaunchChangesNothing) {
  for (bool installed : {true, false}) {
    TempDir empty;
    std::unique_ptr<BrowserStub> stub;
    std::unique_ptr<testing::ScopedPath> no_path;
    if (installed)
      stub = std::make_unique<BrowserStub>(3);  // "no browser"
    else
      no_path = std::make_unique<testing::ScopedPath>(empty.path(), false);
    TableFixture f;
    f.fill({finding("127.0.0.1", 443, 9)});
    f.gui.frames(3);
    const auto before = f.gui.text_strings();
    ASSERT_TRUE(f.gui.click("🌐 Browser"));
    f.gui.frames(3);
    EXPECT_EQ(f.gui.text_strings(), before);
    if (stub) {
      EXPECT_TRUE(testing::wait_until([&] { return stub->lines("pids").size() == 1; }, 10s));
    }
  }
}

}  // namespace
}  // namespace selvaro

namespace selvaro {
namespace {

// The first column's texts from top to bottom (the header row excluded).
std::vector<std::string> first_column(const TableFixture& f) {
  std::vector<std::string> out;
  for (const auto& row : text_rows(f.gui, ui::TextKind::Strong)) out.push_back(row.front());
  return out;
}

std::vector<testing::DrawnText> header_texts(const GuiHarness& gui) {
  std::vector<testing::DrawnText> out;
  for (const auto& t : gui.texts())
    if (t.kind == ui::TextKind::Strong) out.push_back(t);
  return out;
}

TEST(ResultsTable, HeaderClicksSortTheViewAndTheThirdRestoresArrivalOrder) {
  TableFixture f;
  // Distinct hosts name the rows; the other columns vary against them.
  const std::vector<ScanResult> arrival = {
      {"127.0.0.10", "m", "h1", NameLookup::On, 443, FindingKind::OpenPort, 7},
      {"::1", "m", "h2", NameLookup::On, 22, FindingKind::OpenPort, 1},
      {"127.0.0.9", "m", "h3", NameLookup::On, 0, FindingKind::Echo, 3},
      {"127.0.1.1", "m", "h4", NameLookup::On, 8080, FindingKind::OpenPort, 0},
      {"fd00::1", "m", "h5", NameLookup::On, 80, FindingKind::Echo, 9},
  };
  f.fill(arrival);
  f.gui.frames(3);
  const auto headers_before = header_texts(f.gui);
  ASSERT_EQ(f.gui.find_all("##sort").size(), 8u) << "every header but \"Aktion\" sorts";
  const auto hosts = [&] {
    std::vector<std::string> out;
    for (const auto& row : text_rows(f.gui, ui::TextKind::Strong)) out.push_back(row[2]);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(hosts(), (Names{"h1", "h2", "h3", "h4", "h5"}));

  struct Case {
    std::size_t header;  // index among the sortable headers
    Names ascending;
    Names descending;
  };
  const Case cases[] = {
      {0, {"h3", "h1", "h4", "h2", "h5"}, {"h5", "h2", "h4", "h1", "h3"}},  // IP
      {4, {"h3", "h2", "h5", "h1", "h4"}, {"h4", "h1", "h5", "h2", "h3"}},  // port
      {6, {"h3", "h5", "h1", "h2", "h4"}, {"h1", "h2", "h4", "h3", "h5"}},  // status
      {7, {"h4", "h2", "h3", "h1", "h5"}, {"h5", "h1", "h3", "h2", "h4"}},  // latency
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(f.gui.click("##sort", c.header));
    f.gui.frame();
    EXPECT_EQ(hosts(), c.ascending) << c.header;
    ASSERT_TRUE(f.gui.click("##sort", c.header));
    f.gui.frame();
    EXPECT_EQ(hosts(), c.descending) << c.header;
    ASSERT_TRUE(f.gui.click("##sort", c.header));
    f.gui.frame();
    EXPECT_EQ(hosts(), (Names{"h1", "h2", "h3", "h4", "h5"})) << c.header;
  }

  // Sorted by IP: the list keeps arrival order, the headers keep their texts
  // and places, and a finding appended meanwhile takes its sorted place.
  const auto sorts_before = f.order.full_sorts();
  const auto merges_before = f.order.merges();
  ASSERT_TRUE(f.gui.click("##sort", 0));
  f.gui.frame();
  EXPECT_EQ(f.results->copy(), arrival);
  const auto headers_sorted = header_texts(f.gui);
  ASSERT_EQ(headers_sorted.size(), headers_before.size());
  for (std::size_t i = 0; i < headers_before.size(); ++i) {
    EXPECT_EQ(headers_sorted[i].text, headers_before[i].text);
    EXPECT_EQ(headers_sorted[i].rect.Min.x, headers_before[i].rect.Min.x) << i;
  }
  f.results->with([](std::vector<ScanResult>& v) {
    v.push_back({"127.0.0.1", "m", "h6", NameLookup::On, 22, FindingKind::OpenPort, 2});
  });
  f.gui.frame();
  EXPECT_EQ(first_column(f),
            (Names{"127.0.0.1", "127.0.0.9", "127.0.0.10", "127.0.1.1", "::1", "fd00::1"}));
  EXPECT_EQ(f.order.full_sorts() - sorts_before, 1u)
      << "one sort for the click over all its frames, a merge for the append";
  EXPECT_EQ(f.order.merges() - merges_before, 1u);
}

TEST(ResultsTable, HoveringAPortShowsItsServiceName) {
  if (!std::filesystem::exists("/etc/services")) GTEST_SKIP() << "no services database (netbase)";
  TableFixture f;
  f.fill({finding("127.0.0.1", 22, 1), finding("127.0.0.1", 65000, 1),
          finding("127.0.0.1", 0, 1, FindingKind::Echo)});
  f.gui.frames(3);
  const auto before = f.gui.text_strings();
  struct Case {
    const char* cell;
    const char* tooltip;  // nothing for an echo finding
  };
  const Case cases[] = {
      {"22", "22/tcp — ssh"},
      {"65000", "65000/tcp — kein bekannter Dienst"},
      {"ICMP", nullptr},
  };
  for (const auto& c : cases) {
    const auto cell = f.gui.find_text(c.cell);
    ASSERT_TRUE(cell) << c.cell;
    f.gui.hover(cell->rect.GetCenter());
    f.gui.frame();
    std::vector<std::string> extra;
    for (const auto& t : f.gui.text_strings())
      if (std::find(before.begin(), before.end(), t) == before.end()) extra.push_back(t);
    if (c.tooltip)
      EXPECT_EQ(extra, std::vector<std::string>{c.tooltip}) << c.cell;
    else
      EXPECT_TRUE(extra.empty()) << c.cell;
  }
  // Away from the cells: the table as before.
  f.gui.hover(ImVec2(1100.0f, 700.0f));
  f.gui.frame();
  EXPECT_EQ(f.gui.text_strings(), before);
}

TEST(ResultsTable, EveryPortCellShowsItsTooltipInEveryOrder) {
  if (!std::filesystem::exists("/etc/services")) GTEST_SKIP() << "no services database (netbase)";
  TableFixture f;
  f.fill({finding("127.0.0.9", 22, 5), finding("127.0.0.1", 443, 1),
          finding("127.0.0.5", 0, 3, FindingKind::Echo), finding("::1", 80, 2),
          finding("127.0.0.2", 65000, 4)});
  f.gui.frames(3);
  const std::pair<const char*, const char*> ports[] = {
      {"22", "22/tcp — ssh"},
      {"443", "443/tcp — https"},
      {"80", "80/tcp — http"},
      {"65000", "65000/tcp — kein bekannter Dienst"}};
  // The port header, then the IP header, each ascending, descending and back
  // to arrival order.
  for (const std::size_t header : {4u, 4u, 4u, 0u, 0u, 0u}) {
    ASSERT_TRUE(f.gui.click("##sort", header));
    f.gui.frames(2);
    const SortOrder order = f.order.order();
    for (const auto& [cell, tooltip] : ports) {
      f.gui.hover(ImVec2(1100.0f, 700.0f));  // away first: the tooltip appears anew
      const auto at = f.gui.find_text(cell);
      ASSERT_TRUE(at) << cell;
      f.gui.hover(at->rect.GetCenter());
      f.gui.frame();
      EXPECT_TRUE(f.gui.has_text(tooltip))
          << cell << " in order " << header << "/" << order.descending;
      const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      ASSERT_TRUE(tip);
      EXPECT_TRUE(tip->Active && !tip->Hidden) << cell << ": shown, not only laid out";
    }
  }
}

// The texts that appear when the mouse rests on `cell`, beside those of the
// table itself.
std::vector<std::string> tooltip_of(TableFixture& f, std::string_view cell) {
  f.gui.hover(ImVec2(1100.0f, 700.0f));  // away first: the tooltip appears anew
  const auto before = f.gui.text_strings();
  const auto at = f.gui.find_text(cell);
  if (!at) return {"(no cell " + std::string(cell) + ")"};
  f.gui.hover(at->rect.GetCenter());
  f.gui.frame();
  std::vector<std::string> extra;
  for (const auto& t : f.gui.text_strings())
    if (std::find(before.begin(), before.end(), t) == before.end()) extra.push_back(t);
  return extra;
}

ScanResult device_row(std::string ip, std::vector<DeviceName> names, std::string maker,
                      std::string model, std::string kind, std::string device_type = {}) {
  ScanResult r{std::move(ip),
               "00:00:00:00:00:00",
               std::nullopt,
               NameLookup::On,
               631,
               FindingKind::OpenPort,
               1};
  r.device.names = std::move(names);
  r.device.maker = std::move(maker);
  r.device.model = std::move(model);
  r.device.kind = std::move(kind);
  r.device.device_type = std::move(device_type);
  return r;
}

// What a device said of itself: its best name under "Hostname" with every
// name in the tooltip, its kind, maker and model under "Gerät", which sorts
// like the other columns (rows it knows nothing of last).
TEST(ResultsTable, NamesAndDevicesOfTheRows) {
  TableFixture f;
  f.fill({device_row("198.18.0.5",
                     {{NameSource::Mdns, "drucker-buero.local", {}},
                      {NameSource::Netbios, "BUERO-DRUCKER", "HEIM"}},
                     "HP", "LaserJet M404", "printer", "urn:schemas-upnp-org:device:Printer:1"),
          finding("127.0.0.1", 22, 2),
          device_row("198.18.0.6", {{NameSource::Upnp, "Wohnzimmer TV", {}}}, "", "", "media")});
  f.gui.frames(3);
  using Row = std::vector<std::string>;
  const std::vector<Row> rows = text_rows(f.gui, ui::TextKind::Strong);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{"198.18.0.5", "00:00:00:00:00:00", "drucker-buero.local",
                          "🖨️ HP · LaserJet M404", "631", "OFFEN", "1 ms", "—"}));
  EXPECT_EQ(rows[1],
            (Row{"127.0.0.1", "00:00:00:00:00:00", "localhost", "22", "OFFEN", "2 ms", "—"}));
  EXPECT_EQ(rows[2], (Row{"198.18.0.6", "00:00:00:00:00:00", "Wohnzimmer TV", "📺", "631", "OFFEN",
                          "1 ms", "—"}));
  const auto header = f.gui.find_text("Gerät");
  const auto cell = f.gui.find_text("📺");
  ASSERT_TRUE(header && cell);
  EXPECT_FLOAT_EQ(cell->rect.Min.x, header->rect.Min.x) << "\"Gerät\" after \"Hostname\"";

  EXPECT_EQ(tooltip_of(f, "drucker-buero.local"),
            (Row{"mDNS: drucker-buero.local", "NetBIOS: BUERO-DRUCKER (Arbeitsgruppe HEIM)"}));
  EXPECT_EQ(tooltip_of(f, "localhost"), Row{"Reverse DNS: localhost"});
  EXPECT_EQ(tooltip_of(f, "🖨️ HP · LaserJet M404"),
            (Row{"Drucker", "UPnP-Typ: urn:schemas-upnp-org:device:Printer:1"}));
  EXPECT_EQ(tooltip_of(f, "📺"), Row{"Fernseher/Medien"});

  const auto ips = [&] {
    f.gui.frame();
    return first_column(f);
  };
  ASSERT_TRUE(f.gui.click("##sort", 3));
  EXPECT_EQ(ips(), (Row{"198.18.0.6", "198.18.0.5", "127.0.0.1"}));
  ASSERT_TRUE(f.gui.click("##sort", 3));
  EXPECT_EQ(ips(), (Row{"198.18.0.5", "198.18.0.6", "127.0.0.1"}));
  ASSERT_TRUE(f.gui.click("##sort", 3));
  EXPECT_EQ(ips(), (Row{"198.18.0.5", "127.0.0.1", "198.18.0.6"}));
}

// Names come while the run goes on, written into the rows of the list as it
// is (the same generation): a row keeps its place in the sorted view when its
// name arrives, rows found meanwhile take theirs among the others, and the
// next click on the header sorts by the names as they are then.
TEST(ResultsTable, ARowKeepsItsPlaceWhenItsNameArrives) {
  TableFixture f;
  const auto host = [](std::string ip, const char* name) {
    ScanResult r{
        std::move(ip), std::nullopt, std::nullopt, NameLookup::On, 22, FindingKind::OpenPort, 1};
    if (name) r.device.names = {{NameSource::Mdns, name, {}}};
    return r;
  };
  f.fill(
      {host("198.18.0.1", "d.local"), host("198.18.0.2", nullptr), host("198.18.0.3", "b.local")});
  f.gui.frames(3);
  ASSERT_TRUE(f.gui.click("##sort", 2));
  f.gui.frame();
  using Names = std::vector<std::string>;
  EXPECT_EQ(first_column(f), (Names{"198.18.0.2", "198.18.0.3", "198.18.0.1"}));

  f.results->with([](std::vector<ScanResult>& rows) {
    rows[1].device.names = {{NameSource::Mdns, "e.local", {}}};
  });
  f.gui.frames(2);
  EXPECT_EQ(first_column(f), (Names{"198.18.0.2", "198.18.0.3", "198.18.0.1"}));
  EXPECT_TRUE(f.gui.has_text("e.local")) << "the row shows its new name where it is";

  f.results->with(
      [&](std::vector<ScanResult>& rows) { rows.push_back(host("198.18.0.4", "c.local")); });
  f.gui.frame();
  EXPECT_EQ(first_column(f), (Names{"198.18.0.2", "198.18.0.3", "198.18.0.4", "198.18.0.1"}));
  EXPECT_EQ(f.order.full_sorts(), 1u);

  ASSERT_TRUE(f.gui.click("##sort", 2));
  f.gui.frame();
  EXPECT_EQ(first_column(f), (Names{"198.18.0.2", "198.18.0.1", "198.18.0.4", "198.18.0.3"}))
      << "descending by the names as they are now";
}

ServiceInfo tls_service(std::int64_t days_left, std::optional<HttpHead> http = std::nullopt) {
  ServiceInfo info;
  info.http = std::move(http);
  info.https = info.http.has_value();
  info.tls = TlsFacts{};
  info.tls->subject_cn = "nas.local";
  info.tls->sans = {"nas.local", "nas"};
  info.tls->not_after = 1801656000;  // 2027-02-03 12:00 UTC
  info.tls->days_left = days_left;
  info.tls->self_signed = true;
  info.tls->verify_error = "self-signed certificate";
  info.tls->version = "TLSv1.3";
  return info;
}

ServiceInfo greeting_service(std::string greeting) {
  ServiceInfo info;
  info.greeting = std::move(greeting);
  return info;
}

ScanResult service_row(std::string ip, std::uint16_t port, std::optional<ServiceInfo> service) {
  ScanResult r = finding(std::move(ip), port, 1);
  r.service = std::move(service);
  return r;
}

// "Dienst" after "Port/Typ": what answers on the port, orange while its
// certificate ends within 14 days and red once it has; hovering it or the
// port shows what the service said.
TEST(ResultsTable, ServiceCellsTheirColoursAndTooltips) {
  TableFixture f;
  f.fill(
      {service_row("198.18.0.1", 22, greeting_service("SSH-2.0-OpenSSH_9.2p1 Debian-2")),
       service_row("198.18.0.2", 443, tls_service(47, HttpHead{200, "nginx/1.22.1", "FRITZ!Box"})),
       service_row("198.18.0.3", 8443, tls_service(5)),
       service_row("198.18.0.4", 9443, tls_service(-2)),
       service_row("198.18.0.5", 23, std::nullopt)});
  f.gui.frames(3);
  using Row = std::vector<std::string>;
  const std::vector<Row> expected = {
      {"198.18.0.1", "00:00:00:00:00:00", "localhost", "22", "OpenSSH 9.2", "OFFEN", "1 ms", "—"},
      {"198.18.0.2", "00:00:00:00:00:00", "localhost", "443", "nginx 1.22", "OFFEN", "1 ms"},
      {"198.18.0.3", "00:00:00:00:00:00", "localhost", "8443", "TLS · 5 Tage", "OFFEN", "1 ms",
       "—"},
      {"198.18.0.4", "00:00:00:00:00:00", "localhost", "9443", "TLS · abgelaufen", "OFFEN", "1 ms",
       "—"},
      {"198.18.0.5", "00:00:00:00:00:00", "localhost", "23", "OFFEN", "1 ms", "—"},
  };
  EXPECT_EQ(text_rows(f.gui, ui::TextKind::Strong), expected);
  const auto header = f.gui.find_text("Dienst");
  const auto cell = f.gui.find_text("OpenSSH 9.2");
  ASSERT_TRUE(header && cell);
  EXPECT_FLOAT_EQ(cell->rect.Min.x, header->rect.Min.x);

  struct Colour {
    const char* cell;
    std::optional<ImVec4> colour;  // null: the plain text colour
  };
  const Colour colours[] = {
      {"OpenSSH 9.2", std::nullopt},
      {"nginx 1.22", std::nullopt},
      {"TLS · 5 Tage", ImVec4(1.0f, 0.65f, 0.0f, 1.0f)},
      {"TLS · abgelaufen", ImVec4(1.0f, 0.35f, 0.35f, 1.0f)},
  };
  for (const auto& c : colours) {
    const auto t = f.gui.find_text(c.cell);
    ASSERT_TRUE(t) << c.cell;
    EXPECT_EQ(t->kind == ui::TextKind::Colored, c.colour.has_value()) << c.cell;
    if (c.colour) {
      EXPECT_EQ(t->color.x, c.colour->x) << c.cell;
      EXPECT_EQ(t->color.y, c.colour->y) << c.cell;
      EXPECT_EQ(t->color.z, c.colour->z) << c.cell;
    }
  }

  const Row web = {"nginx 1.22 · „FRITZ!Box“",
                   "CN=nas.local · gültig bis 03.02.2027 (47 Tage) · selbst signiert",
                   "nicht vertrauenswürdig: self-signed certificate", "Auch für: nas",
                   "TLS: TLSv1.3"};
  EXPECT_EQ(tooltip_of(f, "nginx 1.22"), web);
  EXPECT_EQ(
      tooltip_of(f, "TLS · abgelaufen"),
      (Row{"CN=nas.local · abgelaufen am 03.02.2027 · selbst signiert",
           "nicht vertrauenswürdig: self-signed certificate", "Auch für: nas", "TLS: TLSv1.3"}));
  EXPECT_EQ(tooltip_of(f, "23"), Row{port_service_text(23)}) << "the port's name alone";
  if (!std::filesystem::exists("/etc/services")) GTEST_SKIP() << "no services database (netbase)";
  Row port_lines = {"443/tcp — https"};
  port_lines.insert(port_lines.end(), web.begin(), web.end());
  EXPECT_EQ(tooltip_of(f, "443"), port_lines);
  EXPECT_EQ(tooltip_of(f, "22"), (Row{"22/tcp — ssh", "SSH-2.0-OpenSSH_9.2p1 Debian-2"}));
}

// "Dienst" sorts like the others, rows without a service last either way;
// a service arriving in place while sorted leaves its row where it is, and
// the next click sorts by the texts as they are then.
TEST(ResultsTable, SortedByServiceARowKeepsItsPlaceWhenItsServiceArrives) {
  TableFixture f;
  f.fill({service_row("198.18.0.1", 80, greeting_service("c")),
          service_row("198.18.0.2", 81, std::nullopt),
          service_row("198.18.0.3", 82, greeting_service("a")),
          service_row("198.18.0.4", 83, greeting_service("b"))});
  f.gui.frames(3);
  const auto ips = [&] {
    f.gui.frame();
    return first_column(f);
  };
  using Names = std::vector<std::string>;
  ASSERT_TRUE(f.gui.click("##sort", 5));
  EXPECT_EQ(ips(), (Names{"198.18.0.3", "198.18.0.4", "198.18.0.1", "198.18.0.2"}));
  ASSERT_TRUE(f.gui.click("##sort", 5));
  EXPECT_EQ(ips(), (Names{"198.18.0.1", "198.18.0.4", "198.18.0.3", "198.18.0.2"}));
  ASSERT_TRUE(f.gui.click("##sort", 5));
  EXPECT_EQ(ips(), (Names{"198.18.0.1", "198.18.0.2", "198.18.0.3", "198.18.0.4"}));

  ASSERT_TRUE(f.gui.click("##sort", 5));
  EXPECT_EQ(ips(), (Names{"198.18.0.3", "198.18.0.4", "198.18.0.1", "198.18.0.2"}));
  const auto sorts = f.order.full_sorts();
  f.results->with([](std::vector<ScanResult>& rows) {
    rows[1].service = greeting_service("0 zuerst");  // filled in place, as the run does
  });
  f.gui.frames(2);
  EXPECT_EQ(first_column(f), (Names{"198.18.0.3", "198.18.0.4", "198.18.0.1", "198.18.0.2"}));
  EXPECT_TRUE(f.gui.has_text("0 zuerst")) << "the row shows its service where it is";
  EXPECT_EQ(f.order.full_sorts(), sorts);

  ASSERT_TRUE(f.gui.click("##sort", 5));
  EXPECT_EQ(ips(), (Names{"198.18.0.1", "198.18.0.4", "198.18.0.3", "198.18.0.2"}))
      << "descending by the services as they are now";
}

}  // namespace
}  // namespace selvaro
