// The downloader's folder button against a fake portal on a private session
// bus: the dialog is waited for off the GUI thread, and its answer reaches the
// folder field in a later frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "downloader/download_texts.hpp"
#include "harness/app_fixture.hpp"
#include "support/dbus_session.hpp"
#include "support/fake_portal.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::FakePortal;
using testing::PortalBehaviour;

const char* const kPicker = "📁 Ordner wählen";
const char* const kStartDir = "/srv/vorher";

struct FolderDialog : ::testing::Test {
  FolderDialog() {
    f.app.select_tab("downloader");
    f.downloader().folder = kStartDir;
    f.gui.frames(2);
  }
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    ASSERT_TRUE(portal.ok());
  }

  // Frames, as the window draws them after a repaint request, until `done`
  // holds (bounded).
  bool frames_until(const std::function<bool()>& done) {
    return testing::wait_until(done, 10s, [this] {
      f.gui.frame();
      std::this_thread::sleep_for(2ms);
    });
  }
  bool picker_disabled() const {
    const auto picker = f.gui.find(kPicker);
    return picker && picker->disabled;
  }
  // The dialog's task has ended and a frame has taken its answer: the button
  // was drawn enabled after the task let go.
  bool dialog_closed() const {
    return !f.downloader().folder_request->copy().open && !picker_disabled();
  }
  // Clicks the button, waits until the portal holds the request and draws a
  // frame with the dialog open.
  bool open_dialog() {
    const std::size_t before = portal.calls().size();
    if (!f.gui.click(kPicker) || !portal.wait_for_calls(before + 1, 10s)) return false;
    f.gui.frame();
    return picker_disabled();
  }

  testing::ScopedEnv no_proxies = testing::without_proxies();  // before the runtime's threads
  testing::TempDir dir;
  testing::PrivateSessionBus bus;  // before every thread that opens the bus
  FakePortal portal{PortalBehaviour::Hold};
  AppFixture f;
};

TEST_F(FolderDialog, WindowKeepsDrawingAndReactingWhileTheDialogIsOpen) {
  EXPECT_FALSE(picker_disabled());
  ASSERT_TRUE(open_dialog());

  // The portal holds the answer back; frames go on and the button is greyed.
  for (int i = 0; i < 5; ++i) {
    f.gui.frame();
    EXPECT_TRUE(f.gui.has_text("Zielverzeichnis:"));
    EXPECT_TRUE(picker_disabled());
  }
  ASSERT_TRUE(f.gui.type_into("##download_url", "http://127.0.0.1:9/datei.bin"));
  EXPECT_EQ(f.downloader().url, "http://127.0.0.1:9/datei.bin");
  EXPECT_EQ(f.downloader().folder, kStartDir);

  // A click on the greyed button opens no second dialog.
  ASSERT_TRUE(f.gui.click(kPicker));
  f.gui.frames(3);
  EXPECT_TRUE(picker_disabled());
  EXPECT_EQ(portal.calls().size(), 1u);

  const auto chosen = dir / "Ziel ördner";
  std::filesystem::create_directory(chosen);
  const auto repaints = f.ctx->repaint_requests();
  portal.answer_held(PortalBehaviour::Choose, testing::file_uri(chosen.string()));
  ASSERT_TRUE(frames_until([&] { return f.downloader().folder == chosen.string(); }))
      << f.downloader().folder;
  EXPECT_GT(f.ctx->repaint_requests(), repaints) << "the answer asks for a frame";
  f.gui.frame();
  EXPECT_FALSE(picker_disabled());
  EXPECT_EQ(f.downloader().url, "http://127.0.0.1:9/datei.bin");

  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u) << "the greyed button opened no second dialog";
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_TRUE(calls[0].directory);
  EXPECT_EQ(calls[0].title, "");
  EXPECT_FALSE(calls[0].has_current_folder);

  // The button works again.
  portal.set(PortalBehaviour::Hold);
  ASSERT_TRUE(open_dialog());
  portal.answer_held(PortalBehaviour::Choose, testing::file_uri(dir.path().string()));
  ASSERT_TRUE(frames_until([&] { return f.downloader().folder == dir.path().string(); }));
  EXPECT_EQ(portal.calls().size(), 2u);
}

TEST_F(FolderDialog, CancelOrDismissLeavesTheFieldAsItIs) {
  for (const auto behaviour : {PortalBehaviour::Cancel, PortalBehaviour::Dismiss}) {
    portal.set(PortalBehaviour::Hold);
    ASSERT_TRUE(open_dialog());
    // Typed while the dialog is open: the field is the user's until an answer comes.
    ASSERT_TRUE(f.gui.type_into("##download_dir", "/srv/getippt"));
    EXPECT_EQ(f.downloader().folder, "/srv/getippt");
    portal.answer_held(behaviour);
    ASSERT_TRUE(frames_until([&] { return dialog_closed(); }));
    f.gui.frames(2);
    EXPECT_EQ(f.downloader().folder, "/srv/getippt");
    f.downloader().folder = kStartDir;
  }
  EXPECT_EQ(portal.calls().size(), 2u);
}

TEST_F(FolderDialog, ChosenFolderReplacesTextBeingTyped) {
  ASSERT_TRUE(open_dialog());
  ASSERT_TRUE(f.gui.type_into("##download_dir", "/srv/halb"));
  const auto chosen = dir / "gewählt";
  portal.answer_held(PortalBehaviour::Choose, testing::file_uri(chosen.string()));
  ASSERT_TRUE(frames_until([&] { return dialog_closed(); }));
  EXPECT_EQ(f.downloader().folder, chosen.string());
  // Further typing no longer goes into the old text.
  f.gui.type("x");
  f.gui.frame();
  EXPECT_EQ(f.downloader().folder, chosen.string());
}

// A folder name that is not UTF-8 is shown with a replacement character, but
// the download goes into the folder itself.
TEST_F(FolderDialog, ChosenFolderNotInUtf8IsShownValidAndDownloadedInto) {
  const std::filesystem::path latin1 = dir / "j\xF6rg";  // Latin-1 byte
  ASSERT_TRUE(std::filesystem::create_directory(latin1));
  ASSERT_TRUE(open_dialog());
  portal.answer_held(PortalBehaviour::Choose, testing::file_uri(latin1.string()));
  ASSERT_TRUE(frames_until([&] { return dialog_closed(); }));
  EXPECT_EQ(f.downloader().folder, (dir / "j\xEF\xBF\xBDrg").string());

  const testing::HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "inhalt"); });
  f.downloader().url = server.url("/datei.txt");
  ASSERT_TRUE(f.gui.click("📥 Nativ Herunterladen"));
  ASSERT_TRUE(frames_until([&] { return !f.downloader().run.running(); }));
  EXPECT_EQ(f.downloader().status->copy(), "✅ Download erfolgreich!\nGespeichert unter: " +
                                               quoted_path((latin1 / "datei.txt").string()));
  EXPECT_EQ(testing::read_file(latin1 / "datei.txt"), "inhalt");
}

// No portal on the bus and no zenity on PATH: nothing to ask, nothing changes.
struct FolderDialogWithoutDialogs : ::testing::Test {
  testing::TempDir empty;
  testing::PrivateSessionBus bus;
  testing::ScopedPath path{empty.path(), false};  // before the runtime's threads
  AppFixture f;
};

TEST_F(FolderDialogWithoutDialogs, FolderStaysAndTheButtonComesBack) {
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  f.app.select_tab("downloader");
  f.downloader().folder = kStartDir;
  f.gui.frames(2);
  ASSERT_TRUE(f.gui.click(kPicker));
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto picker = f.gui.find(kPicker);
        return picker && !picker->disabled && !f.downloader().folder_request->copy().open;
      },
      10s,
      [&] {
        f.gui.frame();
        std::this_thread::sleep_for(2ms);
      }));
  f.gui.frame();
  EXPECT_EQ(f.downloader().folder, kStartDir);
}

}  // namespace
}  // namespace selvaro
