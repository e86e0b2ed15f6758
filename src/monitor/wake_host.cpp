#include "monitor/wake_host.hpp"

#include <system_error>

#include "net/sockaddr.hpp"
#include "net/targets.hpp"
#include "net/wake_on_lan.hpp"

namespace selvaro {

bool can_wake(const std::string& mac) {
  return is_device_mac(mac);
}

WakeNotice wake_host(const std::string& name, const std::string& ip, const std::string& mac) {
  const auto hardware = parse_mac(mac);
  if (!hardware || !is_device_mac(mac))
    return {"Kein Weckpaket gesendet: für " + name + " ist keine MAC-Adresse bekannt."};
  const auto address = parse_ip_strict(ip);
  const auto local = address && unmapped(*address).is_v4()
                         ? broadcast_for(unmapped(*address).to_v4())
                         : std::nullopt;
  // Outside the local networks a broadcast would reach nobody, or the wrong hosts.
  if (!local) return {"Kein Weckpaket gesendet: kein lokales IPv4-Netz enthält " + ip + "."};
  if (const int error = send_magic_packet(*hardware, local->address); error != 0)
    return {"Kein Weckpaket gesendet: " +
            std::error_code(error, std::generic_category()).message()};
  return {"Weckpaket für " + name + " (" + mac + ") an " + local->address.to_string() + ":9 über " +
              local->interface + " gesendet.",
          true};
}

}  // namespace selvaro
