#include "net/reverse_lookup.hpp"

#include <netdb.h>

#include <asio/ip/tcp.hpp>

#include "core/utf8.hpp"

namespace selvaro {

std::optional<std::string> reverse_lookup(const asio::ip::address& address) {
  const asio::ip::tcp::endpoint endpoint(address, 0);
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(endpoint.data(), static_cast<socklen_t>(endpoint.size()), host, sizeof host,
                    service, sizeof service, NI_NAMEREQD | NI_NUMERICSERV) != 0) {
    return std::nullopt;
  }
  std::string name(host);
  if (sanitize_utf8(name) != name) return std::nullopt;
  return name;
}

}  // namespace selvaro
