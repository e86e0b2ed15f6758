// A scripted HTTP/1.1 server on 127.0.0.1 for tests: one thread, one
// connection at a time, every reply spelled out byte by byte so that tests
// can send broken, slow or cut-off answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace selvaro::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;
  HttpHeaders headers;
  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// What the server sends on one connection.
struct HttpReply {
  enum class End {
    Close,  // orderly close (FIN)
    Reset,  // abortive close (RST)
    Hold,   // stay open and silent until the client leaves or the server stops
  };
  std::string head;                  // sent first, as is (may be empty)
  std::vector<std::string> body;     // sent piece by piece
  std::chrono::milliseconds gap{0};  // pause before every piece after the first
  std::size_t repeat = 1;            // the body is sent this many times over
  End end = End::Close;
};

// "HTTP/1.1 <status> <reason>" with the headers and "Connection: close".
std::string http_head(int status, std::string_view reason, const HttpHeaders& headers = {});

// A complete answer with Content-Length.
HttpReply http_reply(int status, std::string_view reason, std::string body = {},
                     HttpHeaders headers = {});
// A 200 answer in chunked transfer coding, one chunk per piece.
HttpReply http_chunked(const std::vector<std::string>& pieces);
// A 200 answer without a length: the body ends when the connection closes.
HttpReply http_until_close(std::vector<std::string> pieces);
// A redirect to `location`.
HttpReply http_redirect(int status, std::string location);

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();  // stops at once, also in the middle of a held reply
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  std::vector<HttpRequest> requests() const;
  // Per request, in the same order: how many body bytes the client took.
  std::vector<std::uint64_t> body_bytes_sent() const;

 private:
  void serve();
  void answer(int fd);
  bool wait_stop(std::chrono::milliseconds limit) const;

  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, readable once the server stops
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<std::uint64_t> body_bytes_sent_;
  std::thread thread_;
};

}  // namespace selvaro::testing
