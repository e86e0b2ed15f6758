// The watch list's file: round trip, atomic replacement, and what happens
// with a corrupt or unreadable file and an unwritable folder.
#include "monitor/watchlist_store.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/types.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const std::vector<WatchTarget> kHosts = {
    {"Router", "127.0.0.1", "00:00:00:00:00:00"},
    {"  Drucker \"2\" — Flur", " 198.18.0.5", "N/A"},
    {"fd00::1", "fd00::1", "N/A"},
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// In a forked child: drops every capability (CAP_DAC_OVERRIDE among them),
// so that file modes bind even for root. False when the kernel refuses.
bool drop_all_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& d : data) d.effective = d.permitted = d.inheritable = 0;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a child without capabilities; its exit status (0 = all
// checks held, 90 = capabilities could not be dropped).
template <class F>
int without_capabilities(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!drop_all_capabilities()) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(WatchListStore, RoundTripWithPrivateFileAndFolder) {
  TempDir dir;
  const auto file = dir / "config" / "selvaro" / "watchlist.json";
  WatchListStore store(file);
  EXPECT_TRUE(store.load().empty()) << "no file: an empty list";
  EXPECT_EQ(store.problem(), "");
  ASSERT_TRUE(store.save(kHosts));
  EXPECT_EQ(store.problem(), "");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"watchlist.json"})
      << "no temporary file left";
  WatchListStore again(file);
  EXPECT_EQ(again.load(), kHosts);
  ASSERT_TRUE(again.save({}));
  EXPECT_TRUE(WatchListStore(file).load().empty());
  EXPECT_TRUE(WatchListStore().load().empty()) << "without a path nothing is kept";
  EXPECT_FALSE(WatchListStore().save(kHosts));
}

TEST(WatchListStore, CrashBetweenWriteAndRenameLeavesTheOldList) {
  TempDir dir;
  const auto file = dir / "watchlist.json";
  ASSERT_TRUE(WatchListStore(file).save(kHosts));
  const std::string old_bytes = testing::read_file(file);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The new list is written in full; the process dies before the rename.
    replace_file_atomically(file, watchlist_json({{"neu", "127.0.0.2", "N/A"}}), 0600,
                            [] { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the hook did not run";
  EXPECT_EQ(testing::read_file(file), old_bytes);
  WatchListStore store(file);
  EXPECT_EQ(store.load(), kHosts);
  EXPECT_EQ(store.problem(), "") << "a left-over temporary file is no problem";
  ASSERT_TRUE(store.save({}));
  EXPECT_TRUE(WatchListStore(file).load().empty());
}

TEST(WatchListStore, CorruptOrUnreadableFileIsSetAsideAndTheListStartsEmpty) {
  struct Case {
    const char* what;
    std::string content;  // empty: a folder in the file's place
    const char* problem;  // the start of the problem line
  };
  const Case cases[] = {
      {"truncated JSON", "{\"version\": 1, \"hosts\": [{\"name\": \"a\"", "beschädigt"},
      {"not JSON at all", "\x01\x02 binary", "beschädigt"},
      {"empty file", " ", "beschädigt"},
      {"an array", "[]", "beschädigt"},
      {"entry without mac", R"({"hosts": [{"name": "a", "ip": "127.0.0.1"}]})", "beschädigt"},
      {"number as name", R"({"hosts": [{"name": 1, "ip": "x", "mac": "N/A"}]})", "beschädigt"},
      {"later version", R"({"version": 2, "hosts": []})", "beschädigt"},
      {"invalid UTF-8", "{\"hosts\": [{\"name\": \"\xFF\", \"ip\": \"x\", \"mac\": \"N/A\"}]}",
       "beschädigt"},
      {"a folder in its place (unreadable)", "", "nicht lesbar"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / "watchlist.json";
    if (c.content.empty())
      fs::create_directory(file);
    else
      dir.write("watchlist.json", c.content);
    WatchListStore store(file);
    EXPECT_TRUE(store.load().empty()) << c.what;
    EXPECT_NE(store.problem().find(c.problem), std::string::npos)
        << c.what << ": " << store.problem();
    EXPECT_NE(store.problem().find("watchlist.json.bad"), std::string::npos) << store.problem();
    EXPECT_EQ(store.problem().find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(fs::exists(file)) << c.what;
    ASSERT_TRUE(fs::exists(dir / "watchlist.json.bad")) << c.what;
    if (!c.content.empty()) {
      EXPECT_EQ(testing::read_file(dir / "watchlist.json.bad"), c.content) << c.what;
    }
    // The next save writes a new file beside the one set aside.
    ASSERT_TRUE(store.save(kHosts)) << c.what;
    EXPECT_EQ(WatchListStore(file).load(), kHosts) << c.what;
    if (!c.content.empty()) {
      EXPECT_EQ(testing::read_file(dir / "watchlist.json.bad"), c.content) << c.what;
    }
  }
}

TEST(WatchListStore, WithoutPrivilegesUnreadableFileAndUnwritableFolder) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // An unreadable file in a writable folder: set aside, list empty.
  const auto readable_folder = dir / "a";
  fs::create_directory(readable_folder);
  const auto unreadable = dir.write("a/watchlist.json", watchlist_json(kHosts));
  ::chmod(unreadable.c_str(), 0000);
  // A corrupt file in a folder that cannot be changed: it stays where and
  // as it is, and nothing is saved over it.
  const auto locked_folder = dir / "b";
  const auto corrupt = dir.write("b/watchlist.json", "{kaputt");
  ::chmod(locked_folder.c_str(), 0500);
  // A valid list in a folder that cannot be written: loads, saves fail.
  const auto ro_folder = dir / "c";
  const auto valid = dir.write("c/watchlist.json", watchlist_json(kHosts));
  ::chmod(ro_folder.c_str(), 0500);
  // No folder yet, below a parent that cannot be written.
  const auto missing = dir / "c" / "selvaro" / "watchlist.json";

  const int rc = without_capabilities([&] {
    WatchListStore a(unreadable);
    if (!a.load().empty()) return 1;
    if (a.problem().find("nicht lesbar") == std::string::npos) return 2;
    if (fs::exists(unreadable) || !fs::exists(unreadable.string() + ".bad")) return 3;

    WatchListStore b(corrupt);
    if (!b.load().empty()) return 4;
    if (b.problem().find("beschädigt") == std::string::npos) return 5;
    if (b.save(kHosts)) return 6;
    if (testing::read_file(corrupt) != "{kaputt") return 7;

    WatchListStore c(valid);
    if (c.load() != kHosts || !c.problem().empty()) return 8;
    if (c.save({})) return 9;
    if (c.problem().find("nicht gespeichert") == std::string::npos) return 10;
    if (WatchListStore(valid).load() != kHosts) return 11;

    WatchListStore d(missing);
    if (!d.load().empty() || !d.problem().empty()) return 12;
    if (d.save(kHosts) || d.problem().find("nicht gespeichert") == std::string::npos) return 13;
    return 0;
  });
  ::chmod(locked_folder.c_str(), 0700);
  ::chmod(ro_folder.c_str(), 0700);
  if (rc == 90) GTEST_SKIP() << "capabilities could not be dropped";
  EXPECT_EQ(rc, 0) << "failed check " << rc << " (see the numbers in the test)";
}

TEST(WatchListStore, AFileSetAsideNeverReplacesAnEarlierOne) {
  TempDir dir;
  const auto file = dir / "watchlist.json";
  dir.write("watchlist.json.bad", "die erste");
  dir.write("watchlist.json.bad.3", "die dritte");
  struct Step {
    std::string content;
    const char* set_aside_as;
  };
  const Step steps[] = {{"{kaputt 2", "watchlist.json.bad.2"},
                        {"{kaputt 4", "watchlist.json.bad.4"},
                        {"{kaputt 5", "watchlist.json.bad.5"}};
  for (const auto& step : steps) {
    dir.write("watchlist.json", step.content);
    WatchListStore store(file);
    EXPECT_TRUE(store.load().empty());
    EXPECT_NE(store.problem().find(std::string("als ") + step.set_aside_as + " beiseitegelegt"),
              std::string::npos)
        << store.problem();
    EXPECT_EQ(testing::read_file(dir / step.set_aside_as), step.content);
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(testing::read_file(dir / "watchlist.json.bad"), "die erste");
  EXPECT_EQ(testing::read_file(dir / "watchlist.json.bad.3"), "die dritte");
}

TEST(WatchListStore, AFifoOrADeviceInTheFilesPlaceIsSetAsideWithoutWaitingOrReading) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO nobody writes to",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / "watchlist.json";
    c.make(file);
    auto loading = std::async(std::launch::async, [file] {
      WatchListStore store(file);
      const auto started = std::chrono::steady_clock::now();
      const bool empty = store.load().empty();
      return std::tuple(empty, store.problem(), std::chrono::steady_clock::now() - started);
    });
    if (loading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": the load waits";
      // Lets a load blocked in open() go on: a writer appears and leaves.
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      loading.wait();
      continue;
    }
    const auto [empty, problem, took] = loading.get();
    EXPECT_TRUE(empty) << c.what;
    EXPECT_NE(problem.find("nicht lesbar (keine reguläre Datei)"), std::string::npos)
        << c.what << ": " << problem;
    EXPECT_LT(took, std::chrono::milliseconds(100)) << c.what << ": nothing is read";
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "watchlist.json.bad"))) << c.what;
  }
}

// How long one run of `f` took, in milliseconds.
template <class F>
double ms_of(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Far above a linear parse even under the sanitizers and on a loaded machine,
// far below a quadratic one: the figures are printed, the bound only catches
// the wrong order of growth.
constexpr double kParseBoundMs = 15'000.0;

TEST(WatchListStore, ParsingTakesLinearTimeAndBoundedDepth) {
  // 400,000 members in one object (4.7 MB): linear, well under a second;
  // a lookup among the earlier members, minutes.
  std::string wide = R"({"version": 1, "hosts": [])";
  for (int i = 0; i < 400'000; ++i) wide += ",\"k" + std::to_string(i) + "\":0";
  wide += "}";
  ASSERT_GT(wide.size(), 4'500'000u);
  // A list of a megabyte: about 13,000 hosts.
  std::vector<WatchTarget> many;
  for (std::size_t i = 0; i < 13'000; ++i)
    many.push_back(
        {"Host " + std::to_string(i), "198.18." + std::to_string(i % 256) + ".1", "N/A"});
  const std::string list = watchlist_json(many);
  ASSERT_GT(list.size(), 1024u * 1024u);
  struct Case {
    const char* what;
    const std::string& text;
    std::size_t hosts;
  };
  const Case cases[] = {{"400,000 keys", wide, 0}, {"1 MB list", list, many.size()}};
  for (const auto& c : cases) {
    ParsedWatchList parsed;
    const double ms = ms_of([&] { parsed = parse_watchlist(c.text); });
    std::printf("[ figure   ] %s (%zu bytes): %.2f ms\n", c.what, c.text.size(), ms);
    ASSERT_TRUE(parsed.hosts) << c.what << ": " << parsed.error;
    EXPECT_EQ(parsed.hosts->size(), c.hosts) << c.what;
    EXPECT_LT(ms, kParseBoundMs) << c.what;
  }
  EXPECT_EQ(parse_watchlist(list).hosts, many);

  // Nesting: a list nests three deep; a file of brackets ends early.
  const std::string brackets(std::size_t{16} * 1024 * 1024, '[');
  ParsedWatchList deep;
  const double ms = ms_of([&] { deep = parse_watchlist(brackets); });
  std::printf("[ figure   ] 16 MiB of brackets: %.2f ms\n", ms);
  EXPECT_FALSE(deep.hosts);
  EXPECT_EQ(deep.error, "zu tief verschachtelt");
  EXPECT_LT(ms, kParseBoundMs);
  const auto nested = [](int depth) {
    return R"({"hosts": [], "x": )" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  EXPECT_TRUE(parse_watchlist(nested(60)).hosts) << "unknown members may nest a little";
  EXPECT_EQ(parse_watchlist(nested(100)).error, "zu tief verschachtelt");
}

TEST(WatchListStore, ReasonsAndDuplicateMembersAsInAParsedDocument) {
  struct Case {
    const char* text;
    std::optional<std::vector<WatchTarget>> hosts;
    const char* error;
  };
  using Hosts = std::vector<WatchTarget>;
  const Case cases[] = {
      {R"({"hosts": [{"name": "a", "ip": "b", "mac": "c"}]})", Hosts{{"a", "b", "c"}}, ""},
      {R"({"version": 1, "hosts": [], "extra": {"x": [1, {"y": null}]}})", Hosts{}, ""},
      {R"({"hosts": [{"name": 1, "name": "a", "ip": "b", "mac": "c", "z": [1]}]})",
       Hosts{{"a", "b", "c"}}, ""},
      {R"({"hosts": 5, "hosts": [{"name": "a", "ip": "b", "mac": "c"}]})", Hosts{{"a", "b", "c"}},
       ""},
      {R"({"hosts": [{"name": "a", "ip": "b", "mac": "c"}], "hosts": {}})", std::nullopt,
       "keine Liste \"hosts\""},
      {R"({"hosts": [{"name": "a", "ip": "b", "mac": "c"}, {"name": "a", "ip": "b"}, 3]})",
       std::nullopt, "Eintrag 2 unvollständig"},
      {R"({"hosts": [[], {"name": "a", "ip": "b", "mac": "c"}]})", std::nullopt,
       "Eintrag 1 unvollständig"},
      {R"({"hosts": [{"name": "a", "ip": {"v": "b"}, "mac": "c"}]})", std::nullopt,
       "Eintrag 1 unvollständig"},
      {R"({"version": 2, "hosts": []})", std::nullopt, "unbekannte Version"},
      {R"({"version": 1.0, "hosts": []})", std::nullopt, "unbekannte Version"},
      {R"({"version": [1], "hosts": []})", std::nullopt, "unbekannte Version"},
      {R"({"version": 2, "version": 1, "hosts": []})", Hosts{}, ""},
      {R"({"hosts": []})", Hosts{}, ""},
      {R"({})", std::nullopt, "keine Liste \"hosts\""},
      {R"([])", std::nullopt, "kein JSON-Objekt"},
      {R"("text")", std::nullopt, "kein JSON-Objekt"},
      {R"({"version": 2, "hosts": [)", std::nullopt, "kein gültiges JSON"},
      {R"({"hosts": []} x)", std::nullopt, "kein gültiges JSON"},
      {"", std::nullopt, "kein gültiges JSON"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_watchlist(c.text);
    EXPECT_EQ(parsed.hosts, c.hosts) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace selvaro
