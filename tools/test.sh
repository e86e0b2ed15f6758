#!/usr/bin/env bash
# Installs what is missing, builds Selvaro and runs the whole test suite
# headless: a Release build and the style check, then the same suite under
# AddressSanitizer+UBSan and under ThreadSanitizer. Tests start their own
# Xvfb, D-Bus buses, HTTP servers and network namespaces. At the end it says
# how long each phase took.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

phases=()
phase_start=$SECONDS
phase_done() {  # <name>: the time since the last phase ended
  local took=$((SECONDS - phase_start))
  phases+=("$1 $((took / 60)):$(printf '%02d' $((took % 60)))")
  phase_start=$SECONDS
}
say_phases() {
  local joined
  joined="$(printf '%s, ' "${phases[@]}")"
  echo "==> Dauer: ${joined%, }"
}
trap say_phases EXIT

"$ROOT/tools/setup.sh"
phase_done Setup

jobs="$(nproc)"
run_suite() {  # <name> <build dir> <cmake args…>
  local name="$1" dir="$2"; shift 2
  echo "==> $dir"
  # Every option a pass relies on is named: a cached value from an earlier
  # configure must not switch the tests off.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DSELVARO_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  phase_done "$name-Build"
  # A pass that finds no test has tested nothing: that is a failure.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" ${CTEST_EXTRA:-})
  phase_done "$name-Tests"
}

# The benchmarks are built too, so that they cannot rot unseen.
run_suite Release "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DSELVARO_SANITIZE= -DSELVARO_BENCH=ON
# Formatting and clang-tidy. clang-tidy reads every file on its own, without
# the precompiled headers, from a build folder that is only configured.
cmake -S "$ROOT" -B "$ROOT/build-style" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARO_TESTS=ON \
      -DSELVARO_BENCH=ON -DSELVARO_SANITIZE= -DSELVARO_PCH=OFF >/dev/null
"$ROOT/tools/check_style.sh" "$ROOT/build-style"
phase_done Stil
# The sanitizer passes build only what their tests run: no benchmarks, and no
# real-window tests, which drive Mesa's uninstrumented threads and run in the
# Release pass only.
run_suite ASan "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=address \
  -DSELVARO_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite TSan "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=thread \
  -DSELVARO_BENCH=OFF
echo "==> all test passes succeeded"
