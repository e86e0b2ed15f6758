// The add row's fields of each check kind, keyed by the kind's id: the
// drawing half of a row of check_kinds(), kept in the panel's library.
#pragma once

#include <span>
#include <string_view>

#include "monitor/check_spec.hpp"

namespace selvaro {

struct CheckKindFields {
  std::string_view id;  // the id of its row in check_kinds()
  // Draws the kind's inputs on the add row's line, after the address.
  void (*draw_fields)(CheckInput& input);
};

std::span<const CheckKindFields> check_kind_fields();

// The fields of the kind `id`; null for a kind without any.
const CheckKindFields* find_check_kind_fields(std::string_view id);

}  // namespace selvaro
