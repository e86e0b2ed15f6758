// The add row's fields of the "web" check: the URL, the expected statuses,
// the keyword and whether it must be absent.
#pragma once

#include "monitor/check_kind_fields.hpp"
#include "monitor/checks/web.hpp"

namespace selvaro {

void draw_web_fields(CheckInput& input);

constexpr CheckKindFields web_fields() {
  return {kWebCheckKind, &draw_web_fields};
}

}  // namespace selvaro
