#include "app/runtime.hpp"

#include <algorithm>
#include <exception>

namespace selvaro {

Runtime::Runtime(Key, unsigned workers)
    : io_(static_cast<int>(workers)), work_(io_.get_executor()), blocking_(kBlockingThreads) {}

std::unique_ptr<Runtime> Runtime::create(std::string& error, unsigned workers) {
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  try {
    auto rt = std::make_unique<Runtime>(Key{}, workers);
    for (unsigned i = 0; i < workers; ++i)
      rt->workers_.emplace_back([io = &rt->io_] { io->run(); });
    return rt;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

void Runtime::shutdown() {
  if (stopping_.exchange(true)) return;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

Runtime::~Runtime() {
  shutdown();
  // The io_context's destructor destroys the frames of dropped tasks, which
  // releases their references to shared values.
}

}  // namespace selvaro
