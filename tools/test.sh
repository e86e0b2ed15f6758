#!/usr/bin/env bash
# Installs what is missing, builds Selvaro and runs the whole test suite
# headless: a Release build, then the same suite under AddressSanitizer+UBSan
# and under ThreadSanitizer. Tests start their own Xvfb, D-Bus buses, HTTP
# servers and network namespaces.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh"

jobs="$(nproc)"
run_suite() {  # <build dir> <cmake args…>
  local dir="$1"; shift
  echo "==> $dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_EXTRA:-})
}

run_suite "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
# The real-window tests drive Mesa's uninstrumented threads: they run in the
# Release pass only.
CTEST_EXTRA="-LE window" run_suite "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=address
CTEST_EXTRA="-LE window" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=thread
echo "==> all test passes succeeded"
