// The add row's fields of the "web" check: the URL, the expected statuses,
// the keyword and whether it must be absent, the certificate's warning days
// and its pin.
#pragma once

#include "monitor/check_kind_fields.hpp"
#include "monitor/checks/web.hpp"

namespace selvaro {

void draw_web_fields(CheckInput& input);
// The certificate's fields among them: the warning days and the pin.
void draw_web_certificate_fields(CheckInput& input);

constexpr CheckKindFields web_fields() {
  return {kWebCheckKind, &draw_web_fields};
}

}  // namespace selvaro
