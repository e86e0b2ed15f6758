#include "scanner/service_names.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <array>
#include <cerrno>
#include <vector>

namespace selvaro {

std::optional<std::string> tcp_service_name(std::uint16_t port) {
  // The reentrant form: the plain one returns a static buffer.
  servent entry{};
  servent* found = nullptr;
  std::vector<char> buffer(1024);
  for (;;) {
    const int rc =
        ::getservbyport_r(htons(port), "tcp", &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < std::size_t{64} * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->s_name) return std::nullopt;
    return std::string(found->s_name);
  }
}

std::string port_service_text(std::uint16_t port) {
  const auto name = tcp_service_name(port);
  return std::to_string(port) + "/tcp — " + (name ? *name : std::string("kein bekannter Dienst"));
}

}  // namespace selvaro
