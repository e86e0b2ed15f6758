// A private session bus and a runtime, for tests of the desktop dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/dbus_session.hpp"
#include "support/runtime.hpp"
#include "support/temp_dir.hpp"

namespace selvaro::testing {

struct DialogTest : ::testing::Test {
  TempDir dir;
  PrivateSessionBus bus;  // before the runtime's threads
  std::unique_ptr<Runtime> runtime = make_runtime();
  void SetUp() override { ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start"; }
  void TearDown() override { runtime->shutdown(); }
};

}  // namespace selvaro::testing
