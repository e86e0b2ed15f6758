#include "platform/system_info.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace selvaro {
namespace {

TEST(OsRelease, UndoesShellQuoting) {
  EXPECT_EQ(os_release_value("NAME=\"Arch Linux\"\n", "NAME"), "Arch Linux");
  EXPECT_EQ(os_release_value("NAME='Single quoted'\n", "NAME"), "Single quoted");
  EXPECT_EQ(os_release_value("NAME=plain\n", "NAME"), "plain");
  EXPECT_EQ(os_release_value("NAME=\"a \\\"q\\\" b\"\n", "NAME"), "a \"q\" b");
  EXPECT_EQ(os_release_value("PRETTY_NAME=x\n", "NAME"), std::nullopt);
  EXPECT_EQ(os_release_value("VERSION_ID=12\n", "VERSION_ID"), "12");
}

}  // namespace
}  // namespace selvaro
