// Every test runs with XDG_CONFIG_HOME and XDG_STATE_HOME pointing at fresh,
// empty folders of its own: the program keeps its watch list, its outage log
// and its scan inventories there, and no test may read or write the user's
// real ones, nor see what an earlier test saved.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class FreshConfigHome : public ::testing::EmptyTestEventListener {
 public:
  FreshConfigHome() { renew(); }
  ~FreshConfigHome() override { remove(); }

  void OnTestStart(const ::testing::TestInfo&) override { renew(); }

 private:
  void renew() {
    remove();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "selvaro-config-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();  // no test may fall back to the real one
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
  }
  void remove() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }

  std::filesystem::path folder_;
};

// Installed before main: the listener list takes ownership of the object.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigHome);
  return true;
}();

}  // namespace
