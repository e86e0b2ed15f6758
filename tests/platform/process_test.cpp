// Helper programs run without a shell: the argument vector reaches them as it
// is, the environment is passed through, stdout is captured and the child is
// reaped.
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/open_file_limit.hpp"
#include "core/unique_fd.hpp"
#include "support/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVariable = "SELVARO_PROCESS_TEST";
constexpr const char* kVariableValue = "Wert mit Leerzeichen – ä";

// Children of this process that have ended and not yet been reaped.
int zombie_children() {
  int zombies = 0;
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid …"; the name may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    const char state = stat[close + 2];
    const auto ppid_end = stat.find(' ', close + 4);
    if (state == 'Z' && stat.substr(close + 4, ppid_end - (close + 4)) == parent) ++zombies;
  }
  return zombies;
}

struct Process : ::testing::Test {
  // Before any runtime thread exists.
  static void SetUpTestSuite() { setenv(kVariable, kVariableValue, 1); }
  static void TearDownTestSuite() { unsetenv(kVariable); }
  void TearDown() override { runtime->shutdown(); }

  std::optional<ProgramResult> run(std::vector<std::string> argv,
                                   std::size_t max_output = std::size_t{64} * 1024) {
    auto done = asio::co_spawn(runtime->executor(), run_program(std::move(argv), max_output),
                               asio::use_future);
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the program did not end in time";
      return ProgramResult{-2, {}};
    }
    return done.get();
  }
  std::string script(const std::string& name, const std::string& body) {
    return testing::write_script(dir, name, body).string();
  }

  testing::TempDir dir;
  std::unique_ptr<Runtime> runtime = testing::make_runtime();
};

TEST_F(Process, ArgumentsReachTheProgramAsTheyAre) {
  const std::vector<std::string> args = {"zwei Wörter", "$HOME", "'q'", "; echo x", "*", ""};
  std::vector<std::string> argv = {script("args", "printf '<%s>\\n' \"$@\"\n")};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = run(argv);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->output, "<zwei Wörter>\n<$HOME>\n<'q'>\n<; echo x>\n<*>\n<>\n");
}

TEST_F(Process, EnvironmentIsPassedThrough) {
  const auto result = run({script("env", "printf '%s' \"$SELVARO_PROCESS_TEST\"\n")});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, kVariableValue);
}

TEST_F(Process, ExitStatusAndSignal) {
  struct Case {
    const char* body;
    int status;
  };
  const Case cases[] = {{"exit 0\n", 0}, {"exit 3\n", 3}, {"kill -TERM $$\n", 128 + 15}};
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "s";  // appended: GCC 12 warns falsely on "s" + text
    name += std::to_string(n++);
    const auto result = run({script(name, c.body)});
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->exit_status, c.status) << c.body;
    EXPECT_EQ(result->output, "") << c.body;
  }
}

TEST_F(Process, OutputBeyondTheLimitIsReadAndDropped) {
  // More than a pipe holds: the program must not block on a full pipe.
  const auto result =
      run({script("much", "head -c 200000 /dev/zero | tr '\\0' x\necho done >&2\n")}, 4);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->output, "xxxx");
}

TEST_F(Process, MissingProgramIsNothing) {
  EXPECT_EQ(run({(dir / "nicht da").string()}), std::nullopt);
  EXPECT_EQ(run({}), std::nullopt);
  testing::TempDir empty;
  {
    testing::ScopedPath path(empty.path(), false);
    EXPECT_EQ(run({"selvaro-no-such-program"}), std::nullopt);
  }
}

TEST_F(Process, StartedProgramRunsAndIsReaped) {
  const auto marker = dir / "ran";
  const auto program = script("mark", "printf '%s' \"$1\" > '" + marker.string() + "'\n");
  ASSERT_TRUE(start_program(runtime->executor(), {program, "a b"}));
  ASSERT_TRUE(testing::wait_until(
      [&] { return std::filesystem::exists(marker) && testing::read_file(marker) == "a b"; }, 10s));
  EXPECT_TRUE(testing::wait_until([] { return zombie_children() == 0; }, 10s))
      << "the child was not reaped";
  EXPECT_FALSE(start_program(runtime->executor(), {(dir / "nicht da").string()}));
}

// A library's descriptor without close-on-exec (as libcurl opens its
// sockets) must not reach a child: a browser started that way would keep the
// connection open for as long as it runs.
TEST_F(Process, ChildInheritsOnlyTheStandardDescriptors) {
  const UniqueFd file(::open("/dev/null", O_RDONLY));
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  const UniqueFd high(::fcntl(file.get(), F_DUPFD, 100));
  ASSERT_TRUE(file && socket && high);
  ASSERT_EQ(::fcntl(high.get(), F_GETFD) & FD_CLOEXEC, 0);
  // The shell's own descriptors ("exit" keeps it from exec'ing ls in its place).
  const auto listed = run({"sh", "-c", "ls /proc/$$/fd; exit 0"});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->output, "0\n1\n2\n");

  // The same for a program started and left to run.
  const auto marker = dir / "fds";
  ASSERT_TRUE(start_program(runtime->executor(),
                            {"sh", "-c", "exec > \"$1.tmp\"; ls /proc/$$/fd; mv \"$1.tmp\" \"$1\"",
                             "sh", marker.string()}));
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(marker); }, 10s));
  EXPECT_EQ(testing::read_file(marker), "0\n1\n2\n");
}

// The program raises its soft descriptor limit for its scans; a dialog or a
// browser it starts must get the limit the program was given (a program that
// waits with select() breaks on descriptors above 1024). The limit is set in a
// child of the test binary: the other tests keep theirs.
TEST(ProcessLimit, ChildStartsWithTheDescriptorLimitTheProgramWasGiven) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto limit_seen_by_children = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 512) std::_Exit(3);
    limit.rlim_cur = 256;  // lowering the soft limit needs no privilege
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
    raise_open_file_limit();
    if (open_file_limit() != limit.rlim_max) std::_Exit(4);
    auto runtime = testing::make_runtime();
    auto done = asio::co_spawn(runtime->executor(), run_program({"sh", "-c", "ulimit -Sn"}, 64),
                               asio::use_future);
    if (done.wait_for(10s) != std::future_status::ready) std::_Exit(5);
    const auto result = done.get();
    std::fprintf(stderr, "child saw <%s>\n", result ? result->output.c_str() : "nothing");
    runtime->shutdown();
    std::_Exit(result && result->output == "256\n" ? 0 : 1);
  };
  EXPECT_EXIT(limit_seen_by_children(), ::testing::ExitedWithCode(0), "child saw <256\n>");
}

}  // namespace
}  // namespace selvaro
