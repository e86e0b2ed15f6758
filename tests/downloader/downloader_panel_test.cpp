#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "downloader/download_texts.hpp"
#include "downloader/part_meta.hpp"
#include "harness/app_fixture.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::HttpReply;
using testing::HttpServer;

const char* const kTitle = "Nativer HTTP/Media Downloader (Asynchron via libcurl)";
const char* const kStart = "📥 Nativ Herunterladen";
const char* const kBusy = "Download läuft...";
const char* const kCancel = "⏹️ Abbrechen";
const char* const kVerified = "✅ entspricht der erwarteten Prüfsumme";

// Tab until `label` has the keyboard focus (bounded).
bool tab_to(testing::GuiHarness& gui, std::string_view label) {
  for (int i = 0; i < 20; ++i) {
    gui.press(testing::GuiHarness::Key::Tab);
    if (const auto item = gui.focused(); item && item->label == label) return true;
  }
  return false;
}

struct Panel : ::testing::Test {
  Panel() {
    f.app.select_tab("downloader");
    f.downloader().folder = dir.path().string();
    f.gui.frames(2);
  }
  // Runs frames until the task has ended (bounded).
  void frames_until_idle() {
    testing::wait_until([&] { return !f.downloader().run.running(); }, 20s,
                        [&] {
                          f.gui.frame();
                          std::this_thread::sleep_for(5ms);
                        });
    f.gui.frame();
  }

  testing::ScopedEnv no_proxies = testing::without_proxies();  // before the runtime's threads
  testing::TempDir dir;
  AppFixture f;
};

TEST_F(Panel, DrawsTheLayoutTopToBottom) {
  const auto title = f.gui.find_text(kTitle);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->kind, ui::TextKind::Strong);
  const auto url_label = f.gui.find_text("Direkte Media/Datei-URL:");
  const auto dir_label = f.gui.find_text("Zielverzeichnis:");
  const auto url_field = f.gui.find("##download_url");
  const auto dir_field = f.gui.find("##download_dir");
  const auto picker = f.gui.find("📁 Ordner wählen");
  const auto start = f.gui.find(kStart);
  const auto heading = f.gui.find_text("Status-Protokoll:");
  const auto status = f.gui.find("##download_status");
  ASSERT_TRUE(url_label && dir_label && url_field && dir_field && picker && start && heading &&
              status);
  EXPECT_EQ(heading->kind, ui::TextKind::Strong);
  EXPECT_LT(title->rect.Max.y, url_label->rect.Min.y);
  EXPECT_LT(url_label->rect.Max.x, url_field->rect.Min.x);
  EXPECT_LT(url_field->rect.Max.y, dir_field->rect.Min.y);
  EXPECT_FLOAT_EQ(url_field->rect.Min.x, dir_field->rect.Min.x);
  EXPECT_FLOAT_EQ(url_field->rect.GetWidth(), 280.0f);
  EXPECT_FLOAT_EQ(dir_field->rect.GetWidth(), 280.0f);
  // Grid spacing: 10 between the columns (after the widest label), 8 between the rows.
  const auto sum_label = f.gui.find_text("Prüfsumme (SHA-256, optional)");
  ASSERT_TRUE(sum_label);
  EXPECT_FLOAT_EQ(url_field->rect.Min.x - sum_label->rect.Max.x, 10.0f);
  EXPECT_FLOAT_EQ(dir_field->rect.Min.y - url_field->rect.Max.y, 8.0f);
  EXPECT_GT(picker->rect.Min.x, dir_field->rect.Max.x)
      << "the folder button sits right of the field";
  EXPECT_LT(picker->rect.Min.y, dir_field->rect.Max.y);
  EXPECT_LT(dir_field->rect.Max.y, start->rect.Min.y);
  EXPECT_LT(start->rect.Max.y, heading->rect.Min.y);
  EXPECT_LT(heading->rect.Max.y, status->rect.Min.y);
  // Four text rows high at least, and as wide as the panel.
  EXPECT_GE(status->rect.GetHeight(), 4 * ImGui::GetTextLineHeight());
  EXPECT_GT(status->rect.GetWidth(), 1000.0f);
  EXPECT_FALSE(f.gui.has_text(kBusy));
  EXPECT_EQ(f.downloader().status->copy(), "Bereit für Downloads.");
}

// A field too narrow for its text shows the whole of it when hovered; one
// that shows all of it adds nothing.
TEST_F(Panel, LongUrlsAndFoldersShowWholeAsTooltip) {
  const std::string long_folder =
      "/home/anwender/Dokumente/Projekte/2026/Netzwerk/Downloads/Projekt";
  const std::string long_url =
      "http://127.0.0.1:8080/releases/2026/12/selvaro-images/disk-image.iso";
  struct Case {
    const char* field;
    std::string text;
    bool tooltip;
  };
  const Case cases[] = {
      {"##download_url", long_url, true},
      {"##download_url", "http://127.0.0.1/a.iso", false},
      {"##download_dir", long_folder, true},
      {"##download_dir", "/tmp/x", false},
  };
  for (const auto& c : cases) {
    const bool url = c.field == std::string_view("##download_url");
    f.downloader().url.clear();
    f.downloader().folder.clear();
    (url ? f.downloader().url : f.downloader().folder).append(c.text);
    f.gui.hover(ImVec2(1100.0f, 700.0f));
    f.gui.frames(2);
    const auto field = f.gui.find(c.field);
    ASSERT_TRUE(field) << c.field;
    f.gui.hover(field->rect.GetCenter());
    f.gui.frames(2);
    EXPECT_EQ(f.gui.has_text(c.text), c.tooltip) << c.text;
  }
}

TEST_F(Panel, BlankUrlStartsNothing) {
  for (const char* blank : {"", "   ", "\t \u00a0\u3000"}) {
    f.downloader().url = blank;
    f.downloader().status->set("Bereit für Downloads.");
    ASSERT_TRUE(f.gui.click(kStart));
    EXPECT_EQ(f.downloader().status->copy(), "Bitte eine gültige URL eingeben!");
    EXPECT_FALSE(f.downloader().run.running());
    f.gui.frame();
    EXPECT_TRUE(f.gui.has_item(kStart));
    EXPECT_FALSE(f.gui.has_text(kBusy));
  }
}

TEST_F(Panel, StartShowsTheBusyRowUntilTheTaskEnds) {
  auto server = std::make_unique<HttpServer>([](const testing::HttpRequest&) {
    HttpReply silent;  // holds the task busy until the server goes
    silent.end = HttpReply::End::Hold;
    return silent;
  });
  ASSERT_TRUE(f.gui.type_into("##download_url", " " + server->url("/file.bin")));
  EXPECT_EQ(f.downloader().url, " " + server->url("/file.bin"));
  const auto idle_start = f.gui.find(kStart);
  const auto idle_status = f.gui.find("##download_status");
  ASSERT_TRUE(idle_start && idle_status);

  ASSERT_TRUE(f.gui.click(kStart));
  // The click frame: flag set and the message written before the status field is drawn.
  EXPECT_TRUE(f.downloader().run.running());
  EXPECT_EQ(f.downloader().status->copy(), "Verbindung wird aufgebaut...");

  f.gui.frame();
  EXPECT_TRUE(f.gui.has_text(kBusy));
  EXPECT_FALSE(f.gui.has_item(kStart));
  EXPECT_TRUE(f.ctx->take_animation_request()) << "the spinner keeps frames coming";
  // The busy row is as tall as the button row: nothing below it moves, and
  // its text sits where the button's did.
  const auto busy_status = f.gui.find("##download_status");
  const auto busy = f.gui.find_text(kBusy);
  ASSERT_TRUE(busy_status && busy);
  EXPECT_EQ(busy_status->rect.Min.y, idle_status->rect.Min.y);
  EXPECT_EQ(busy->rect.Min.y, idle_start->rect.Min.y + ImGui::GetStyle().FramePadding.y);
  EXPECT_EQ(f.downloader().url, " " + server->url("/file.bin")) << "the field is not trimmed";

  // The status field is read-only.
  ASSERT_TRUE(f.gui.type_into("##download_status", "edited"));
  EXPECT_EQ(f.downloader().status->copy(), "Verbindung wird aufgebaut...");

  testing::wait_until([&] { return !server->requests().empty(); }, 10s);
  server.reset();  // the connection closes without an answer
  frames_until_idle();
  EXPECT_TRUE(f.gui.has_item(kStart));
  EXPECT_FALSE(f.gui.has_text(kBusy));
  EXPECT_EQ(f.gui.find("##download_status")->rect.Min.y, idle_status->rect.Min.y);
  f.ctx->take_animation_request();
  f.gui.frame();
  EXPECT_FALSE(f.ctx->take_animation_request());
  const std::string text = f.downloader().status->copy();
  EXPECT_EQ(text.rfind("Verbindungsfehler: error sending request for url (", 0), 0u) << text;
}

TEST_F(Panel, ProgressBarAndRateBesideTheBusyRow) {
  auto server = std::make_unique<HttpServer>([](const testing::HttpRequest&) {
    HttpReply reply;  // a quarter in two pieces, then silence until the server goes
    reply.head = testing::http_head(200, "OK", {{"Content-Length", "4000"}});
    reply.body = {std::string(500, 'a'), std::string(500, 'b')};
    reply.gap = 400ms;
    reply.end = HttpReply::End::Hold;
    return reply;
  });
  f.downloader().url = server->url("/quarter.bin");
  f.downloader().progress->set({9, 9, 1.0});  // a former download's figures
  ASSERT_TRUE(f.gui.click(kStart));
  f.gui.frame();
  EXPECT_FALSE(f.gui.has_text("100.0%")) << "the start forgets the former figures";
  testing::wait_until([&] { return f.gui.has_text("25.0%") && f.gui.has_text("0.0 MB/s"); }, 20s,
                      [&] {
                        f.gui.frame();
                        std::this_thread::sleep_for(5ms);
                      });
  const auto busy = f.gui.find_text(kBusy);
  const auto bar = f.gui.find_text("25.0%");
  const auto rate = f.gui.find_text("0.0 MB/s");
  ASSERT_TRUE(busy && bar && rate);
  EXPECT_GT(bar->rect.Min.x, busy->rect.Max.x);
  EXPECT_GT(rate->rect.Min.x, bar->rect.Max.x);
  EXPECT_NEAR(bar->rect.GetCenter().y, busy->rect.GetCenter().y, 1.0f);
  EXPECT_NEAR(rate->rect.GetCenter().y, busy->rect.GetCenter().y, 1.0f);
  // The status texts stay as they are.
  EXPECT_EQ(f.downloader().status->copy(), "Download läuft: 25.0% (0.00 MB / 0.00 MB)");

  server.reset();
  frames_until_idle();
  EXPECT_FALSE(f.gui.has_text("25.0%"));
  EXPECT_FALSE(f.gui.has_text("0.0 MB/s"));
}

// The cancel button sits in the busy row, the rows below stay where they
// were; a click stops the download and keeps its partial file.
TEST_F(Panel, CancelButtonStopsTheDownloadAndKeepsThePart) {
  const HttpServer server([](const testing::HttpRequest&) {
    HttpReply reply;  // a quarter, then silence
    reply.head = testing::http_head(200, "OK", {{"Content-Length", "4000"}});
    reply.body = {std::string(1000, 'a')};
    reply.end = HttpReply::End::Hold;
    return reply;
  });
  const auto idle_status = f.gui.find("##download_status");
  const auto idle_start = f.gui.find(kStart);
  ASSERT_TRUE(idle_status && idle_start);
  EXPECT_FALSE(f.gui.has_item(kCancel));
  f.downloader().url = server.url("/file.bin");
  ASSERT_TRUE(f.gui.click(kStart));
  f.gui.frame();
  const auto early = f.gui.find(kCancel);
  ASSERT_TRUE(early) << "shown with the busy row";
  testing::wait_until([&] { return f.gui.has_text("25.0%"); }, 20s,
                      [&] {
                        f.gui.frame();
                        std::this_thread::sleep_for(5ms);
                      });
  const auto cancel = f.gui.find(kCancel);
  const auto busy = f.gui.find_text(kBusy);
  const auto bar = f.gui.find_text("25.0%");
  ASSERT_TRUE(cancel && busy && bar);
  EXPECT_EQ(cancel->rect.Min.x, early->rect.Min.x) << "the bar does not push the button";
  EXPECT_EQ(cancel->rect.Min.y, idle_start->rect.Min.y);
  EXPECT_EQ(cancel->rect.GetHeight(), idle_start->rect.GetHeight());
  EXPECT_GT(cancel->rect.Min.x, busy->rect.Max.x);
  EXPECT_GT(bar->rect.Min.x, cancel->rect.Max.x);
  EXPECT_EQ(f.gui.find("##download_status")->rect.Min.y, idle_status->rect.Min.y);

  ASSERT_TRUE(f.gui.click(kCancel));
  f.gui.frame();
  EXPECT_TRUE(f.gui.has_item(kStart));
  EXPECT_FALSE(f.gui.has_item(kCancel));
  EXPECT_EQ(f.gui.find("##download_status")->rect.Min.y, idle_status->rect.Min.y);
  EXPECT_TRUE(testing::wait_until(
      [&] { return f.downloader().status->copy() == "Download abgebrochen: file.bin"; }, 5s))
      << f.downloader().status->copy();
  EXPECT_EQ(testing::read_file(dir / "file.bin.part"), std::string(1000, 'a'));
  EXPECT_FALSE(std::filesystem::exists(dir / "file.bin"));
}

TEST_F(Panel, TheKeyboardReachesTheCancelButton) {
  HttpReply silent;
  silent.end = HttpReply::End::Hold;
  const HttpServer server([&](const testing::HttpRequest&) { return silent; });
  f.downloader().url = server.url("/k.bin");
  ASSERT_TRUE(f.gui.click(kStart));
  f.gui.frame();
  ASSERT_TRUE(tab_to(f.gui, kCancel));
  EXPECT_TRUE(f.downloader().run.running()) << "reaching the button does not press it";
  f.gui.press(testing::GuiHarness::Key::Space);
  EXPECT_FALSE(f.downloader().run.running());
  EXPECT_TRUE(testing::wait_until(
      [&] { return f.downloader().status->copy() == "Download abgebrochen: k.bin"; }, 5s))
      << f.downloader().status->copy();
}

TEST_F(Panel, ABadChecksumIsRefusedBeforeAnythingIsSent) {
  const HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "abc"); });
  f.downloader().url = server.url("/abc.txt");
  const auto label = f.gui.find_text("Prüfsumme (SHA-256, optional)");
  const auto field = f.gui.find("##download_checksum");
  const auto folder = f.gui.find("##download_dir");
  ASSERT_TRUE(label && field && folder);
  EXPECT_GT(field->rect.Min.y, folder->rect.Max.y) << "the third row of the grid";
  EXPECT_FLOAT_EQ(field->rect.Min.x, folder->rect.Min.x);
  for (const char* bad : {"abc", "md5:900150983cd24fb0d6963f7d28e17f72", "sha256:xyz"}) {
    ASSERT_TRUE(f.gui.type_into("##download_checksum", bad));
    ASSERT_TRUE(f.gui.click(kStart));
    EXPECT_EQ(f.downloader().status->copy(),
              "Ungültige Prüfsumme: erwartet werden 64 Hexadezimalziffern (SHA-256), wahlweise "
              "mit \"sha256:\" davor.");
    EXPECT_FALSE(f.downloader().run.running());
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.requests().empty());
}

// After a success the sum shows with a copy button; a sum that differs
// keeps the file from its name and shows neither.
TEST_F(Panel, TheSumIsShownAndCopiedOrTheMismatchTold) {
  const HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "abc"); });
  const std::string sum = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  f.downloader().url = server.url("/abc.txt");
  f.downloader().checksum = "SHA256:" + sum.substr(0, 10) + "F20015AD";  // wrong length
  ASSERT_TRUE(f.gui.click(kStart));
  EXPECT_FALSE(f.downloader().run.running());

  f.downloader().checksum = " sha256:" + std::string(64, 'A');
  ASSERT_TRUE(f.gui.click(kStart));
  frames_until_idle();
  EXPECT_EQ(f.downloader().status->copy(),
            "Prüfsumme stimmt nicht überein, die Datei wurde nicht gespeichert!\nErwartet: " +
                std::string(64, 'a') + "\nErhalten: " + sum);
  EXPECT_FALSE(std::filesystem::exists(dir / "abc.txt"));
  EXPECT_EQ(testing::read_file(dir / "abc.txt.part"), "abc");
  EXPECT_FALSE(f.gui.has_item("Kopieren##sha256"));
  EXPECT_FALSE(f.gui.has_text(kVerified));
  std::filesystem::remove(dir / "abc.txt.part");

  f.downloader().checksum = "sha256:" + sum;
  ASSERT_TRUE(f.gui.click(kStart));
  f.gui.frame();
  EXPECT_FALSE(f.gui.has_item("Kopieren##sha256")) << "not while the next download runs";
  frames_until_idle();
  EXPECT_EQ(testing::read_file(dir / "abc.txt"), "abc");
  const auto shown = f.gui.find_text("SHA-256: " + sum);
  const auto copy = f.gui.find("Kopieren##sha256");
  const auto status_field = f.gui.find("##download_status");
  ASSERT_TRUE(shown && copy && status_field);
  EXPECT_GT(shown->rect.Min.y, status_field->rect.Max.y);
  EXPECT_GT(copy->rect.Min.x, shown->rect.Max.x);
  const auto verified = f.gui.find_text(kVerified);
  ASSERT_TRUE(verified) << "a match is said, not only the sum shown";
  EXPECT_GT(verified->rect.Min.x, copy->rect.Max.x);
  ASSERT_TRUE(f.gui.click("Kopieren##sha256"));
  EXPECT_STREQ(ImGui::GetClipboardText(), sum.c_str());

  // Without an expected sum there is nothing to confirm.
  f.downloader().checksum.clear();
  ASSERT_TRUE(f.gui.click(kStart));
  frames_until_idle();
  EXPECT_TRUE(f.gui.has_text("SHA-256: " + sum));
  EXPECT_FALSE(f.gui.has_text(kVerified));
}

TEST_F(Panel, FinishedDownloadKeepsItsMessage) {
  const HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "content"); });
  f.downloader().url = server.url("/done.txt");
  ASSERT_TRUE(f.gui.click(kStart));
  frames_until_idle();
  const std::string expected =
      "✅ Download erfolgreich!\nGespeichert unter: \"" + (dir / "done.txt").string() + "\"";
  EXPECT_EQ(f.downloader().status->copy(), expected);
  EXPECT_EQ(testing::read_file(dir / "done.txt"), "content");
  f.gui.frames(3);
  EXPECT_EQ(f.downloader().status->copy(), expected);
  EXPECT_TRUE(f.gui.has_item(kStart));
}

// A kept start of this program from another address stops the download;
// the panel offers to start over beside the start button, for that download
// only. Starting over drops the old start and fetches the whole anew.
TEST_F(Panel, AnotherAddressesPartCanBeDroppedToStartOver) {
  const char* const kStartOver = "🔄 Neu beginnen";
  const HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "version 2"); });
  dir.write("x.iso.part", "a start of version 1");
  PartMeta meta;
  meta.url = "http://127.0.0.1:1/latest/x.iso";
  meta.part = "x.iso.part";
  meta.etag = "\"v1\"";
  ASSERT_TRUE(write_part_meta((dir / "x.iso.part.meta").string(), meta));
  EXPECT_FALSE(f.gui.has_item(kStartOver));

  f.downloader().url = server.url("/v2/x.iso");
  ASSERT_TRUE(f.gui.click(kStart));
  frames_until_idle();
  const std::string text = f.downloader().status->copy();
  EXPECT_EQ(text.rfind("Eine angefangene Datei von einer anderen Adresse liegt im Weg: ", 0), 0u)
      << text;
  const auto start = f.gui.find(kStart);
  const auto start_over = f.gui.find(kStartOver);
  ASSERT_TRUE(start && start_over);
  EXPECT_EQ(start_over->rect.Min.y, start->rect.Min.y) << "in the start button's row";
  EXPECT_GT(start_over->rect.Min.x, start->rect.Max.x);
  EXPECT_TRUE(server.requests().empty());

  // Another URL in the field: the offer is not for it.
  f.downloader().url = server.url("/v3/x.iso");
  f.gui.frames(2);
  EXPECT_FALSE(f.gui.has_item(kStartOver));
  f.downloader().url = server.url("/v2/x.iso");
  f.gui.frames(2);

  ASSERT_TRUE(f.gui.click(kStartOver));
  frames_until_idle();
  EXPECT_EQ(f.downloader().status->copy(),
            "✅ Download erfolgreich!\nGespeichert unter: \"" + (dir / "x.iso").string() + "\"");
  EXPECT_EQ(testing::read_file(dir / "x.iso"), "version 2");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.iso.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.iso.part.meta"));
  EXPECT_FALSE(f.gui.has_item(kStartOver));
}

TEST_F(Panel, OneLetterUrlFailsInTheTask) {
  f.downloader().url = "a";
  ASSERT_TRUE(f.gui.click(kStart));
  frames_until_idle();
  const std::string text = f.downloader().status->copy();
  EXPECT_EQ(text.rfind("Verbindungsfehler: builder error", 0), 0u) << text;
}

// The user's download folder, configured with a name that is not UTF-8: the
// field shows a replacement character, the download goes into the folder.
TEST(PanelFolder, ConfiguredFolderNotInUtf8GetsTheDownload) {
  const testing::ScopedEnv no_proxies = testing::without_proxies();  // before the runtime's threads
  const testing::TempDir dir;
  const std::filesystem::path latin1 = dir / "Downloads-j\xF6rg";  // Latin-1 byte
  ASSERT_TRUE(std::filesystem::create_directory(latin1));
  AppEnvironment env;
  env.download_dir = latin1.string();
  AppFixture f(std::move(env));
  f.app.select_tab("downloader");
  f.gui.frames(2);
  EXPECT_EQ(f.downloader().folder, (dir / "Downloads-j\xEF\xBF\xBDrg").string());

  const HttpServer server(
      [](const testing::HttpRequest&) { return testing::http_reply(200, "OK", "content"); });
  f.downloader().url = server.url("/done.txt");
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(testing::wait_until([&] { return !f.downloader().run.running(); }, 20s,
                                  [&] {
                                    f.gui.frame();
                                    std::this_thread::sleep_for(5ms);
                                  }));
  EXPECT_EQ(f.downloader().status->copy(), "✅ Download erfolgreich!\nGespeichert unter: " +
                                               quoted_path((latin1 / "done.txt").string()));
  EXPECT_EQ(testing::read_file(latin1 / "done.txt"), "content");

  // A folder typed over it is taken as typed.
  const std::filesystem::path typed = dir / "getippt";
  ASSERT_TRUE(std::filesystem::create_directory(typed));
  ASSERT_TRUE(f.gui.type_into("##download_dir", typed.string()));
  ASSERT_TRUE(f.gui.click(kStart));
  ASSERT_TRUE(testing::wait_until([&] { return !f.downloader().run.running(); }, 20s,
                                  [&] {
                                    f.gui.frame();
                                    std::this_thread::sleep_for(5ms);
                                  }));
  EXPECT_EQ(testing::read_file(typed / "done.txt"), "content");
}

}  // namespace
}  // namespace selvaro
