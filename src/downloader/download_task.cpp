#include "downloader/download_task.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "core/ascii.hpp"
#include "core/task_context.hpp"
#include "core/version.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/download_url.hpp"
#include "downloader/output_file.hpp"
#include "downloader/part_meta.hpp"
#include "downloader/stale_parts.hpp"
#include "net/curl_handles.hpp"

namespace selvaro {
namespace {

constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";
// How often the figures of a body that stopped moving are refreshed.
constexpr std::chrono::seconds kIdleRefresh{1};
// The most libcurl hands over in one piece.
constexpr long kReceiveBufferBytes = 512L * 1024L;

bool contains_nocase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (ascii_istarts_with(text.substr(i), word)) return true;
  return false;
}

std::string_view header_value(std::string_view line) {
  line.remove_prefix(std::min(line.find(':') + 1, line.size()));
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  return line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
}

long response_code(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// The connection with close-on-exec: a program started during the download
// (a browser, a dialog) must not inherit it and keep it open.
curl_socket_t open_socket(void* /*unused*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string effective_url(CURL* easy) {
  const char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  return url ? url : "";
}

// One download from the first request to the last message.
class Transfer {
 public:
  Transfer(std::string url_text, std::string folder, Shared<std::string> status,
           const RunGuard::Run& run, Shared<DownloadProgress> progress, DigestCheck check,
           OtherPartChoice other_part)
      : url_text_(std::move(url_text)),
        folder_(std::move(folder)),
        status_(std::move(status)),
        run_(run),
        ctx_(run.context().handle()),
        progress_(std::move(progress)),
        check_(std::move(check)),
        other_part_(std::move(other_part)) {}

  // Runs the transfer and returns the final status text.
  std::string run(StallLimit stall, Retries retries);

 private:
  static std::size_t header_callback(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t body_callback(char* data, std::size_t size, std::size_t n, void* self);
  static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  bool on_header_line(std::string_view line);
  bool on_head_end();
  bool on_body(std::string_view bytes);
  bool start_body(long code);
  // False once the user cancelled (or a newer download began): stop now.
  bool wanted() {
    if (!run_.current()) cancelled_ = true;
    return !cancelled_;
  }
  std::string outcome(CURLcode rc, const char* detail);
  // One request: the whole resource, or its rest when `resume_from_` is set.
  std::string attempt(StallLimit stall);
  // One try: takes up a kept start, else fetches the whole.
  std::string try_once(StallLimit stall);
  // Waits before the next try; false when cancelled or shut down meanwhile.
  bool pause(std::chrono::milliseconds length);
  // A 206 answer to the range request: the kept start of the file is used.
  bool resume_body();
  // Opens the part; false, with the reason as the stop text, when it cannot
  // be opened. `kept`: its length.
  bool open_part(OutputFile::PartOpen how, std::uint64_t& kept);
  // Looks at what lies at the part's name before a try: a kept start of this
  // download is taken up; a stranger's file stops the download (the text);
  // another address's kept start too, unless the user agreed to drop it.
  std::optional<std::string> check_kept_part();
  // The start kept from before is of no use: this request ends and a new
  // one asks for the whole resource.
  bool start_over() {
    restart_ = true;
    return false;
  }

  // Bytes, length and rate for the progress bar; the next repaint shows them.
  void publish_progress() {
    if (!progress_ || cancelled_) return;
    last_published_ = TransferRate::Clock::now();
    rate_.add(downloaded_, last_published_);
    progress_->set({downloaded_, total_, rate_.bytes_per_second()});
  }
  void on_idle();

  // A text followed at once by a repaint: the start and the progress texts.
  void say(std::string text) {
    if (cancelled_) return;
    status_->set(std::move(text));
    ctx_->request_repaint();
  }

  std::string url_text_;
  std::string request_url_;  // as sent: the typed URL cleaned
  std::string folder_;
  Shared<std::string> status_;
  const RunGuard::Run& run_;
  std::shared_ptr<TaskContext> ctx_;
  Shared<DownloadProgress> progress_;  // may be empty
  DigestCheck check_;
  OtherPartChoice other_part_;
  Sha256 sum_;  // of the body as it is written
  TransferRate rate_;
  TransferRate::Clock::time_point last_published_{};
  CURL* easy_ = nullptr;

  // The head being read; an interim or redirect answer starts a new one.
  bool in_body_ = false;
  bool location_seen_ = false;
  bool chunked_ = false;
  std::optional<std::uint64_t> content_length_;
  std::string etag_;
  std::string last_modified_;
  std::string content_range_;

  // A kept "<name>.part" of this URL: its length and notes.
  std::optional<PartMeta> kept_meta_;
  std::uint64_t resume_from_ = 0;
  bool restart_ = false;
  // The failure was a dropped connection: worth another try.
  bool retryable_ = false;
  int retry_ = 0;  // which retry runs; 0 for the first try
  int retry_count_ = 0;

  std::uint64_t total_ = 0;
  std::uint64_t downloaded_ = 0;
  std::string path_;
  std::optional<OutputFile> file_;
  std::optional<std::string> stop_text_;  // why a callback ended the transfer
  bool cancelled_ = false;
};

std::string Transfer::run(StallLimit stall, Retries retries) {
  const UrlCheck url = check_url(url_text_);
  if (!url.ok) return connection_error_text(url.error);
  request_url_ = url.url;
  // Refused before anything is sent: no request for a file that is never written.
  if (auto refusal = refused_file_name_text(file_name_from_url(url_text_)))
    return std::move(*refusal);
  path_ = join_path(folder_, file_name_from_url(url_text_));
  // Starts left a week ago are not coming back; this one may.
  remove_stale_parts(folder_, OutputFile::part_path(path_));
  retry_count_ = std::max(retries.count, 0);
  for (retry_ = 0;; ++retry_) {
    std::string text = try_once(stall);
    if (!retryable_ || cancelled_ || retry_ >= retry_count_) return text;
    const auto wait = retries.first_pause * (1 << retry_);
    say(retry_text(
        retry_ + 1, retry_count_,
        std::chrono::duration_cast<std::chrono::seconds>(wait + std::chrono::milliseconds(500))
            .count(),
        text));
    if (!pause(wait)) return cancelled_ ? cancelled_text(file_name_from_url(url_text_)) : text;
  }
}

bool Transfer::pause(std::chrono::milliseconds length) {
  const auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    if (ctx_->runtime().stopping() || !wanted()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
  return !ctx_->runtime().stopping() && wanted();
}

std::string Transfer::try_once(StallLimit stall) {
  // Each try starts from a clean slate; what came before is in the .part.
  file_.reset();
  in_body_ = false;
  stop_text_.reset();
  kept_meta_.reset();
  resume_from_ = 0;
  restart_ = false;
  retryable_ = false;
  total_ = 0;
  downloaded_ = 0;
  // A kept start of this download is taken up; anybody else's is left alone.
  if (auto refusal = check_kept_part()) return std::move(*refusal);
  std::string text = attempt(stall);
  if (restart_) {
    restart_ = false;
    resume_from_ = 0;
    file_.reset();
    in_body_ = false;
    text = attempt(stall);
    if (restart_) text = http_error_text(416);
  }
  return text;
}

std::optional<std::string> Transfer::check_kept_part() {
  const std::string part = OutputFile::part_path(path_);
  const std::string part_name = std::filesystem::path(part).filename().string();
  // lstat: a link counts as something in the way, even one pointing nowhere.
  struct stat info {};
  if (::lstat(part.c_str(), &info) != 0) return std::nullopt;
  kept_meta_ = read_part_meta(OutputFile::meta_path(path_));
  // Notes from before they named their part belong to it by their name alone.
  if (!kept_meta_ || !S_ISREG(info.st_mode) ||
      (!kept_meta_->part.empty() && kept_meta_->part != part_name)) {
    kept_meta_.reset();
    return foreign_part_text(quoted_path(part));
  }
  if (kept_meta_->url != request_url_) {
    const std::string other_url = kept_meta_->url;
    kept_meta_.reset();
    if (other_url != other_part_.discard_url || info.st_uid != ::geteuid()) {
      if (other_part_.blocked)
        other_part_.blocked->set(OtherAddressPart{url_text_, folder_, other_url});
      return other_address_part_text(quoted_path(part), url_without_secrets(other_url));
    }
    // The user chose to start over: the other address's start goes, notes last.
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) return cannot_create_text(errno);
    ::unlink(OutputFile::meta_path(path_).c_str());
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0 && !kept_meta_->validator().empty() &&
      (kept_meta_->length == 0 || size < kept_meta_->length))
    resume_from_ = size;
  return std::nullopt;
}

std::string Transfer::attempt(StallLimit stall) {
  const CurlEasy easy = make_curl_easy();
  if (!easy)
    return connection_error_text("builder error", request_url_,
                                 curl_easy_strerror(CURLE_FAILED_INIT));
  easy_ = easy.get();
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = easy_;
  // libcurl's defaults already send "Accept: */*", decode nothing, read the
  // proxy variables and verify certificates against the system store. It
  // sends no User-Agent of its own: a server's owner sees ours and its version.
  curl_easy_setopt(h, CURLOPT_URL, request_url_.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for name lookups
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's 200 is no answer
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, stall.bytes_per_second);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.period.count()));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  // Large pieces: a write, a hash step and a status text per piece, not per 16 KiB.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::body_callback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // The rest only if the resource is still the one the kept start came from.
  const CurlSlist headers =
      resume_from_ > 0 ? make_curl_slist("If-Range: " + kept_meta_->validator()) : CurlSlist{};
  const std::string range = std::to_string(resume_from_) + "-";
  if (resume_from_ > 0) {
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  }

  const CURLcode rc = curl_easy_perform(h);
  std::string text = outcome(rc, detail);
  easy_ = nullptr;
  return text;
}

std::size_t Transfer::header_callback(char* data, std::size_t size, std::size_t n, void* self) {
  const std::size_t len = size * n;
  return static_cast<Transfer*>(self)->on_header_line(std::string_view(data, len)) ? len : 0;
}

std::size_t Transfer::body_callback(char* data, std::size_t size, std::size_t n, void* self) {
  const std::size_t len = size * n;
  auto& transfer = *static_cast<Transfer*>(self);
  if (!transfer.wanted()) return 0;
  return transfer.on_body(std::string_view(data, len)) ? len : 0;
}

// Called about once a second even while nothing moves, so a shut-down
// never waits for a stalled peer.
int Transfer::progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (transfer.ctx_->runtime().stopping() || !transfer.wanted()) return 1;
  transfer.on_idle();
  return 0;
}

// A body that stops moving brings no chunks: its rate is brought down here.
void Transfer::on_idle() {
  if (!in_body_ || !progress_) return;
  if (TransferRate::Clock::now() - last_published_ < kIdleRefresh) return;
  publish_progress();
  ctx_->request_repaint();
}

bool Transfer::on_header_line(std::string_view line) {
  if (in_body_) return true;  // trailers after a chunked body
  if (ascii_istarts_with(line, "HTTP/")) {
    location_seen_ = false;
    chunked_ = false;
    content_length_.reset();
    etag_.clear();
    last_modified_.clear();
    content_range_.clear();
  } else if (ascii_istarts_with(line, "etag:")) {
    etag_ = header_value(line);
  } else if (ascii_istarts_with(line, "last-modified:")) {
    last_modified_ = header_value(line);
  } else if (ascii_istarts_with(line, "content-range:")) {
    content_range_ = header_value(line);
  } else if (ascii_istarts_with(line, "location:")) {
    location_seen_ = true;
  } else if (ascii_istarts_with(line, "transfer-encoding:")) {
    chunked_ = chunked_ || contains_nocase(header_value(line), "chunked");
  } else if (ascii_istarts_with(line, "content-length:")) {
    const std::string_view value = header_value(line);
    std::uint64_t length = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), length);
    if (r.ec == std::errc() && r.ptr == value.data() + value.size()) content_length_ = length;
  } else if (line == "\r\n" || line == "\n") {
    return on_head_end();
  }
  return true;
}

bool Transfer::on_head_end() {
  const long code = response_code(easy_);
  if (code < 200) return true;                                   // interim answer
  if (code < 400 && code >= 300 && location_seen_) return true;  // followed by the client
  if (code == 416 && resume_from_ > 0) return start_over();      // the kept start is too long
  if (code > 299) {
    stop_text_ = http_error_text(code);
    return false;
  }
  return start_body(code);
}

bool Transfer::start_body(long code) {
  // A length only counts where a body of that length follows.
  const bool no_body = code == 204 || code == 304;
  total_ = chunked_ || no_body ? 0 : content_length_.value_or(0);
  const std::string_view name = file_name_from_url(url_text_);
  if (code == 206 && resume_from_ > 0) {
    if (!resume_body()) return false;
  } else {
    // The whole resource: a kept start is emptied (it is this download's
    // own); where there was none, nothing may have appeared meanwhile.
    std::uint64_t kept = 0;
    if (!open_part(kept_meta_ ? OutputFile::PartOpen::Restart : OutputFile::PartOpen::Fresh, kept))
      return false;
    // The notes to take it up again later. A weak tag cannot check a range,
    // and an overlong validator is not kept: such a start is begun anew.
    const auto kept_validator = [](const std::string& value) {
      return value.size() <= kMaxValidatorSize ? value : std::string();
    };
    PartMeta meta{request_url_,
                  std::filesystem::path(OutputFile::part_path(path_)).filename().string(),
                  etag_.rfind("W/", 0) == 0 ? std::string() : kept_validator(etag_),
                  kept_validator(last_modified_), total_};
    // Without them a cut part could never be taken up nor cleaned away,
    // and would stand in the way of every later start: no download then.
    if (!write_part_meta(OutputFile::meta_path(path_), meta)) {
      stop_text_ = kNotesFailedText;
      return false;
    }
    downloaded_ = 0;
    sum_ = Sha256();
  }
  in_body_ = true;
  rate_ = {};
  publish_progress();
  say(start_text(name, quoted_path(path_), retry_, retry_count_));
  return true;
}

bool Transfer::open_part(OutputFile::PartOpen how, std::uint64_t& kept) {
  OutputFile::OpenedPart opened = OutputFile::open_part(path_, how);
  kept = opened.kept;
  file_ = std::move(opened.file);
  if (!file_)
    stop_text_ = opened.in_the_way ? foreign_part_text(quoted_path(OutputFile::part_path(path_)))
                                   : cannot_create_text(opened.error_number);
  return file_.has_value();
}

bool Transfer::resume_body() {
  // "bytes <first>-<last>/<length>": it must go on exactly where the kept start ends.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length = 0;
  std::string_view range = content_range_;
  if (!ascii_istarts_with(range, "bytes ")) return start_over();
  range.remove_prefix(6);
  const char* end = range.data() + range.size();
  auto r = std::from_chars(range.data(), end, first);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return start_over();
  r = std::from_chars(r.ptr + 1, end, last);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/') return start_over();
  r = std::from_chars(r.ptr + 1, end, length);
  if (r.ec != std::errc() || r.ptr != end) return start_over();
  // Compared without "last + 1", which wraps at the top of the range; a
  // length of 0 would make any clean close count as complete.
  if (first != resume_from_ || length == 0 || last != length - 1 || first > last ||
      (kept_meta_->length != 0 && length != kept_meta_->length))
    return start_over();
  std::uint64_t kept = 0;
  if (!open_part(OutputFile::PartOpen::Append, kept)) return false;
  if (kept != resume_from_) return start_over();  // changed meanwhile
  // The sum covers the kept start as well: read once, here, from the file opened.
  sum_ = Sha256();
  if (!file_->read_start(kept, [this](std::string_view bytes) { sum_.update(bytes); }))
    return start_over();
  total_ = length;
  downloaded_ = kept;
  return true;
}

bool Transfer::on_body(std::string_view bytes) {
  if (!in_body_) {
    const long code = response_code(easy_);
    if (code >= 300 && code < 400 && location_seen_) return true;  // a redirect's own body
    if (code < 200 || code > 299) {
      stop_text_ = http_error_text(code);
      return false;
    }
    if (!start_body(code)) return false;
  }
  if (bytes.empty()) return true;
  if (!file_->write_all(bytes)) {
    stop_text_ = kWriteFailedText;
    return false;
  }
  sum_.update(bytes);
  downloaded_ += bytes.size();
  publish_progress();
  say(progress_text(downloaded_, total_));
  return true;
}

std::string Transfer::outcome(CURLcode rc, const char* detail_buffer) {
  if (cancelled_) {
    // What came so far stays under the temporary name, to be taken up again.
    if (file_) file_->keep();
    return cancelled_text(file_name_from_url(url_text_));
  }
  if (restart_) return {};
  if (stop_text_) return *stop_text_;
  if (rc == CURLE_OK) {
    if (!in_body_) {
      // The final answer carried no body at all: no body callback ran.
      const long code = response_code(easy_);
      if (code < 200 || code > 299) return http_error_text(code);
      if (!start_body(code)) return *stop_text_;
    }
    if (total_ == 0 || downloaded_ == total_) {
      const std::string sum = sum_.hex();
      if (!check_.expected.empty() && sum != check_.expected) {
        // Not what the user asked for: it never takes the name, and stays
        // under the temporary one to be looked at.
        file_->keep();
        if (check_.digest) check_.digest->set({sum, true});
        return checksum_mismatch_text(check_.expected, sum);
      }
      // Readable by anyone who can read the file: no password, no signed query.
      file_->set_origin(url_without_secrets(request_url_));
      // Only a complete body takes the target's name.
      if (const auto failure = file_->commit()) {
        if (failure->step == OutputFile::CommitStep::Flush) return kWriteFailedText;
        return cannot_create_text(failure->error_number);
      }
      if (check_.digest) check_.digest->set({sum, false, !check_.expected.empty()});
      return success_text(path_);
    }
    // Success is only ever reported for a complete file. What came is kept
    // for the next try to go on from.
    file_->keep();
    retryable_ = true;
    return network_error_text(kBodyError, effective_url(easy_),
                              "body ended after " + std::to_string(downloaded_) + " of " +
                                  std::to_string(total_) + " bytes");
  }
  // The connection dropped or stalled: another try may get further.
  retryable_ = rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_OPERATION_TIMEDOUT ||
               rc == CURLE_PARTIAL_FILE || rc == CURLE_GOT_NOTHING;
  const std::string detail = detail_buffer[0] ? detail_buffer : curl_easy_strerror(rc);
  const std::string url = effective_url(easy_);
  if (in_body_) {
    if (file_) file_->keep();
    return network_error_text(kBodyError, url, detail);
  }
  // The first URL was checked before sending, so these can only come from a
  // redirect target.
  const bool redirect = rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL ||
                        rc == CURLE_URL_MALFORMAT;
  return connection_error_text(redirect ? kRedirectError : kSendError, url, detail);
}

struct DownloadJob {
  std::string url;
  std::string folder;
  Shared<std::string> status;
  std::optional<RunGuard::Run> run;
  StallLimit stall;
  Shared<DownloadProgress> progress;
  DigestCheck check;
  Retries retries;
  OtherPartChoice other_part;

  void operator()() {
    // Ends (flag down, last repaint) after the transfer below, however it ends.
    const RunGuard::Run end = std::move(*run);
    Transfer transfer(std::move(url), std::move(folder), status, end, std::move(progress),
                      std::move(check), std::move(other_part));
    // The last message goes out while the file is still open; it is closed
    // with the transfer (an unfinished one kept as "<name>.part" for the next
    // start, unless the disk failed), before the flag is cleared.
    // A newer download owns the status once it began.
    std::string text = transfer.run(stall, retries);
    if (end.newest()) status->set(std::move(text));
  }
};

}  // namespace

asio::awaitable<void> run_download(std::string url, std::string folder, Shared<std::string> status,
                                   RunGuard::Run run, StallLimit stall,
                                   Shared<DownloadProgress> progress, DigestCheck check,
                                   Retries retries, OtherPartChoice other_part) {
  Runtime& runtime = run.context().runtime();
  DownloadJob job{
      std::move(url),      std::move(folder), std::move(status), std::move(run),       stall,
      std::move(progress), std::move(check),  retries,           std::move(other_part)};
  co_await runtime.run_blocking_ref(job);
}

}  // namespace selvaro
