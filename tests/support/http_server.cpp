#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace selvaro::testing {
namespace {

constexpr std::size_t kMaxRequest = std::size_t{64} * 1024;

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<HttpRequest> parse_request(std::string_view text) {
  HttpRequest req;
  auto next_line = [&]() {
    const auto end = text.find("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    return line;
  };
  const std::string_view first = next_line();
  const auto sp1 = first.find(' ');
  const auto sp2 = first.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = first.substr(0, sp1);
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return req;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_nocase(key, name)) return value;
  return std::nullopt;
}

std::string http_head(int status, std::string_view reason, const HttpHeaders& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [key, value] : headers) head += key + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

HttpReply http_reply(int status, std::string_view reason, std::string body, HttpHeaders headers) {
  headers.emplace_back("Content-Length", std::to_string(body.size()));
  HttpReply r;
  r.head = http_head(status, reason, headers);
  if (!body.empty()) r.body.push_back(std::move(body));
  return r;
}

HttpReply http_chunked(const std::vector<std::string>& pieces) {
  HttpReply r;
  r.head = http_head(200, "OK", {{"Transfer-Encoding", "chunked"}});
  for (auto& piece : pieces) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    r.body.push_back(size + piece + "\r\n");
  }
  r.body.emplace_back("0\r\n\r\n");
  return r;
}

HttpReply http_until_close(std::vector<std::string> pieces) {
  HttpReply r;
  r.head = http_head(200, "OK");
  r.body = std::move(pieces);
  return r;
}

HttpReply http_redirect(int status, std::string location) {
  return http_reply(status, "Redirect", "moved", {{"Location", std::move(location)}});
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("http server: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // ephemeral
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    ::close(stop_fd_);
    throw std::runtime_error("http server: bind/listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::uint64_t> HttpServer::body_bytes_sent() const {
  std::lock_guard lock(mutex_);
  return body_bytes_sent_;
}

bool HttpServer::wait_stop(std::chrono::milliseconds limit) const {
  pollfd p{stop_fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

void HttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void HttpServer::answer(int fd) {
  // Waits until `fd` is ready for `events`; false when the server stops,
  // the peer is gone or `limit_ms` pass (-1: no limit).
  const auto ready = [&](short events, int limit_ms = 10000) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd, events, 0}};
    if (::poll(fds, 2, limit_ms) <= 0 || fds[0].revents) return false;
    return (fds[1].revents & events) != 0;
  };
  std::string text;
  while (text.find("\r\n\r\n") == std::string::npos && text.size() < kMaxRequest) {
    if (!ready(POLLIN)) return;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    text.append(buf, static_cast<std::size_t>(n));
  }
  auto request = parse_request(text);
  if (!request) return;
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = requests_.size();
    requests_.push_back(*request);
    body_bytes_sent_.push_back(0);
  }
  const HttpReply reply = handler_(*request);
  const auto count_body = [&](std::size_t n) {
    std::lock_guard lock(mutex_);
    body_bytes_sent_[index] += n;
  };

  const auto send_all = [&](std::string_view bytes, bool body) {
    while (!bytes.empty()) {
      if (!ready(POLLOUT)) return false;
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return false;
      if (body) count_body(static_cast<std::size_t>(n));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  if (!send_all(reply.head, false)) return;
  for (std::size_t round = 0; round < reply.repeat; ++round) {
    for (std::size_t i = 0; i < reply.body.size(); ++i) {
      if ((round > 0 || i > 0) && reply.gap.count() > 0 && wait_stop(reply.gap)) return;
      if (!send_all(reply.body[i], true)) return;
    }
  }
  switch (reply.end) {
    case HttpReply::End::Close: {
      // Half-close, then let the client finish reading before the socket goes.
      ::shutdown(fd, SHUT_WR);
      char buf[4096];
      while (ready(POLLIN) && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      break;
    }
    case HttpReply::End::Reset: {
      const linger abort_close{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
      break;
    }
    case HttpReply::End::Hold: {
      char buf[4096];
      while (ready(POLLIN, -1) && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      break;
    }
  }
}

}  // namespace selvaro::testing
