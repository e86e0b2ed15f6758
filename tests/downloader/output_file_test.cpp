// The finished file's way to its name: data on the disk, the rename, then
// the folder on the disk, so that after a crash the name holds either the
// old file or the whole new one. This program's fsync and rename are watched
// (and then made as usual) to see what reaches the disk in which order.
#include "downloader/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "downloader/part_meta.hpp"
#include "downloader/stale_parts.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

// What the calls below saw while a test watched.
struct DiskLog {
  std::mutex mutex;
  bool watching = false;
  std::vector<std::string> events;

  void add(std::string event) {
    const std::lock_guard lock(mutex);
    if (watching) events.push_back(std::move(event));
  }
};

DiskLog& disk_log() {
  static DiskLog log;
  return log;
}

// Watches the disk calls for its lifetime.
class Watch {
 public:
  Watch() { set(true); }
  ~Watch() { set(false); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  std::vector<std::string> events() {
    const std::lock_guard lock(disk_log().mutex);
    return disk_log().events;
  }

 private:
  static void set(bool on) {
    const std::lock_guard lock(disk_log().mutex);
    disk_log().watching = on;
    disk_log().events.clear();
  }
};

std::string inode_text(ino_t inode) {
  return std::to_string(static_cast<unsigned long long>(inode));
}

// Take the place of the C library's functions for the whole test program
// (its parameter names are reserved ones).
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fsync(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0)
    selvaro::disk_log().add(std::string(S_ISDIR(info.st_mode) ? "fsync folder " : "fsync file ") +
                            selvaro::inode_text(info.st_ino));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int rename(const char* from, const char* to) noexcept {
  selvaro::disk_log().add(std::string("rename to ") + to);
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace selvaro {
namespace {

ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

TEST(OutputFile, CommitSyncsTheFileThenRenamesThenSyncsTheFolder) {
  const testing::TempDir dir;
  const std::filesystem::path target = dir / "a.bin";
  for (const bool replacing : {false, true}) {
    int error_number = 0;
    auto file = OutputFile::create(target.string(), error_number);
    ASSERT_TRUE(file) << error_number;
    ASSERT_TRUE(file->write_all("data"));
    const ino_t written = inode_of(file->temporary_path());
    Watch watch;
    EXPECT_FALSE(file->commit().has_value());
    const std::vector<std::string> expected = {"fsync file " + inode_text(written),
                                               "rename to " + target.string(),
                                               "fsync folder " + inode_text(inode_of(dir.path()))};
    EXPECT_EQ(watch.events(), expected) << (replacing ? "over an older file" : "a new file");
    EXPECT_EQ(testing::read_file(target), "data");
  }
}

}  // namespace
}  // namespace selvaro

// The notes beside a kept start are the user's alone, whatever the umask.
TEST(PartMeta, NotesAreReadableAndWritableByTheUserOnly) {
  testing::TempDir dir;
  const std::string path = (dir / "x.part.meta").string();
  const mode_t old_mask = ::umask(0);
  PartMeta meta;
  meta.url = "http://127.0.0.1/x?token=geheim";
  const bool written = write_part_meta(path, meta);
  ::umask(old_mask);
  ASSERT_TRUE(written);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_TRUE(read_part_meta(path));
  EXPECT_EQ(read_part_meta(path)->url, meta.url);
  // Notes too large to be read again are not written at all.
  meta.url.append(70000, 'x');
  EXPECT_FALSE(write_part_meta(path, meta));
  EXPECT_EQ(read_part_meta(path)->url, "http://127.0.0.1/x?token=geheim");
}

// Kept starts a week old go when the folder is used again; a younger one,
// the one being taken up and anything that is not this program's stay. The
// part that goes is the one the notes name, beside them under its name and
// ".meta": never a file their own name merely suggests.
TEST(StaleParts, OnlyOwnStartsOlderThanAWeekGo) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  enum class Notes {
    Own,        // written for the part by this program
    None,       // nothing beside the part
    Garbled,    // not this program's
    Unnamed,    // this program's form without the part's name: downloaded notes, say
    OtherPart,  // naming another part than the one their name suggests
  };
  struct Case {
    std::string name;  // the download's name
    Notes notes;
    std::chrono::hours age;
    bool spared;
    bool goes;
  };
  std::string long_name(245, 'n');
  long_name += "-long.iso";
  const Case cases[] = {
      {"old.iso", Notes::Own, kPartKeptFor + 1h, false, true},
      {long_name, Notes::Own, kPartKeptFor + 1h, false, true},
      {"young.iso", Notes::Own, kPartKeptFor - 1h, false, false},
      {"taken-up.iso", Notes::Own, kPartKeptFor + 1h, true, false},
      {"foreign.iso", Notes::None, kPartKeptFor + 100h, false, false},
      {"garbled.iso", Notes::Garbled, kPartKeptFor + 100h, false, false},
      {"setup.exe", Notes::Unnamed, kPartKeptFor + 100h, false, false},
      {"victim.iso", Notes::OtherPart, kPartKeptFor + 100h, false, false},
  };
  std::string spared;
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    const std::string part = OutputFile::part_path(path);
    dir.write(std::filesystem::path(part).filename().string(), "start");
    PartMeta meta;
    meta.url = "http://127.0.0.1/x";
    meta.part = std::filesystem::path(part).filename().string();
    if (c.notes == Notes::Unnamed) meta.part.clear();
    if (c.notes == Notes::OtherPart) meta.part = "old.iso.part";
    if (c.notes == Notes::Garbled) {
      dir.write(c.name + ".part.meta", "{not json");
    } else if (c.notes != Notes::None) {
      ASSERT_TRUE(write_part_meta(OutputFile::meta_path(path), meta)) << c.name;
    }
    std::filesystem::last_write_time(part, now - c.age);
    if (c.spared) spared = part;
  }
  EXPECT_EQ(remove_stale_parts(dir.path(), spared, now), 2);
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    EXPECT_EQ(std::filesystem::exists(OutputFile::part_path(path)), !c.goes) << c.name;
    EXPECT_EQ(std::filesystem::exists(OutputFile::meta_path(path)),
              !c.goes && c.notes != Notes::None)
        << c.name;
  }
}

}  // namespace
}  // namespace selvaro
