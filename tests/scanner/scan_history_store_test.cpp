#include "scanner/scan_history_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

ScanInventory inventory(std::string target, std::int64_t time) {
  ScanResult found{
      "127.0.0.1", "00:00:00:00:00:00", "localhost", NameLookup::On, 22, FindingKind::OpenPort, 1};
  return inventory_of(std::move(target), time, {22}, false, {found});
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Kept, answered at once, written whole (0600 in a 0700 folder, no temporary
// left behind) and read back by a new store as the next start would.
TEST(ScanHistoryStore, KeepsEachTargetInAFileOfItsOwn) {
  TempDir dir;
  const fs::path folder = dir / "state/selvaro/scans";
  ScanHistoryStore store(folder);
  EXPECT_FALSE(store.previous("127.0.0.1"));
  store.keep(inventory("127.0.0.1", 5));
  EXPECT_EQ(store.previous("127.0.0.1"), inventory("127.0.0.1", 5)) << "before it is written";
  store.flush();
  EXPECT_EQ(names(folder), std::vector<std::string>{store.file_of("127.0.0.1").filename()});
  struct stat st {};
  ASSERT_EQ(::stat(store.file_of("127.0.0.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ScanHistoryStore next(folder);
  EXPECT_EQ(next.previous("127.0.0.1"), inventory("127.0.0.1", 5));
  EXPECT_FALSE(next.previous("127.0.0.2"));
  next.keep(inventory("127.0.0.1", 6));
  next.flush();
  EXPECT_EQ(ScanHistoryStore(folder).previous("127.0.0.1"), inventory("127.0.0.1", 6));
}

// The newest targets stay, the oldest go; the one just written stays even
// when it alone is beyond the byte bound.
TEST(ScanHistoryStore, KeepsTheNewestTargetsOnly) {
  TempDir dir;
  ScanHistoryStore store(dir.path(), 3);
  int i = 0;
  for (const char* target : {"t1", "t2", "t3", "t4", "t5"}) {
    store.keep(inventory(target, ++i));
    store.flush();
    // Older by their times on disk, whatever the file system's clock grain.
    fs::last_write_time(store.file_of(target),
                        fs::file_time_type::clock::now() + std::chrono::seconds(i));
  }
  std::vector<std::string> expected;
  for (const char* t : {"t3", "t4", "t5"}) expected.push_back(store.file_of(t).filename());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(dir.path()), expected);
  EXPECT_FALSE(store.previous("t1"));
  EXPECT_TRUE(store.previous("t3"));

  ScanHistoryStore tiny(dir / "tiny", 50, 10);
  tiny.keep(inventory("a", 1));
  tiny.flush();
  tiny.keep(inventory("b", 2));
  tiny.flush();
  EXPECT_EQ(names(dir / "tiny"), std::vector<std::string>{tiny.file_of("b").filename()});
}

// A damaged file is set aside under a name of its own, never over an earlier
// one, and the target starts afresh.
TEST(ScanHistoryStore, SetsADamagedFileAside) {
  TempDir dir;
  ScanHistoryStore store(dir.path());
  const fs::path file = store.file_of("127.0.0.1");
  for (const std::string damage : {"{\"version\": 1, \"hosts\": [", "not json"}) {
    std::ofstream(file, std::ios::binary) << damage;
    EXPECT_FALSE(store.previous("127.0.0.1"));
    EXPECT_FALSE(fs::exists(file));
  }
  std::string first = file.filename(), second = first;
  first.append(".bad");
  second.append(".bad.2");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{first, second}));
  EXPECT_EQ(read(dir / first), "{\"version\": 1, \"hosts\": [");
  EXPECT_EQ(read(dir / second), "not json");
  store.keep(inventory("127.0.0.1", 7));
  store.flush();
  EXPECT_EQ(ScanHistoryStore(dir.path()).previous("127.0.0.1"), inventory("127.0.0.1", 7));
  EXPECT_EQ(names(dir.path()).size(), 3u) << "set-aside files are not pruned";
}

}  // namespace
}  // namespace selvaro
