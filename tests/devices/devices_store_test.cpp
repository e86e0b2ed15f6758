#include "devices/devices_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "devices/device_keeper.hpp"

namespace selvaro {
namespace {

std::filesystem::path fresh_file() {
  auto path = *devices_path_from_env();
  std::filesystem::remove_all(path.parent_path());
  return path;
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

HostSighting sighting(std::string ip, std::string mac) {
  HostSighting s;
  s.ip = std::move(ip);
  s.mac = std::move(mac);
  return s;
}

// A name given in one run is there in the next, and stays with the device
// when it turns up at another address; the file is the user's alone.
TEST(DevicesStore, ARenameSurvivesARestartAndFollowsTheDevice) {
  const auto file = fresh_file();
  {
    DeviceKeeper keeper(DevicesStore(file), {});
    keeper.load();
    keeper.merge(std::vector{sighting("198.18.0.40", "00:1b:21:00:00:40")});
    keeper.book->with(
        [](DeviceBook& b) { find_device(b, "00:1b:21:00:00:40")->own_name = "Handy"; });
    keeper.save();
  }
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DeviceKeeper again(DevicesStore(file), {});
  again.load();
  again.merge(std::vector{sighting("198.18.0.41", "00:1b:21:00:00:40")});
  const DeviceBook book = again.book->copy();
  ASSERT_EQ(book.devices.size(), 1u);
  EXPECT_EQ(book.devices[0].own_name, "Handy");
  EXPECT_EQ(own_name_of(book, "", "198.18.0.41"), "");
  EXPECT_EQ(own_name_of(book, "00:1B:21:00:00:40", "198.18.0.41"), "Handy");
  EXPECT_EQ(book.devices[0].ipv4.front(), "198.18.0.41");
}

// A damaged or oversized file is set aside, never overwritten, and the list
// starts empty with a line that says so; odd entries are left out.
TEST(DevicesStore, DamagedOversizedAndOddFiles) {
  struct Case {
    std::string text;
    bool set_aside;
    std::size_t devices;
  };
  const std::string big = std::string(kMaxDevicesFileBytes + 1, ' ');
  const Case cases[] = {
      {"{\"devices\": [", true, 0},
      {"[1, 2]", true, 0},
      {big, true, 0},
      {R"({"version": 1, "devices": [
          {"mac": "00:1b:21:00:00:01", "ipv4": ["198.18.0.1", "kein", "fd00::1"], "own_name": "Router"},
          {"mac": "ff:ff:ff:ff:ff:ff"}, {"mac": "nonsense"}, {"ipv4": []}, 7,
          {"ipv4": ["198.18.0.9"], "events": [{"time": 1, "kind": "joined", "text": "x"},
                                               {"kind": "unknown"}]}]})",
       false, 2},
  };
  for (const Case& c : cases) {
    const auto file = fresh_file();
    write(file, c.text);
    DevicesStore store(file);
    const auto devices = store.load();
    EXPECT_EQ(devices.size(), c.devices);
    EXPECT_EQ(std::filesystem::exists(file.string() + ".bad"), c.set_aside);
    EXPECT_EQ(store.problem().empty(), !c.set_aside) << store.problem();
    if (c.devices == 2) {
      EXPECT_EQ(devices[0].ipv4, std::vector<std::string>{"198.18.0.1"});
      EXPECT_EQ(devices[0].own_name, "Router");
      EXPECT_EQ(devices[1].events.size(), 1u);
    }
    if (c.set_aside) {
      // A second damaged file goes beside the first.
      write(file, "{");
      DevicesStore(file).load();
      EXPECT_TRUE(std::filesystem::exists(file.string() + ".bad.2"));
    }
  }
}

}  // namespace
}  // namespace selvaro
