#!/usr/bin/env bash
# Installs what is missing, builds Selvaro and runs the whole test suite
# headless: a Release build and the style check, then the same suite under
# AddressSanitizer+UBSan and under ThreadSanitizer. Tests start their own
# Xvfb, D-Bus buses, HTTP servers and network namespaces.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh"

jobs="$(nproc)"
run_suite() {  # <build dir> <cmake args…>
  local dir="$1"; shift
  echo "==> $dir"
  # Every option a pass relies on is named: a cached value from an earlier
  # configure must not switch the tests off.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DSELVARO_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # A pass that finds no test has tested nothing: that is a failure.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" ${CTEST_EXTRA:-})
}

# The benchmarks are built too, so that they cannot rot unseen.
run_suite "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DSELVARO_SANITIZE= -DSELVARO_BENCH=ON
# Formatting and clang-tidy, with the Release pass's compile commands.
"$ROOT/tools/check_style.sh" "$ROOT/build"
# The real-window tests drive Mesa's uninstrumented threads: they run in the
# Release pass only.
CTEST_EXTRA="-LE window" run_suite "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=address
CTEST_EXTRA="-LE window" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=thread
echo "==> all test passes succeeded"
