#include "monitor/monitor_journal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"
#include "support/runtime.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    h.check.port = 8080;
    h.id = 7;
    for (int i = 0; i < 4; ++i) {
      h.counts.record(1'000'000 + i, i != 2);
      h.history.push(i != 2 ? LatencyHistory::Entry(std::chrono::microseconds(100)) : std::nullopt);
    }
    state.hosts->set({h});
    ASSERT_TRUE(WatchListStore(list_file).save({{"a", "198.18.0.2", "N/A", {.port = 8080}, 7}}, 3));
    state.journal->append({{OutageEvent::Kind::Down, 7, "a", "198.18.0.2", 1'000'002}});
    save_monitor_on_exit(state);
  }  // the program's end keeps the figures
  MonitorState state(list_file, folder());
  load_watch_list(state);
  const auto hosts = state.hosts->copy();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].check.port, 8080);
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
    EXPECT_EQ(parsed.hosts->at(0).check.port, c.port);
    EXPECT_EQ(parse_watchlist(watchlist_json(*parsed.hosts, parsed.retries)).hosts, parsed.hosts);
  }
}

// A delete, a restart and an add: the new host never gets the deleted one's
// identity, so it shows none of its outages or figures.
TEST(MonitorJournal, ADeletedHostsIdentityIsNeverGivenAgain) {
  using Start = testing::TaskFixture<MonitorState>;
  const auto list_file = *watchlist_path_from_env();
  struct Case {
    const char* what;
    std::function<void()> before;  // what the earlier runs left
    std::vector<std::uint64_t> used;
  };
  const auto outage_of = [](std::uint64_t id) {
    return std::vector<OutageEvent>{{OutageEvent::Kind::Down, id, "alt", "198.18.0.3", 1'000},
                                    {OutageEvent::Kind::Up, id, {}, {}, 61'000}};
  };
  const auto counted = [](std::uint64_t id) {
    MonitoredHost h;
    h.id = id;
    for (int i = 0; i < 10; ++i) h.counts.record(1'000'000 + i, i % 2 == 0);
    return h;
  };
  const Case cases[] = {
      {"deleted in the window",
       [&] {
         Start run(list_file, folder());
         load_watch_list(run.app);
         add_watched_host(run.app, {"eins", "198.18.0.2", "N/A", {}, 0}, *run.ctx);
         add_watched_host(run.app, {"alt", "198.18.0.3", "N/A", {}, 0}, *run.ctx);
         const auto hosts = run.app.hosts->copy();
         ASSERT_EQ(hosts.size(), 2u);
         run.app.journal->append(outage_of(hosts[1].id));
         run.app.journal->save_figures({counted(hosts[0].id), counted(hosts[1].id)});
         run.app.hosts->with([](std::vector<MonitoredHost>& h) { h.pop_back(); });
         save_watch_list(run.app, *run.ctx);
       },
       {1, 2}},
      // The journal still holds hosts that a list from before the next
      // identity was kept no longer names.
      {"a list that keeps no next identity",
       [&] {
         fs::create_directories(list_file.parent_path());
         write(list_file,
               R"({"version":1,"hosts":[{"name":"eins","ip":"198.18.0.2","mac":"N/A","id":1}]})");
         MonitorJournal journal(folder());
         journal.load(0);
         journal.append(outage_of(2));
         journal.save_figures({counted(1), counted(3)});
       },
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::remove(list_file);
    c.before();
    std::uint64_t added = 0;
    {
      Start run(list_file, folder());
      load_watch_list(run.app);
      ASSERT_EQ(run.app.hosts->copy().size(), 1u);
      add_watched_host(run.app, {"neu", "198.18.0.4", "N/A", {}, 0}, *run.ctx);
      added = run.app.hosts->copy().back().id;
    }
    for (const auto id : c.used) EXPECT_NE(added, id);
    Start run(list_file, folder());
    load_watch_list(run.app);
    const auto hosts = run.app.hosts->copy();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1].name, "neu");
    EXPECT_EQ(hosts[1].id, added);
    EXPECT_EQ(hosts[1].outages.size, 0u) << "the deleted host's outage";
    EXPECT_EQ(hosts[1].counts.checked, 0u) << "the deleted host's figures";
    EXPECT_EQ(hosts[0].counts.checked, 10u) << "the kept host keeps its own";
  }
}

// Holds every write to disk until opened, as a slow or busy disk would.
class HeldDisk {
 public:
  std::function<void()> hook() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++writes_;
      changed_.notify_all();
      changed_.wait_for(lock, 10s, [&] { return open_; });
    };
  }
  bool wait_writes(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return writes_ >= n; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool open_ = false;
};

// The window asks for the problem line every frame: a write of the log or of
// the figures that the disk holds up never holds up the answer.
TEST(MonitorJournal, TheProblemLineNeverWaitsForTheDisk) {
  struct Case {
    const char* what;
    const char* log;  // the log before the start
    std::function<void(MonitorJournal&)> write;
    const char* problem;  // what the start found
  };
  MonitoredHost host;
  host.id = 1;
  host.counts.record(1'000'000, true);
  const Case cases[] = {
      {"an appended line", "",
       [](MonitorJournal& j) {
         j.append({{OutageEvent::Kind::Down, 1, "a", "198.18.0.2", 1}});
       },
       ""},
      {"the whole log rewritten", "kaputt\n",
       [](MonitorJournal& j) {
         j.append({{OutageEvent::Kind::Down, 1, "a", "198.18.0.2", 1}});
       },
       "Ausfallprotokoll outages.jsonl: 1 beschädigte Zeile(n) übersprungen."},
      {"the figures", "", [&](MonitorJournal& j) { j.save_figures({host}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    if (c.log[0] != '\0') write(folder() / "outages.jsonl", c.log);
    HeldDisk disk;
    MonitorJournal journal(folder(), disk.hook());
    journal.load(0);
    std::thread writer([&] { c.write(journal); });
    ASSERT_TRUE(disk.wait_writes(1));
    // The disk holds the write until opened below (10 s at most): a problem
    // line that waited for it would not come at all, so the bound only has to
    // be loose enough for a busy machine.
    auto asked = std::async(std::launch::async, [&] { return journal.problem(); });
    const bool answered = asked.wait_for(2s) == std::future_status::ready;
    disk.open();
    writer.join();
    ASSERT_TRUE(answered) << "the problem line waited for the disk";
    EXPECT_EQ(asked.get(), c.problem);
    EXPECT_EQ(journal.problem(), c.problem) << "the write succeeded";
  }
}

// A FIFO in the place of a kept file: the start neither waits for a writer
// nor reads it; it is set aside and the file begins anew.
TEST(MonitorJournal, AFifoInAFilesPlaceHoldsNothingUp) {
  struct Case {
    const char* file;
    const char* problem;
  };
  const Case cases[] = {
      {"outages.jsonl",
       "Ausfallprotokoll outages.jsonl nicht lesbar (keine reguläre Datei), als outages.jsonl.bad "
       "beiseitegelegt, neu begonnen."},
      {"monitor_figures.json",
       "monitor_figures.json nicht lesbar (keine reguläre Datei): Verfügbarkeit beginnt neu."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(folder());
    fs::create_directories(folder());
    const fs::path file = folder() / c.file;
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    MonitorJournal journal(folder());
    auto loading = std::async(std::launch::async, [&] { journal.load(5'000); });
    if (loading.wait_for(3s) != std::future_status::ready) {
      ADD_FAILURE() << "the start waits";
      // Lets a load blocked in open() go on: a writer appears and leaves.
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      loading.wait();
      continue;
    }
    EXPECT_EQ(journal.problem(), c.problem);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "set aside";
    std::size_t fifos = 0;
    for (const auto& e : fs::directory_iterator(folder())) fifos += e.is_fifo() ? 1 : 0;
    EXPECT_EQ(fifos, 1u) << "kept for a look";

    // Watching goes on, into regular files.
    MonitoredHost host;
    host.id = 1;
    host.counts.record(1'000'000, true);
    journal.append({{OutageEvent::Kind::Down, 1, "a", "198.18.0.2", 6'000}});
    journal.save_figures({host});
    MonitorJournal again(folder());
    again.load(7'000);
    EXPECT_EQ(again.problem(), "");
    EXPECT_EQ(again.outages().size(), 1u);
    EXPECT_TRUE(again.figures(1).has_value());
  }
}

}  // namespace
}  // namespace selvaro
