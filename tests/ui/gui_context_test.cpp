#include "ui/gui_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/runtime.hpp"

namespace selvaro {
namespace {

TEST(GuiContext, RepaintRequestsFromAnyThreadAreCountedAndWake) {
  auto rt = testing::make_runtime();
  std::atomic<int> wakes{0};
  auto ctx = std::make_shared<GuiContext>(*rt, [&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) ctx->request_repaint();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ctx->repaint_requests(), 400u);
  EXPECT_EQ(wakes.load(), 400);
  ctx->disconnect();
  ctx->request_repaint();
  EXPECT_EQ(wakes.load(), 400);
  EXPECT_EQ(ctx->repaint_requests(), 401u);
}

}  // namespace
}  // namespace selvaro
