// Every kind of check has its add-row fields in the panel, and no fields row
// names a kind the engine does not know.
#include "monitor/check_kind_fields.hpp"

#include <gtest/gtest.h>

#include <string>

#include "monitor/check_kinds.hpp"

namespace selvaro {
namespace {

TEST(CheckKindFields, OneRowForEachKindOfCheck) {
  for (const CheckKind& kind : check_kinds()) {
    const CheckKindFields* fields = find_check_kind_fields(kind.id);
    ASSERT_NE(fields, nullptr) << kind.id;
    EXPECT_NE(fields->draw_fields, nullptr) << kind.id;
  }
  for (const CheckKindFields& fields : check_kind_fields())
    EXPECT_NE(find_check_kind(fields.id), nullptr) << fields.id;
  EXPECT_EQ(check_kind_fields().size(), check_kinds().size());
}

}  // namespace
}  // namespace selvaro
