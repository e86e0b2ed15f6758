#include "downloader/download_task.hpp"
#include "downloader/download_texts.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "core/task_context.hpp"
#include "core/version.hpp"
#include "downloader/part_meta.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpHeaders;
using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using testing::read_file;
using testing::TempDir;

// A run of the test's own guard, started the way the tab starts one.
RunGuard::Run started(const RunGuard& guard, TaskContext& ctx) {
  return std::move(*guard.start(ctx.handle()));
}

const char* const kSuccess = "✅ Download erfolgreich!\nGespeichert unter: ";

// The state the GUI would see at one repaint.
struct Seen {
  bool downloading;
  std::string status;
  DownloadProgress progress;
};

// A runtime, the shared values of one download and a GUI context whose
// repaint requests record what a frame would show.
class Download : public ::testing::Test {
 protected:
  ~Download() override { runtime->shutdown(); }

  // Starts a download the way the panel does and waits for its end.
  std::string download(const std::string& url, const std::string& folder, StallLimit stall = {},
                       OtherPartChoice other_part = {}) {
    status->set("Verbindung wird aufgebaut...");
    progress->set({});
    const std::size_t before = seen().size();
    ctx->spawn(run_download(url, folder, status, started(guard, *ctx), stall, progress, {}, retries,
                            std::move(other_part)));
    testing::wait_until([&] { return !guard.running(); }, 30s);
    EXPECT_FALSE(guard.running()) << "the download did not end";
    // The flag falls just before the task's last repaint: wait for that too.
    const auto ended = [&] {
      const auto all = seen();
      return all.size() > before && !all.back().downloading;
    };
    testing::wait_until(ended, 30s, {}, 1ms);
    return status->copy();
  }

  std::string in_dir(const std::string& name) const { return (dir / name).string(); }
  std::string success(const std::string& name) const {
    return kSuccess + std::string("\"") + in_dir(name) + "\"";
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex);
    return repaints;
  }
  // Exactly one repaint after the flag went down, and it shows the final text.
  void expect_clean_end(const std::string& final_text) {
    const auto all = seen();
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_TRUE(all[i].downloading) << i;
    EXPECT_FALSE(all.back().downloading);
    EXPECT_EQ(all.back().status, final_text);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen().size(), all.size()) << "no repaint after the end";
  }

  // Loopback only: no proxy may take the requests elsewhere. Before the
  // runtime's threads.
  testing::ScopedEnv no_proxies = testing::without_proxies();
  std::unique_ptr<Runtime> runtime = testing::make_runtime();
  Shared<std::string> status = make_shared_value<std::string>("Bereit für Downloads.");
  RunGuard guard;
  Shared<DownloadProgress> progress = make_shared_value<DownloadProgress>();
  // Dropped connections are tried again after short pauses.
  Retries retries{3, 20ms};
  std::mutex mutex;
  std::vector<Seen> repaints;
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime, [this] {
    Seen s{guard.running(), status->copy(), progress->copy()};
    std::lock_guard lock(mutex);
    repaints.push_back(std::move(s));
  });
  TempDir dir;
};

HttpServer serve_paths(std::map<std::string, HttpReply> replies) {
  return HttpServer([replies = std::move(replies)](const HttpRequest& req) {
    const auto it = replies.find(req.target);
    return it != replies.end() ? it->second : testing::http_reply(404, "Not Found", "nope");
  });
}

// A port on 127.0.0.1 that nobody listens on.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 stays the answer when either call fails: nothing listens there either.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    addr.sin_port = 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Compares file contents without printing megabytes on a mismatch.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << (diff.first - got.begin());
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

TEST_F(Download, CompleteBodiesAreSavedAndReportedAsSuccess) {
  const std::string big = pattern(std::size_t{300} * 1024);
  struct Case {
    const char* path;
    HttpReply reply;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"/length.bin", testing::http_reply(200, "OK", big), big},
      {"/chunked.bin", testing::http_chunked({"abc", "defg", big}), "abcdefg" + big},
      {"/until-close.bin", testing::http_until_close({"one ", "two"}), "one two"},
      {"/empty.bin", testing::http_reply(200, "OK"), ""},
      {"/no-content.bin", testing::http_reply(204, "No Content"), ""},
      {"/created.bin", testing::http_reply(201, "Created", "new"), "new"},
      {"/odd-2xx.bin", testing::http_reply(299, "Whatever", "x"), "x"},
      // Delivered as received: no content decoding.
      {"/packed.gz",
       testing::http_reply(200, "OK", "\x1f\x8b not really", {{"Content-Encoding", "gzip"}}),
       "\x1f\x8b not really"},
  };
  std::map<std::string, HttpReply> replies;
  for (const auto& c : cases) replies.emplace(c.path, c.reply);
  // An interim answer before the real one.
  replies["/interim.bin"] = testing::http_reply(200, "OK", "after 103");
  replies["/interim.bin"].head.insert(0, "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n");
  const HttpServer server = serve_paths(replies);
  for (const auto& c : cases) {
    const std::string name = std::string(c.path).substr(1);
    EXPECT_EQ(download(server.url(c.path), dir.path().string()), success(name)) << c.path;
    EXPECT_TRUE(same_bytes(read_file(dir / name), c.content)) << c.path;
  }
  EXPECT_EQ(download(server.url("/interim.bin"), dir.path().string()), success("interim.bin"));
  EXPECT_EQ(read_file(dir / "interim.bin"), "after 103");
  for (const auto& req : server.requests()) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("Accept"), "*/*");
    EXPECT_FALSE(req.header("Accept-Encoding")) << "no decoding, so nothing is offered";
  }
}

TEST_F(Download, EmptyBodyTellsStartThenSuccessThenOneRepaintAfterTheFlag) {
  const HttpServer server = serve_paths({{"/e", testing::http_reply(200, "OK")}});
  const std::string final_text = download(server.url("/e"), dir.path().string());
  EXPECT_EQ(final_text, success("e"));
  const auto all = seen();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].downloading);
  EXPECT_EQ(all[0].status, "Lade herunter: e\nZiel: \"" + in_dir("e") + "\"");
  expect_clean_end(final_text);
}

TEST_F(Download, ProgressIsShownPerChunkWithOrWithoutALength) {
  const std::string half = pattern(1048576);
  HttpReply with_length = testing::http_reply(200, "OK");
  with_length.head = testing::http_head(200, "OK", {{"Content-Length", "2097152"}});
  with_length.body = {half, half};
  with_length.gap = 500ms;  // the first MiB arrives alone
  HttpReply without_length = testing::http_until_close({half, half});
  without_length.gap = 500ms;
  const HttpServer server = serve_paths({{"/with", with_length}, {"/without", without_length}});

  struct Case {
    const char* path;
    const char* halfway;
    const char* last;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"/with", "Download läuft: 50.0% (1.00 MB / 2.00 MB)",
       "Download läuft: 100.0% (2.00 MB / 2.00 MB)", 2097152},
      {"/without", "Download läuft: 1.00 MB empfangen", "Download läuft: 2.00 MB empfangen", 0},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      repaints.clear();
    }
    const std::string name = std::string(c.path).substr(1);
    const std::string final_text = download(server.url(c.path), dir.path().string());
    EXPECT_EQ(final_text, success(name));
    EXPECT_TRUE(same_bytes(read_file(dir / name), half + half));
    const auto all = seen();
    ASSERT_GE(all.size(), 4u);
    EXPECT_TRUE(starts_with(all.front().status, "Lade herunter: " + name + "\nZiel: "));
    // The progress bar's figures go along with the texts.
    EXPECT_EQ(all.front().progress.received, 0u);
    EXPECT_EQ(all.front().progress.total, c.total);
    bool halfway = false;
    for (std::size_t i = 1; i + 1 < all.size(); ++i) {
      EXPECT_TRUE(starts_with(all[i].status, "Download läuft: ")) << all[i].status;
      EXPECT_GE(all[i].progress.received, all[i - 1].progress.received);
      EXPECT_EQ(all[i].progress.total, c.total);
      EXPECT_EQ(progress_text(all[i].progress.received, c.total), all[i].status);
      halfway = halfway || all[i].status == c.halfway;
    }
    EXPECT_TRUE(halfway) << c.path;
    EXPECT_EQ(all[all.size() - 2].status, c.last);
    const DownloadProgress last = progress->copy();
    EXPECT_EQ(last.received, 2097152u);
    // Two MiB in a little over half a second, measured over that span.
    ASSERT_TRUE(last.bytes_per_second) << "the pause between the halves spans the window";
    EXPECT_GT(*last.bytes_per_second, 1048576.0);
    EXPECT_LT(*last.bytes_per_second, 8.0 * 1048576.0);
    expect_clean_end(final_text);
  }
}

TEST_F(Download, HttpErrorsCreateNoFile) {
  const HttpServer server = serve_paths({
      {"/gone.bin", testing::http_reply(410, "Gone", "gone")},
      {"/odd.bin", testing::http_reply(599, "Strange", "odd")},
      {"/boom.bin", testing::http_reply(500, "Oops", "boom")},
      {"/cached.bin", testing::http_reply(304, "Not Modified")},
  });
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"/missing.bin", "HTTP-Fehler: Status 404 Not Found"},
      {"/gone.bin", "HTTP-Fehler: Status 410 Gone"},
      {"/odd.bin", "HTTP-Fehler: Status 599 <unknown status code>"},
      {"/boom.bin", "HTTP-Fehler: Status 500 Internal Server Error"},
      {"/cached.bin", "HTTP-Fehler: Status 304 Not Modified"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      repaints.clear();
    }
    EXPECT_EQ(download(server.url(c.path), dir.path().string()), c.text);
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(c.path).substr(1))) << c.path;
    ASSERT_EQ(seen().size(), 1u) << "only the repaint after the end";
    expect_clean_end(c.text);
  }
}

TEST_F(Download, UnusableUrlsFailBeforeSending) {
  const std::uint16_t port = closed_port();
  const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/x.bin";
  struct Case {
    std::string url;
    std::string start;  // the text starts with this
    std::string end;    // … and ends with this
  };
  const Case cases[] = {
      {"ftp://x", "Verbindungsfehler: builder error for url (ftp://x/): URL scheme is not allowed",
       ""},
      {"a", "Verbindungsfehler: builder error: ", ""},
      {"http://", "Verbindungsfehler: builder error: ", ""},
      {"127.0.0.1/x.bin", "Verbindungsfehler: builder error: ", ""},
      {refused, "Verbindungsfehler: error sending request for url (" + refused + "): ",
       "Couldn't connect to server"},
  };
  for (const auto& c : cases) {
    const std::string text = download(c.url, dir.path().string());
    EXPECT_TRUE(starts_with(text, c.start)) << text;
    EXPECT_TRUE(text.size() >= c.end.size() &&
                text.compare(text.size() - c.end.size(), c.end.size(), c.end) == 0)
        << text;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Download, RedirectsAreFollowedAndTheNameComesFromTheTypedUrl) {
  const HttpServer server = serve_paths({
      {"/start", testing::http_redirect(302, "/hop1")},
      {"/hop1", testing::http_redirect(301, "hop2?name=other.bin")},
      {"/hop2?name=other.bin",
       testing::http_reply(200, "OK", "payload",
                           {{"Content-Disposition", "attachment; filename=\"other.bin\""}})},
  });
  EXPECT_EQ(download(server.url("/start"), dir.path().string()), success("start"));
  EXPECT_EQ(read_file(dir / "start"), "payload");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.bin"));
  EXPECT_EQ(server.requests().size(), 3u);
}

// Every request names the program and its version, the hops of a redirect too.
TEST_F(Download, EveryRequestCarriesSelvarosUserAgent) {
  const HttpServer server = serve_paths({
      {"/start", testing::http_redirect(302, "/file.bin")},
      {"/file.bin", testing::http_reply(200, "OK", "payload")},
  });
  EXPECT_EQ(download(server.url("/start"), dir.path().string()), success("start"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& req : requests) {
    const auto agent = req.header("User-Agent");
    ASSERT_TRUE(agent) << req.target;
    EXPECT_EQ(*agent, "Selvaro/" + std::string(kVersion)) << req.target;
    EXPECT_TRUE(std::regex_match(*agent, std::regex(R"(Selvaro/[0-9]+\.[0-9]+\.[0-9]+)")))
        << *agent;
  }
}

TEST_F(Download, TenRedirectsAreFollowedElevenAreNot) {
  std::map<std::string, HttpReply> replies;
  for (int i = 0; i < 11; ++i)
    replies.emplace("/r" + std::to_string(i),
                    testing::http_redirect(307, "/r" + std::to_string(i + 1)));
  replies.emplace("/r11", testing::http_reply(200, "OK", "end"));
  const HttpServer server = serve_paths(replies);

  EXPECT_EQ(download(server.url("/r1"), dir.path().string()), success("r1"));  // 10 hops
  const std::string text = download(server.url("/r0"), dir.path().string());   // 11 hops
  EXPECT_EQ(text, "Verbindungsfehler: error following redirect for url (" + server.url("/r10") +
                      "): Maximum (10) redirects followed");
  EXPECT_FALSE(std::filesystem::exists(dir / "r0"));
}

TEST_F(Download, RedirectsToOtherSchemesAreRefused) {
  const HttpServer server = serve_paths({
      {"/to-ftp", testing::http_redirect(302, "ftp://127.0.0.1:1/x")},
      {"/to-file", testing::http_redirect(302, "file:///etc/hostname")},
  });
  for (const char* path : {"/to-ftp", "/to-file"}) {
    const std::string text = download(server.url(path), dir.path().string());
    EXPECT_TRUE(starts_with(text, "Verbindungsfehler: error following redirect for url (")) << text;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The names in the folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed transfer leaves an existing file of the target's name as it was;
// what came is kept beside it, with its notes, to be taken up again.
TEST_F(Download, FailuresLeaveAnExistingFileUntouched) {
  HttpReply short_length = testing::http_reply(200, "OK");
  short_length.head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  short_length.body = {std::string(40, 'a')};
  HttpReply short_chunked = testing::http_chunked({"abc", "def"});
  short_chunked.body.pop_back();  // no last chunk
  HttpReply reset_length = short_length;
  reset_length.end = HttpReply::End::Reset;
  HttpReply reset_unknown = testing::http_until_close({"abc", "def"});
  reset_unknown.gap = 100ms;
  reset_unknown.end = HttpReply::End::Reset;
  const HttpServer server = serve_paths({
      {"/short", short_length},
      {"/chunks", short_chunked},
      {"/reset", reset_length},
      {"/reset-unknown", reset_unknown},
  });
  struct Case {
    const char* path;
    std::string detail_end;
  };
  const Case cases[] = {
      {"/short", "transfer closed with 60 bytes remaining to read"},
      {"/chunks", ""},
      {"/reset", ""},
      {"/reset-unknown", ""},
      {"/missing", ""},  // 404
  };
  const std::string old_content = pattern(5000);
  for (const auto& c : cases) {
    const std::string name = std::string(c.path).substr(1);
    dir.write(name, old_content);
    const std::string text = download(server.url(c.path), dir.path().string());
    if (name == "missing") {
      EXPECT_EQ(text, "HTTP-Fehler: Status 404 Not Found");
    } else {
      const std::string start =
          "Netzwerkfehler: request or response body error for url (" + server.url(c.path) + "): ";
      EXPECT_TRUE(starts_with(text, start)) << text;
      EXPECT_TRUE(
          text.size() >= c.detail_end.size() &&
          text.compare(text.size() - c.detail_end.size(), c.detail_end.size(), c.detail_end) == 0)
          << text;
    }
    EXPECT_TRUE(same_bytes(read_file(dir / name), old_content)) << c.path;
    if (name == "missing") {
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name}) << "nothing else is left";
    } else {
      EXPECT_EQ(names_in(dir.path()),
                (std::vector<std::string>{name, name + ".part", name + ".part.meta"}));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove(entry.path());
  }
}

// Closing the window during a body keeps the unfinished file for the next
// start; the old one stays.
TEST_F(Download, ShutDownDuringABodyLeavesTheOldFile) {
  HttpReply stalls = testing::http_reply(200, "OK");
  stalls.head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  stalls.body = {std::string(40, 'n')};
  stalls.end = HttpReply::End::Hold;
  const HttpServer server = serve_paths({{"/f", stalls}});
  dir.write("f", "old");
  ctx->spawn(run_download(server.url("/f"), dir.path().string(), status, started(guard, *ctx), {},
                          progress));
  testing::wait_until([&] { return progress->copy().received >= 40; }, 10s);
  ASSERT_EQ(progress->copy().received, 40u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f", "f.part", "f.part.meta"}))
      << "the body goes to a file beside the target";
  runtime->shutdown();
  EXPECT_EQ(read_file(dir / "f"), "old");
  EXPECT_EQ(read_file(dir / "f.part"), std::string(40, 'n'));
}

// Cancelling stops the transfer within a second, before or during the body;
// what came so far stays under the temporary name, an older file untouched.
TEST_F(Download, CancelStopsWithinASecondAndKeepsWhatCame) {
  HttpReply silent;  // accepts, reads the request, says nothing
  silent.end = HttpReply::End::Hold;
  HttpReply stalls = testing::http_reply(200, "OK");
  stalls.head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  stalls.body = {std::string(40, 'n')};
  stalls.end = HttpReply::End::Hold;
  HttpReply flowing = stalls;  // keeps sending small pieces
  flowing.head = testing::http_head(200, "OK", {{"Content-Length", "100000"}});
  flowing.body = {std::string(40, 'n'), "x"};
  flowing.gap = 20ms;
  flowing.repeat = 1000;
  const HttpServer server = serve_paths({{"/silent", silent}, {"/f", stalls}, {"/g", flowing}});
  struct Case {
    const char* path;
    std::uint64_t wait_for;  // bytes received before the cancel
  };
  for (const Case& c : {Case{"/silent", 0}, Case{"/f", 40}, Case{"/g", 40}}) {
    const std::string name = std::string(c.path).substr(1);
    dir.write(name, "old");
    const std::size_t requests = server.requests().size();
    progress->set({});
    ctx->spawn(run_download(server.url(c.path), dir.path().string(), status, started(guard, *ctx),
                            {}, progress));
    ASSERT_TRUE(testing::wait_until([&] { return server.requests().size() > requests; }, 10s));
    ASSERT_TRUE(testing::wait_until([&] { return progress->copy().received >= c.wait_for; }, 10s));
    const auto cancelled_at = std::chrono::steady_clock::now();
    guard.cancel();
    ASSERT_TRUE(
        testing::wait_until([&] { return status->copy() == "Download abgebrochen: " + name; }, 5s))
        << c.path << ": " << status->copy();
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    EXPECT_LE(took, 1100ms) << c.path;
    EXPECT_EQ(read_file(dir / name), "old");
    if (c.wait_for == 0) {
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name}) << "no body, no file";
    } else {
      EXPECT_EQ(names_in(dir.path()),
                (std::vector<std::string>{name, name + ".part", name + ".part.meta"}));
      const std::string part = read_file(dir / (name + ".part"));
      EXPECT_GE(part.size(), 40u);
      EXPECT_EQ(part.substr(0, 40), std::string(40, 'n'));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove(entry.path());
  }
}

// A download cancelled and followed at once by a new one leaves the status
// to the new one.
TEST_F(Download, ACancelledDownloadLeavesTheStatusToTheNextOne) {
  HttpReply silent;
  silent.end = HttpReply::End::Hold;
  const HttpServer server =
      serve_paths({{"/slow", silent}, {"/quick", testing::http_reply(200, "OK", "q")}});
  ctx->spawn(run_download(server.url("/slow"), dir.path().string(), status, started(guard, *ctx),
                          {}, progress));
  ASSERT_TRUE(testing::wait_until([&] { return !server.requests().empty(); }, 10s));
  guard.cancel();
  // The HTTP server answers one connection at a time: the new request is
  // only read once the old connection is gone.
  EXPECT_EQ(download(server.url("/quick"), dir.path().string()), success("quick"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(status->copy(), success("quick"));
}

constexpr const char* kAbcSum = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmptySum =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The SHA-256 is taken from the pieces as they stream; a sum the user
// expects is compared before the file takes its name.
TEST_F(Download, Sha256IsTakenWhileStreamingAndChecked) {
  HttpReply pieces = testing::http_chunked({"a", "b", "c"});
  pieces.gap = 10ms;
  const HttpServer server =
      serve_paths({{"/abc", pieces},
                   {"/empty", testing::http_reply(200, "OK")},
                   {"/big", testing::http_reply(200, "OK", pattern(300000))}});
  const std::string wrong(64, '0');
  struct Case {
    const char* path;
    std::string expected;
    std::string sum;
    bool saved;
  };
  const Case cases[] = {
      {"/abc", "", kAbcSum, true},
      {"/abc", kAbcSum, kAbcSum, true},
      {"/empty", kEmptySum, kEmptySum, true},
      {"/abc", wrong, kAbcSum, false},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.path).substr(1);
    dir.write(name, "old");
    const auto digest = make_shared_value<DownloadDigest>();
    status->set("Verbindung wird aufgebaut...");
    ctx->spawn(run_download(server.url(c.path), dir.path().string(), status, started(guard, *ctx),
                            {}, progress, {c.expected, digest}));
    ASSERT_TRUE(testing::wait_until([&] { return !guard.running(); }, 20s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(digest->copy().sha256, c.sum) << c.path;
    EXPECT_EQ(digest->copy().mismatch, !c.saved);
    if (c.saved) {
      EXPECT_EQ(status->copy(), success(name));
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    } else {
      EXPECT_EQ(status->copy(),
                "Prüfsumme stimmt nicht überein, die Datei wurde nicht gespeichert!\nErwartet: " +
                    wrong + "\nErhalten: " + kAbcSum);
      EXPECT_EQ(read_file(dir / name), "old") << "the file of that name stays";
      EXPECT_EQ(read_file(dir / (name + ".part")), "abc") << "the body is kept aside";
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove(entry.path());
  }
}

// How the server answers the request that follows a cut-off first answer.
enum class Second { Honour, Changed, Refuse416, WrongRange };

// A resource with a validator whose first answer is cut short after `cut` bytes;
// later requests are answered as `second` says.
HttpServer cut_then(const std::string& content, const std::string& changed,
                    const HttpHeaders& validator, std::size_t cut, Second second) {
  auto count = std::make_shared<int>(0);
  return HttpServer([=](const HttpRequest& req) {
    const int n = (*count)++;
    HttpHeaders headers = validator;
    headers.emplace_back("Content-Length", std::to_string(content.size()));
    if (n == 0) {
      HttpReply reply;
      reply.head = testing::http_head(200, "OK", headers);
      reply.body = {content.substr(0, cut)};
      // An orderly close: after an abortive one the client's kernel drops what
      // a slow client has not read yet, and the kept part would be shorter.
      reply.end = HttpReply::End::Close;
      return reply;
    }
    const auto range = req.header("Range");
    if (!range) return testing::http_reply(200, "OK", content, validator);
    if (second == Second::Changed) return testing::http_reply(200, "OK", changed, validator);
    if (second == Second::Refuse416)
      return testing::http_reply(416, "Range Not Satisfiable", "",
                                 {{"Content-Range", "bytes */" + std::to_string(content.size())}});
    const std::size_t from = std::stoul(range->substr(6));
    const std::size_t start = second == Second::WrongRange ? from - 10 : from;
    HttpHeaders partial = validator;
    partial.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                              std::to_string(content.size() - 1) + "/" +
                                              std::to_string(content.size()));
    return testing::http_reply(206, "Partial Content", content.substr(start), partial);
  });
}

// A cut download is taken up again: a range request checked by If-Range; a
// 206 goes on from where it stopped, a 200, a 416 or a range that does not
// fit start over cleanly.
TEST_F(Download, ACutDownloadIsTakenUpAgain) {
  const std::string content = pattern(200000);
  const std::string changed = pattern(150000).substr(7);
  Sha256 whole;
  whole.update(content);
  Sha256 other;
  other.update(changed);
  const HttpHeaders etag = {{"ETag", "\"v1\""}};
  const HttpHeaders date = {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
  struct Case {
    Second second;
    HttpHeaders validator;
    const std::string* expected;
    std::string if_range;
    bool appended;
  };
  const Case cases[] = {
      {Second::Honour, etag, &content, "\"v1\"", true},
      {Second::Honour, date, &content, "Wed, 21 Oct 2015 07:28:00 GMT", true},
      {Second::Changed, etag, &changed, "\"v1\"", false},
      {Second::Refuse416, etag, &content, "\"v1\"", false},
      {Second::WrongRange, etag, &content, "\"v1\"", false},
  };
  retries = {0, 0ms};  // the second start goes on, not a retry
  for (const auto& c : cases) {
    const auto label = "case " + std::to_string(&c - cases);
    const HttpServer server = cut_then(content, changed, c.validator, 70000, c.second);
    const std::string first = download(server.url("/big.bin"), dir.path().string());
    EXPECT_TRUE(starts_with(first, "Netzwerkfehler: ")) << first;
    ASSERT_EQ(read_file(dir / "big.bin.part"), content.substr(0, 70000)) << label;

    const std::size_t before = seen().size();
    const auto digest = make_shared_value<DownloadDigest>();
    status->set("Verbindung wird aufgebaut...");
    progress->set({});
    ctx->spawn(run_download(server.url("/big.bin"), dir.path().string(), status,
                            started(guard, *ctx), {}, progress, {"", digest}));
    ASSERT_TRUE(testing::wait_until([&] { return !guard.running(); }, 20s));
    // The flag falls just before the task's last repaint: wait for that too.
    ASSERT_TRUE(testing::wait_until(
        [&] {
          const auto all = seen();
          return all.size() > before && !all.back().downloading;
        },
        20s, {}, 1ms));
    EXPECT_EQ(status->copy(), success("big.bin")) << label;
    EXPECT_TRUE(same_bytes(read_file(dir / "big.bin"), *c.expected)) << label;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big.bin"}) << label;
    EXPECT_EQ(digest->copy().sha256, c.expected == &content ? whole.hex() : other.hex()) << label;

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u) << label;
    EXPECT_EQ(requests[1].header("Range"), "bytes=70000-") << label;
    EXPECT_EQ(requests[1].header("If-Range"), c.if_range) << label;
    EXPECT_EQ(requests[1].header("User-Agent"), kUserAgent) << "beside the range's own headers";
    EXPECT_EQ(requests.size(),
              c.second == Second::Refuse416 || c.second == Second::WrongRange ? 3u : 2u)
        << label;
    if (requests.size() == 3) {
      EXPECT_FALSE(requests[2].header("Range")) << "the whole, anew";
    }
    // Going on costs only what was missing.
    if (c.appended) {
      EXPECT_EQ(server.body_bytes_sent().at(1), content.size() - 70000) << label;
    }
    // The progress bar starts where the kept part ends when it goes on.
    const auto all = seen();
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].progress.total == 0) continue;
      if (c.appended) {
        EXPECT_GE(all[i].progress.received, 70000u) << label;
      } else {
        EXPECT_LT(all[i].progress.received, 70000u) << label;
      }
      break;
    }
    std::filesystem::remove(dir / "big.bin");
  }
}

// A dropped connection is tried again after growing pauses, each try going
// on from what came; the status tells which try runs. HTTP errors are final.
TEST_F(Download, DroppedConnectionsAreTriedAgain) {
  const std::string content = pattern(50000);
  const HttpServer cut = cut_then(content, "", {{"ETag", "\"v1\""}}, 20000, Second::Honour);
  retries = {3, 100ms};
  const auto started_at = std::chrono::steady_clock::now();
  EXPECT_EQ(download(cut.url("/r.bin"), dir.path().string()), success("r.bin"));
  EXPECT_GE(std::chrono::steady_clock::now() - started_at, 100ms) << "a pause first";
  EXPECT_TRUE(same_bytes(read_file(dir / "r.bin"), content));
  const auto requests = cut.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=20000-");
  bool told_pause = false;
  bool told_try = false;
  for (const auto& s : seen()) {
    told_pause =
        told_pause || starts_with(s.status,
                                  "Verbindung unterbrochen, Wiederholung 1 von 3 in 0 s...\n"
                                  "Netzwerkfehler: ");
    told_try = told_try || s.status == "Lade herunter: r.bin (Wiederholung 1 von 3)\nZiel: \"" +
                                           in_dir("r.bin") + "\"";
  }
  EXPECT_TRUE(told_pause);
  EXPECT_TRUE(told_try);

  // Always cut: three retries after pauses of 1, 2 and 4 times the first.
  auto always = std::make_shared<HttpReply>(testing::http_reply(200, "OK"));
  always->head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  always->body = {"abc"};
  always->end = HttpReply::End::Reset;
  const HttpServer broken = serve_paths({{"/b", *always}});
  retries = {3, 50ms};
  const auto again_at = std::chrono::steady_clock::now();
  const std::string text = download(broken.url("/b"), dir.path().string());
  EXPECT_TRUE(starts_with(text, "Netzwerkfehler: ")) << text;
  EXPECT_GE(std::chrono::steady_clock::now() - again_at, 350ms);
  EXPECT_EQ(broken.requests().size(), 4u);
  EXPECT_EQ(read_file(dir / "b.part"), "abc") << "the server offers no validator: started over";

  // Answers are not retried.
  const std::size_t before = broken.requests().size();
  EXPECT_EQ(download(broken.url("/missing"), dir.path().string()),
            "HTTP-Fehler: Status 404 Not Found");
  EXPECT_EQ(broken.requests().size(), before + 1);
}

// A "<name>.part" that is not this download's own is neither appended to nor
// overwritten; nothing is sent.
TEST_F(Download, AForeignPartIsNeverTouched) {
  const HttpServer server = serve_paths({{"/f", testing::http_reply(200, "OK", "new")}});
  const std::string refusal = "Eine fremde Teildatei liegt im Weg: \"" + in_dir("f.part") +
                              "\"\nSie wird weder fortgesetzt noch überschrieben; bitte "
                              "entfernen oder umbenennen.";
  dir.write("f.part", "somebody else's");
  EXPECT_EQ(download(server.url("/f"), dir.path().string()), refusal) << "no notes";
  dir.write("f.part.meta",
            R"({"kind":"selvaro-partial-download","url":"http://127.0.0.1:1/other/f",)"
            R"("part":"g.part","etag":"\"x\"","last_modified":"","length":100})");
  EXPECT_EQ(download(server.url("/f"), dir.path().string()), refusal) << "notes of another part";
  dir.write("f.part.meta", "not json");
  EXPECT_EQ(download(server.url("/f"), dir.path().string()), refusal) << "not our notes";
  EXPECT_EQ(read_file(dir / "f.part"), "somebody else's");
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  EXPECT_TRUE(server.requests().empty());
}

// A full disk: a small file system of the test's own, mounted in a mount
// namespace of a child process so that nobody else sees it. The child starts
// every thread it needs itself: a fork is made while this process has none.
TEST(DownloadDisk, AFullDiskLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const auto no_proxies = testing::without_proxies();  // the child's requests stay on loopback
  const TempDir dir;
  const std::string folder = dir.path().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(10);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(10);
    int code = 0;
    {
      const std::string old_content = pattern(3000);
      std::ofstream(folder + "/big.bin", std::ios::binary) << old_content;
      const HttpServer server =
          serve_paths({{"/big.bin", testing::http_reply(200, "OK", pattern(1 << 20))}});
      auto runtime = testing::make_runtime();
      auto ctx = std::make_shared<TaskContext>(*runtime);
      auto status = make_shared_value<std::string>("");
      RunGuard guard;
      ctx->spawn(run_download(server.url("/big.bin"), folder, status, started(guard, *ctx)));
      testing::wait_until([&] { return !guard.running(); }, 30s);
      if (guard.running())
        code = 11;
      else if (status->copy() != "Fehler beim Schreiben auf die Festplatte!")
        code = 12;
      else if (read_file(folder + "/big.bin") != old_content)
        code = 13;
      else if (names_in(folder) != std::vector<std::string>{"big.bin"})
        code = 14;
      runtime->shutdown();
    }
    ::_exit(code);
  }
  int status_code = 0;
  ASSERT_EQ(::waitpid(pid, &status_code, 0), pid);
  ASSERT_TRUE(WIFEXITED(status_code));
  EXPECT_EQ(WEXITSTATUS(status_code), 0)
      << "10: no private mount, 11: did not end, 12: other text, 13: old file changed, 14: "
         "files left";
}

// The origin attribute of `path`; nothing when it has none, the error number's
// text when the file system keeps none.
std::optional<std::string> origin_of(const std::string& path, int* error_number = nullptr) {
  char value[4096];
  const ssize_t n = ::getxattr(path.c_str(), "user.xdg.origin.url", value, sizeof value);
  if (n < 0) {
    if (error_number) *error_number = errno;
    return std::nullopt;
  }
  return std::string(value, static_cast<std::size_t>(n));
}

// The finished file records the URL it came from; a redirect changes nothing.
TEST_F(Download, TheOriginIsRecorded) {
  const HttpServer server = serve_paths({{"/o.bin", testing::http_reply(200, "OK", "data")},
                                         {"/moved", testing::http_redirect(302, "/o.bin")}});
  EXPECT_EQ(download(server.url("/o.bin"), dir.path().string()), success("o.bin"));
  int error_number = 0;
  const auto origin = origin_of(in_dir("o.bin"), &error_number);
  if (!origin && error_number == ENOTSUP) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(origin, server.url("/o.bin"));
  EXPECT_EQ(download(" " + server.url("/moved"), dir.path().string()), success("moved"));
  EXPECT_EQ(origin_of(in_dir("moved")), server.url("/moved"));
}

// The origin is readable by anyone who can read the file: it keeps neither
// the user's password nor a signed URL's query.
TEST_F(Download, TheOriginKeepsNoSecrets) {
  const HttpServer server =
      serve_paths({{"/s.bin?sig=abc&expires=1", testing::http_reply(200, "OK", "data")}});
  const std::string url = server.url("/s.bin?sig=abc&expires=1#part");
  const std::string with_user = "http://anna:geheim@" + url.substr(std::string("http://").size());
  EXPECT_EQ(download(with_user, dir.path().string()), success("s.bin"));
  int error_number = 0;
  const auto origin = origin_of(in_dir("s.bin"), &error_number);
  if (!origin && error_number == ENOTSUP) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(origin, server.url("/s.bin"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic YW5uYTpnZWhlaW0=")
      << "the request still carries them";
}

// A file system that keeps no extended attributes (ramfs) still gets the file.
TEST(DownloadDisk, NoExtendedAttributesIsNoFailure) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const auto no_proxies = testing::without_proxies();  // the child's requests stay on loopback
  const TempDir dir;
  const std::string folder = dir.path().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(10);
    if (::mount("ramfs", folder.c_str(), "ramfs", 0, nullptr) != 0) ::_exit(10);
    int code = 0;
    {
      const HttpServer server = serve_paths({{"/r.bin", testing::http_reply(200, "OK", "data")}});
      auto runtime = testing::make_runtime();
      auto ctx = std::make_shared<TaskContext>(*runtime);
      auto status = make_shared_value<std::string>("");
      RunGuard guard;
      ctx->spawn(run_download(server.url("/r.bin"), folder, status, started(guard, *ctx)));
      testing::wait_until([&] { return !guard.running(); }, 30s);
      int error_number = 0;
      if (guard.running())
        code = 11;
      else if (status->copy().rfind("✅ Download erfolgreich!", 0) != 0)
        code = 12;
      else if (read_file(folder + "/r.bin") != "data")
        code = 13;
      else if (origin_of(folder + "/r.bin", &error_number) || error_number != ENOTSUP)
        code = 14;
      runtime->shutdown();
    }
    ::_exit(code);
  }
  int status_code = 0;
  ASSERT_EQ(::waitpid(pid, &status_code, 0), pid);
  ASSERT_TRUE(WIFEXITED(status_code));
  EXPECT_EQ(WEXITSTATUS(status_code), 0)
      << "10: no private mount, 11: did not end, 12: other text, 13: no file, 14: attributes kept";
}

TEST_F(Download, FileProblemsAreReported) {
  const HttpServer server = serve_paths({
      {"/a.bin", testing::http_reply(200, "OK", "data")},
      {"/full", testing::http_reply(200, "OK", "data")},
  });
  struct Case {
    std::string url;
    std::string folder;
    std::string text;
  };
  const Case cases[] = {
      {server.url("/a.bin"), in_dir("missing"),
       "Konnte Datei nicht erstellen: No such file or directory (os error 2)"},
      // A device is never swapped for a plain file.
      {server.url("/full"), "/dev", "Konnte Datei nicht erstellen: File exists (os error 17)"},
  };
  for (const auto& c : cases) EXPECT_EQ(download(c.url, c.folder), c.text) << c.url;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Empty, "." and ".." are no file names, and a hidden file would go unseen
// (or land among the user's settings): refused before the request is sent.
TEST_F(Download, EmptyHiddenOrPartNamesAreRefusedBeforeSending) {
  const HttpServer server(
      [](const HttpRequest&) { return testing::http_reply(200, "OK", "data"); });
  const std::string empty =
      "Ungültiger Dateiname: Die URL nennt nach dem letzten „/“ keinen Namen.";
  const std::string hidden = " wäre eine versteckte Datei (Name beginnt mit „.“).";
  struct Case {
    std::string path;  // appended to the server's address
    std::string text;
  };
  const Case cases[] = {
      {"/", empty},
      {"/dir/?a=1", empty},
      {"/get?f=/.profile", "Ungültiger Dateiname: \".profile\"" + hidden},
      {"/x.part#/",
       "Ungültiger Dateiname: \"x.part\" endet auf „.part“, die Endung "
       "angefangener Downloads."},
      // Notes of this program's form would make the next start clean away
      // somebody's "setup.exe.part".
      {"/setup.exe.part.meta",
       "Ungültiger Dateiname: \"setup.exe.part.meta\" endet auf "
       "„.part.meta“, die Endung angefangener Downloads."},
      {"/.hidden.zip?x=1", "Ungültiger Dateiname: \".hidden.zip\"" + hidden},
      {"/.", "Ungültiger Dateiname: \".\" ist kein Dateiname."},
      {"/a/..", "Ungültiger Dateiname: \"..\" ist kein Dateiname."},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      repaints.clear();
    }
    EXPECT_EQ(download(server.url(c.path), dir.path().string()), c.text) << c.path;
    expect_clean_end(c.text);
  }
  EXPECT_TRUE(server.requests().empty()) << "nothing was sent";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Download, ReadOnlyFolderIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const HttpServer server = serve_paths({{"/a.bin", testing::http_reply(200, "OK", "data")}});
  std::filesystem::create_directory(dir / "ro");
  std::filesystem::permissions(
      dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(download(server.url("/a.bin"), in_dir("ro")),
            "Konnte Datei nicht erstellen: Permission denied (os error 13)");
}

// The file is named after the URL as sent: no blanks around it, no fragment.
TEST_F(Download, TypedUrlIsSentCleanAndNamesTheFileAsSent) {
  const HttpServer server(
      [](const HttpRequest& req) { return testing::http_reply(200, "OK", "got " + req.target); });
  struct Case {
    std::string typed_path;  // appended to the server's address
    std::string name;        // the file written
    std::string target;      // what the server was asked for
  };
  const Case cases[] = {
      {"/file.txt  ", "file.txt", "/file.txt"},  // blanks around the URL are no part of it
      {"/a b.txt", "a b.txt", "/a%20b.txt"},
      {"/a%20c.txt", "a%20c.txt", "/a%20c.txt"},
      {"/a.zip#top", "a.zip", "/a.zip"},  // the fragment is never sent
      {"/x#/.bashrc", "x", "/x"},
      {"/y.zip#top \t ", "y.zip", "/y.zip"},
      {"/get?file=x/b.zip", "b.zip", "/get?file=x/b.zip"},
      {"/a.zip?x=1", "a.zip", "/a.zip?x=1"},
      {"", server.url("").substr(7), "/"},  // nothing after the host: named after it
  };
  for (const auto& c : cases) {
    const std::string typed = "  " + server.url(c.typed_path);
    EXPECT_EQ(download(typed, dir.path().string()), success(c.name)) << typed;
    EXPECT_EQ(read_file(dir / c.name), "got " + c.target) << typed;
  }
}

TEST_F(Download, OverlongFileNameIsReported) {
  const HttpServer server(
      [](const HttpRequest&) { return testing::http_reply(200, "OK", "data"); });
  const std::string url = server.url(std::string("/").append(300, 'n'));
  EXPECT_EQ(download(url, dir.path().string()),
            "Konnte Datei nicht erstellen: File name too long (os error 36)");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Download, AnExistingFileIsReplacedByACompleteOne) {
  const HttpServer server = serve_paths({{"/f", testing::http_reply(200, "OK", "new")}});
  dir.write("f", "an older and longer content");
  EXPECT_EQ(download(server.url("/f"), dir.path().string() + "/"), success("f"));
  EXPECT_EQ(read_file(dir / "f"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f"}));
}

// A name at the file system's limit still gets its temporary file.
TEST_F(Download, ALongNameStillFitsItsTemporaryFile) {
  const HttpServer server(
      [](const HttpRequest&) { return testing::http_reply(200, "OK", "data"); });
  const std::string name(255, 'n');
  EXPECT_EQ(download(server.url("/" + name), dir.path().string()), success(name));
  EXPECT_EQ(read_file(dir / name), "data");
}

TEST_F(Download, StallsAreGivenUp) {
  HttpReply silent;  // accepts, reads the request, says nothing
  silent.end = HttpReply::End::Hold;
  HttpReply stops_mid_body = testing::http_reply(200, "OK");
  stops_mid_body.head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  stops_mid_body.body = {"abc"};
  stops_mid_body.end = HttpReply::End::Hold;
  const HttpServer server = serve_paths({{"/silent", silent}, {"/mid", stops_mid_body}});
  const StallLimit quick{1, std::chrono::seconds(1)};
  retries = {1, 0ms};  // a stall is retried like a cut; one retry shows it
  const std::string detail =
      "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds";

  EXPECT_EQ(download(server.url("/silent"), dir.path().string(), quick),
            "Verbindungsfehler: error sending request for url (" + server.url("/silent") +
                "): " + detail);
  EXPECT_EQ(download(server.url("/mid"), dir.path().string(), quick),
            "Netzwerkfehler: request or response body error for url (" + server.url("/mid") +
                "): " + detail);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"mid.part", "mid.part.meta"}))
      << "only what came is kept";
  EXPECT_EQ(read_file(dir / "mid.part"), "abc");
}

// A body that stops moving brings no chunks; the rate still falls to zero.
TEST_F(Download, TheRateFallsToZeroWhileTheBodyStalls) {
  HttpReply stalls = testing::http_reply(200, "OK");
  stalls.head = testing::http_head(200, "OK", {{"Content-Length", "2097152"}});
  stalls.body = {pattern(1048576)};
  stalls.end = HttpReply::End::Hold;
  const HttpServer server = serve_paths({{"/stalls", stalls}});
  ctx->spawn(run_download(server.url("/stalls"), dir.path().string(), status, started(guard, *ctx),
                          {}, progress));
  const auto zero = [&] {
    const auto p = progress->copy();
    return p.received == 1048576 && p.bytes_per_second == 0.0;
  };
  testing::wait_until(zero, 15s, {}, 10ms);
  EXPECT_TRUE(zero());
  EXPECT_TRUE(guard.running());
  EXPECT_EQ(status->copy(), "Download läuft: 50.0% (1.00 MB / 2.00 MB)") << "the texts stay";
}

// The descriptors of this process connected to `port` on loopback.
std::vector<int> connections_to(std::uint16_t port) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
      fds.push_back(fd);
  }
  return fds;
}

// A program started during the download (a browser, a dialog) must not
// inherit the connection.
TEST_F(Download, TheConnectionIsClosedOnExec) {
  HttpReply stalls = testing::http_reply(200, "OK");
  stalls.head = testing::http_head(200, "OK", {{"Content-Length", "100"}});
  stalls.body = {"abc"};
  stalls.end = HttpReply::End::Hold;
  const HttpServer server = serve_paths({{"/stalls", stalls}});
  ctx->spawn(run_download(server.url("/stalls"), dir.path().string(), status, started(guard, *ctx),
                          {}, progress));
  ASSERT_TRUE(testing::wait_until([&] { return progress->copy().received == 3; }, 15s));
  const std::vector<int> fds = connections_to(server.port());
  ASSERT_EQ(fds.size(), 1u) << "the download's one connection";
  EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(guard.running());
}

TEST_F(Download, ShutDownEndsAStalledTransferPromptly) {
  HttpReply silent;
  silent.end = HttpReply::End::Hold;
  const HttpServer server = serve_paths({{"/silent", silent}});
  ctx->spawn(
      run_download(server.url("/silent"), dir.path().string(), status, started(guard, *ctx)));
  testing::wait_until([&] { return !server.requests().empty(); }, 10s);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  runtime->shutdown();
  // A liveness bound, not a speed goal: the progress callback runs about once a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Download, ProxyVariablesAreHonoured) {
  // The target is a closed loopback port: only a proxy can answer for it.
  const HttpServer proxy([](const HttpRequest& req) {
    return testing::http_reply(200, "OK", "via proxy " + req.target);
  });
  const std::string target = "http://127.0.0.2:" + std::to_string(closed_port()) + "/p.bin";
  struct Case {
    std::vector<std::pair<const char*, std::string>> env;
    bool proxied;
  };
  const Case cases[] = {
      {{{"http_proxy", proxy.url("")}}, true},
      {{{"all_proxy", proxy.url("")}}, true},
      {{{"ALL_PROXY", proxy.url("")}}, true},
      {{{"http_proxy", proxy.url("")}, {"no_proxy", "127.0.0.2"}}, false},
      {{{"http_proxy", proxy.url("")}, {"NO_PROXY", "127.0.0.2"}}, false},
      // The upper-case form is ignored for plain http: a server side
      // "Proxy:" request header would otherwise become HTTP_PROXY in CGI.
      {{{"HTTP_PROXY", proxy.url("")}}, false},
  };
  for (const auto& c : cases) {
    std::string text;
    {
      testing::ScopedEnv env;
      for (const auto& [name, value] : c.env) env.set(name, value);
      text = download(target, dir.path().string());
    }
    if (c.proxied) {
      EXPECT_EQ(text, success("p.bin")) << c.env[0].first;
      EXPECT_EQ(read_file(dir / "p.bin"), "via proxy " + target);
    } else {
      EXPECT_TRUE(starts_with(text, "Verbindungsfehler: error sending request for url (" + target))
          << c.env[0].first << ": " << text;
    }
    std::filesystem::remove(dir / "p.bin");
  }
}

TEST_F(Download, SelfSignedCertificateIsRefused) {
  // A real TLS peer with a certificate no authority signed.
  TempDir keys;
  const std::string cert = (keys / "cert.pem").string();
  const std::string key = (keys / "key.pem").string();
  auto make_cert = testing::ChildProcess::start(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1", "-days", "1"});
  if (!make_cert.started() || make_cert.wait(20s) != 0)
    GTEST_SKIP() << "no openssl to make a certificate";
  auto tls = testing::ChildProcess::start(
      {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"}, {},
      true);
  std::string port;
  for (int i = 0; i < 10 && port.empty(); ++i) {
    const auto line = tls.read_line(2s);
    if (!line) break;
    if (line->rfind("ACCEPT 127.0.0.1:", 0) == 0) port = line->substr(17);
  }
  if (port.empty()) GTEST_SKIP() << "openssl s_server did not start";
  const std::string url = "https://127.0.0.1:" + port + "/secret.bin";
  const std::string text = download(url, dir.path().string());
  EXPECT_TRUE(starts_with(text, "Verbindungsfehler: error sending request for url (" + url + "): "))
      << text;
  EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "secret.bin"));
}

// The whole of `content`, or its rest from a "Range: bytes=<n>-" request.
HttpReply whole_or_rest(const HttpRequest& req, const std::string& content,
                        const HttpHeaders& validator) {
  const auto range = req.header("Range");
  if (!range) return testing::http_reply(200, "OK", content, validator);
  const std::size_t from = std::stoul(range->substr(6));
  HttpHeaders partial = validator;
  partial.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                            std::to_string(content.size() - 1) + "/" +
                                            std::to_string(content.size()));
  return testing::http_reply(206, "Partial Content", content.substr(from), partial);
}

// Notes of this program beside `part_name`, as a cut download leaves them.
void write_notes(const testing::TempDir& dir, const std::string& part_name, const std::string& url,
                 std::uint64_t length, std::string etag = "\"v1\"") {
  PartMeta meta;
  meta.url = url;
  meta.part = part_name;
  meta.etag = std::move(etag);
  meta.length = length;
  ASSERT_TRUE(write_part_meta((dir / (part_name + ".meta")).string(), meta));
}

// The part's name is never written through: not a link planted there
// (dangling or not, before the start or while the request is under way), not
// a file that appeared there after the start looked, not a kept part that is
// no longer the user's. What lies there stays as it was.
TEST_F(Download, APartIsNeverOpenedThroughALinkOrOverAStrangersFile) {
  const std::string content = pattern(5000);
  const HttpHeaders etag = {{"ETag", "\"v1\""}};
  enum class Plant {
    DanglingLink,
    LinkToKeptLength,
    AppearsDuringRequest,
    LinkDuringRequest,
    OtherOwner
  };
  const Plant plants[] = {Plant::DanglingLink, Plant::LinkToKeptLength, Plant::AppearsDuringRequest,
                          Plant::LinkDuringRequest, Plant::OtherOwner};
  const std::string victim = (dir / "elsewhere" / "x.desktop").string();
  for (const Plant plant : plants) {
    const auto label = "case " + std::to_string(static_cast<int>(plant));
    if (plant == Plant::OtherOwner && geteuid() != 0) continue;  // chown needs root
    std::filesystem::remove_all(dir / "elsewhere");
    std::filesystem::create_directories(dir / "elsewhere");
    const bool kept = plant != Plant::DanglingLink && plant != Plant::AppearsDuringRequest;
    const std::string part = in_dir("f.iso.part");
    const HttpServer server([&](const HttpRequest& req) {
      // Between the start's look at the folder and the part's opening.
      if (plant == Plant::AppearsDuringRequest) dir.write("f.iso.part", "somebody else's");
      if (plant == Plant::LinkDuringRequest) {
        std::filesystem::remove(part);
        std::filesystem::create_symlink(victim, part);
      }
      return whole_or_rest(req, content, etag);
    });
    if (plant == Plant::LinkToKeptLength) dir.write("elsewhere/x.desktop", content.substr(0, 1000));
    if (plant == Plant::LinkDuringRequest || plant == Plant::OtherOwner)
      dir.write("elsewhere/x.desktop", "the user's own");
    if (kept) {
      dir.write("f.iso.part", content.substr(0, 1000));
      write_notes(dir, "f.iso.part", server.url("/f.iso"), content.size());
    }
    if (plant == Plant::DanglingLink || plant == Plant::LinkToKeptLength) {
      std::filesystem::remove(part);
      std::filesystem::create_symlink(victim, part);
    }
    if (plant == Plant::OtherOwner) {
      ASSERT_EQ(::chown(part.c_str(), 4242, 4242), 0);
    }
    const std::string before = std::filesystem::exists(victim) ? read_file(victim) : "";
    const std::string text = download(server.url("/f.iso"), dir.path().string());
    EXPECT_EQ(text, "Eine fremde Teildatei liegt im Weg: \"" + part +
                        "\"\nSie wird weder fortgesetzt noch überschrieben; bitte entfernen oder "
                        "umbenennen.")
        << label;
    EXPECT_FALSE(std::filesystem::exists(dir / "f.iso")) << label;
    if (plant == Plant::DanglingLink) {
      EXPECT_FALSE(std::filesystem::exists(victim)) << label;
    } else if (plant == Plant::AppearsDuringRequest) {
      EXPECT_EQ(read_file(part), "somebody else's") << label;
    } else if (plant == Plant::OtherOwner) {
      EXPECT_EQ(read_file(part), content.substr(0, 1000)) << label;
    } else {
      EXPECT_EQ(read_file(victim), before) << label;
    }
    if (plant != Plant::AppearsDuringRequest && plant != Plant::OtherOwner) {
      EXPECT_TRUE(std::filesystem::is_symlink(part)) << label;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
  }
}

// Names too long for "<name>.part.meta" and its temporary file beside it:
// the notes are still written, so a cut download is taken up on the next
// try, and two such names that begin alike keep apart.
TEST_F(Download, LongNamesAreTakenUpAndKeepTheirOwnParts) {
  const std::string content = pattern(50000);
  const HttpHeaders etag = {{"ETag", "\"v1\""}};
  for (const std::size_t size : {233u, 234u, 240u, 250u, 255u}) {
    const std::string name = std::string(size - 1, 'n') + "a";
    const HttpServer cut = cut_then(content, "", etag, 20000, Second::Honour);
    retries = {1, 20ms};
    EXPECT_EQ(download(cut.url("/" + name), dir.path().string()), success(name)) << size;
    EXPECT_TRUE(same_bytes(read_file(dir / name), content)) << size;
    const auto requests = cut.requests();
    ASSERT_EQ(requests.size(), 2u) << size;
    EXPECT_EQ(requests[1].header("Range"), "bytes=20000-") << size;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name}) << size;
    std::filesystem::remove(dir / name);
  }
  // Two names alike in their first 250 bytes: the first one's kept start
  // is no reason to refuse the second, and stays for its own next start.
  const std::string first = std::string(250, 'n') + "1.iso";
  const std::string second = std::string(250, 'n') + "2.iso";
  const HttpServer cut = cut_then(content, "", etag, 20000, Second::Honour);
  retries = {0, 0ms};
  EXPECT_TRUE(starts_with(download(cut.url("/" + first), dir.path().string()), "Netzwerkfehler: "));
  const HttpServer whole([&](const HttpRequest& req) { return whole_or_rest(req, content, etag); });
  EXPECT_EQ(download(whole.url("/" + second), dir.path().string()), success(second));
  EXPECT_EQ(download(cut.url("/" + first), dir.path().string()), success(first));
  EXPECT_EQ(cut.requests().back().header("Range"), "bytes=20000-");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{first, second}));
}

// Notes that cannot be written would leave a part that no later start can
// take up or clean away: the download stops at once, and says why.
TEST_F(Download, NotesThatCannotBeWrittenStopTheDownload) {
  const HttpServer server = serve_paths({{"/n.bin", testing::http_reply(200, "OK", "data")}});
  std::filesystem::create_directory(dir / "n.bin.part.meta");
  EXPECT_EQ(download(server.url("/n.bin"), dir.path().string()),
            "Konnte die Notizen zur Teildatei nicht schreiben: ohne sie ließe sich ein "
            "unterbrochener Download nicht fortsetzen. Der Download wurde nicht begonnen.");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"n.bin.part.meta"});
}

// An entity tag too long to be kept (libcurl takes headers up to 100 KiB) is
// not written into the notes, which would then be refused on reading: the
// next try simply starts over.
TEST_F(Download, AnOverlongValidatorIsNotKept) {
  const std::string content = pattern(50000);
  const HttpServer cut = cut_then(content, "", {{"ETag", "\"" + std::string(70000, 'e') + "\""}},
                                  20000, Second::Honour);
  retries = {1, 20ms};
  EXPECT_EQ(download(cut.url("/v.bin"), dir.path().string()), success("v.bin"));
  EXPECT_TRUE(same_bytes(read_file(dir / "v.bin"), content));
  const auto requests = cut.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].header("Range")) << "no validator kept: the whole, anew";
}

// A Content-Range is checked without overflow: "bytes <kept>-<2^64-1>/0"
// would pass "last + 1 == length" and make a length of 0, so that any clean
// close counts as complete. Such answers start over.
TEST_F(Download, ContentRangesAreCheckedWithoutOverflow) {
  const std::string content = pattern(5000);
  const HttpHeaders etag = {{"ETag", "\"v1\""}};
  const std::string ranges[] = {"bytes 1000-18446744073709551615/0", "bytes 1000-999/5000",
                                "bytes 1000-5000/5000", "bytes 1000-4999/0"};
  for (const std::string& range : ranges) {
    const HttpServer server([&](const HttpRequest& req) {
      if (!req.header("Range")) return testing::http_reply(200, "OK", content, etag);
      HttpHeaders partial = etag;
      partial.emplace_back("Content-Range", range);
      return testing::http_reply(206, "Partial Content", "xyz", partial);
    });
    dir.write("w.bin.part", content.substr(0, 1000));
    // A length the first answer did not announce.
    write_notes(dir, "w.bin.part", server.url("/w.bin"), 0);
    EXPECT_EQ(download(server.url("/w.bin"), dir.path().string()), success("w.bin")) << range;
    EXPECT_TRUE(same_bytes(read_file(dir / "w.bin"), content)) << range;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << range;
    EXPECT_EQ(requests[0].header("Range"), "bytes=1000-") << range;
    EXPECT_FALSE(requests[1].header("Range")) << range;
    std::filesystem::remove(dir / "w.bin");
  }
}

// This program's own kept start of another address ("…/latest/x.iso", now
// "…/v2/x.iso") is named as such, and goes only when the user chose to start
// over from that very address.
TEST_F(Download, AnotherAddressesPartIsNamedAndDroppedOnlyWhenChosen) {
  const std::string content = pattern(5000);
  const HttpServer server([&](const HttpRequest& req) {
    return whole_or_rest(req, content, {{"ETag", "\"v2\""}});
  });
  const std::string old_url = "http://anna:geheim@127.0.0.1:1/latest/x.iso?token=abc";
  dir.write("x.iso.part", "the old start");
  write_notes(dir, "x.iso.part", old_url, 100);
  const std::string url = server.url("/v2/x.iso");
  const auto blocked = make_shared_value<std::optional<OtherAddressPart>>();
  const std::string refusal = "Eine angefangene Datei von einer anderen Adresse liegt im Weg: \"" +
                              in_dir("x.iso.part") +
                              "\"\nSie stammt von http://127.0.0.1:1/latest/x.iso\n„Neu "
                              "beginnen“ verwirft sie und lädt diese Adresse von vorn.";
  EXPECT_EQ(download(url, dir.path().string(), {}, {blocked, ""}), refusal);
  ASSERT_TRUE(blocked->copy());
  EXPECT_EQ(blocked->copy()->url, url);
  EXPECT_EQ(blocked->copy()->folder, dir.path().string());
  EXPECT_EQ(blocked->copy()->other_url, old_url);
  // Agreeing to drop another address's start drops nothing else.
  EXPECT_EQ(download(url, dir.path().string(), {}, {blocked, "http://127.0.0.1:1/other"}), refusal);
  EXPECT_EQ(read_file(dir / "x.iso.part"), "the old start");
  EXPECT_TRUE(server.requests().empty());

  EXPECT_EQ(download(url, dir.path().string(), {}, {blocked, old_url}), success("x.iso"));
  EXPECT_TRUE(same_bytes(read_file(dir / "x.iso"), content));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.iso"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("Range")) << "from the start";
}

}  // namespace
}  // namespace selvaro
