#include "monitor/monitor_journal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {
namespace {

std::filesystem::path folder() {
  return std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "selvaro";
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

constexpr const char* kClosed = R"({"host":1,"name":"a","ip":"198.18.0.2","down":1000})"
                                "\n"
                                R"({"host":1,"up":61000})"
                                "\n";

struct TornCase {
  const char* what;
  std::string text;
  std::size_t outages;
  const char* problem;  // part of the line shown; empty: none
};

TEST(MonitorJournal, ADamagedTailIsSkippedAndSaidOnce) {
  const TornCase cases[] = {
      {"whole", kClosed, 1, ""},
      {"torn last line", std::string(kClosed) + R"({"host":2,"name":"b","ip":"x","do)", 1,
       "unvollständige letzte Zeile übersprungen"},
      {"garbage between", std::string(kClosed) + "\x01\x02\n" + R"({"host":2,"up":5})" + "\n", 1,
       "1 beschädigte Zeile(n) übersprungen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    write(folder() / "outages.jsonl", c.text);
    MonitorJournal journal(folder());
    journal.load(100'000);
    const auto outages = journal.outages();
    ASSERT_EQ(outages.size(), c.outages);
    EXPECT_EQ(outages[0].span, (OutageSpan{1000, 61000, false}));
    EXPECT_NE(journal.problem().find(c.problem), std::string::npos) << journal.problem();
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(journal.problem(), "");
    }

    // The next append puts the log down whole: every line parses, and the
    // next start has nothing to say.
    journal.append({{OutageEvent::Kind::Down, 3, "c", "198.18.0.3", 200'000}});
    std::istringstream lines(read(folder() / "outages.jsonl"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
      EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    EXPECT_GE(count, 2u);
    MonitorJournal again(folder());
    again.load(300'000);
    EXPECT_EQ(again.problem(), "");
    ASSERT_EQ(again.outages().size(), c.outages + 1);
    EXPECT_TRUE(again.outages().back().span.end_unknown) << "open at exit: its end is unknown";
  }
}

TEST(MonitorJournal, OnlyTheLastOutagesAreKept) {
  MonitorJournal journal(folder());
  journal.load(0);
  for (std::uint64_t i = 0; i < MonitorJournal::kMaxLines; ++i) {
    const auto t = static_cast<std::int64_t>(i) * 10;
    journal.append(
        {{OutageEvent::Kind::Down, 1, "a", "x", t}, {OutageEvent::Kind::Up, 1, {}, {}, t + 5}});
  }
  MonitorJournal again(folder());
  again.load(0);
  EXPECT_LE(again.outages().size(), MonitorJournal::kMaxLines);
  EXPECT_GE(again.outages().size(), MonitorJournal::kMaxOutages);
  EXPECT_EQ(again.outages().back().span.start_ms,
            static_cast<std::int64_t>(MonitorJournal::kMaxLines - 1) * 10);
}

// The figures, the outages, ports, identities and retries come back after a restart.
TEST(MonitorJournal, FiguresAndListSurviveARestart) {
  const auto list_file = watchlist_path_from_env();
  {
    MonitorState state(list_file, folder());
    MonitoredHost h;
    h.name = "a";
    h.ip = "198.18.0.2";
    h.mac = "N/A";
    h.port = 8080;
    h.id = 7;
    for (int i = 0; i < 4; ++i) {
      h.counts.record(1'000'000 + i, i != 2);
      h.history.push(i != 2 ? LatencyHistory::Entry(std::chrono::microseconds(100)) : std::nullopt);
    }
    state.hosts->set({h});
    ASSERT_TRUE(WatchListStore(list_file).save({{"a", "198.18.0.2", "N/A", 8080, 7}}, 3));
    state.journal->append({{OutageEvent::Kind::Down, 7, "a", "198.18.0.2", 1'000'002}});
  }  // the state's end keeps the figures
  MonitorState state(list_file, folder());
  load_watch_list(state);
  const auto hosts = state.hosts->copy();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].port, 8080);
  EXPECT_EQ(hosts[0].id, 7u);
  EXPECT_EQ(state.retries->load(), 3u);
  EXPECT_EQ(hosts[0].counts.checked, 4u);
  EXPECT_DOUBLE_EQ(*hosts[0].counts.overall(), 0.75);
  EXPECT_EQ(hosts[0].history.size(), 4u);
  ASSERT_EQ(hosts[0].outages.size, 1u);
  EXPECT_EQ(hosts[0].outages.spans[0], (OutageSpan{1'000'002, std::nullopt, true}));
  EXPECT_EQ(state.next_host_id, 8u);
}

TEST(WatchListFile, PortsAndRetries) {
  struct Case {
    const char* text;
    std::uint16_t port;
    std::uint32_t retries;
    bool valid;
  };
  const Case cases[] = {
      {R"({"version":1,"hosts":[{"name":"a","ip":"1","mac":"N/A"}]})", 80, 1, true},
      {R"({"version":1,"retries":4,"hosts":[{"name":"a","ip":"1","mac":"N/A","port":22}]})", 22, 4,
       true},
      {R"({"version":1,"hosts":[{"name":"a","ip":"1","mac":"N/A","port":70000}]})", 0, 1, false},
      {R"({"version":1,"retries":0,"hosts":[]})", 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_watchlist(c.text);
    ASSERT_EQ(parsed.hosts.has_value(), c.valid) << parsed.error;
    if (!c.valid) continue;
    EXPECT_EQ(parsed.retries, c.retries);
    EXPECT_EQ(parsed.hosts->at(0).port, c.port);
    EXPECT_EQ(parse_watchlist(watchlist_json(*parsed.hosts, parsed.retries)).hosts, parsed.hosts);
  }
}

}  // namespace
}  // namespace selvaro
