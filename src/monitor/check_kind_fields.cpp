#include "monitor/check_kind_fields.hpp"

#include <algorithm>
#include <array>

#include "monitor/checks/ping_port_fields.hpp"
#include "monitor/checks/web_fields.hpp"

namespace selvaro {

std::span<const CheckKindFields> check_kind_fields() {
  static constexpr std::array kFields{ping_port_fields(), web_fields()};
  return kFields;
}

const CheckKindFields* find_check_kind_fields(std::string_view id) {
  const auto rows = check_kind_fields();
  const auto found =
      std::find_if(rows.begin(), rows.end(), [id](const CheckKindFields& f) { return f.id == id; });
  return found == rows.end() ? nullptr : &*found;
}

}  // namespace selvaro
