// The folder picker against a fake portal on a private session bus, and
// against a stub zenity when no portal is on the bus.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_dialogs.hpp"
#include "support/dbus_session.hpp"
#include "support/dialog_fixture.hpp"
#include "support/fake_portal.hpp"
#include "support/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_program.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::FakePortal;
using testing::PortalBehaviour;
using testing::TempDir;

// Asks for a folder on the runtime and waits for the answer (bounded).
std::optional<std::string> ask_folder_on(Runtime& runtime) {
  auto answer = asio::co_spawn(runtime.executor(), ask_folder(), asio::use_future);
  if (answer.wait_for(10s) != std::future_status::ready) return "(no answer in time)";
  return answer.get();
}

using ExportTest = testing::DialogTest;

TEST_F(ExportTest, FolderPickerUsesOpenFileForADirectory) {
  const auto folder = dir / "Ziel ördner";
  std::filesystem::create_directory(folder);
  FakePortal portal(PortalBehaviour::Choose, testing::file_uri(folder.string()));
  ASSERT_TRUE(portal.ok());
  EXPECT_EQ(ask_folder_on(*runtime), folder.string());
  portal.set(PortalBehaviour::Cancel);
  EXPECT_EQ(ask_folder_on(*runtime), std::nullopt);
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_TRUE(calls[0].directory);
  EXPECT_EQ(calls[0].title, "");
  EXPECT_FALSE(calls[0].has_current_folder);
}

TEST_F(ExportTest, FolderPickerFallsBackToZenity) {
  TempDir bin;
  testing::write_script(
      bin, "zenity",
      "printf '%s\\n' \"$@\" > '" + (dir / "zenity.args").string() + "'\necho '/srv/ablage'\n");
  testing::ScopedPath path(bin.path());
  EXPECT_EQ(ask_folder_on(*runtime), "/srv/ablage");
  EXPECT_EQ(testing::read_file(dir / "zenity.args"), "--file-selection\n--directory\n");
}

}  // namespace
}  // namespace selvaro
