#!/usr/bin/env bash
# Installs what is missing, builds Selvaro and runs the whole test suite
# headless: a Release build, then the same suite under AddressSanitizer+UBSan
# and under ThreadSanitizer, with the style check beside them. Tests start
# their own Xvfb, D-Bus buses, HTTP servers and network namespaces. At the
# end it says how long each phase took.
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
style_pid=
finish() {
  # A failed phase ends the command: the style check beside it ends too.
  if [[ -n "$style_pid" ]]; then kill -- "-$style_pid" 2>/dev/null || true; fi
  say_phases
}
trap finish EXIT

"$ROOT/tools/setup.sh"
# The servers the LAN tests run as peers in their namespaces (never on the host).
"$ROOT/tools/setup-test-peers.sh"
phase_done Setup

jobs="$(nproc)"
build_pass() {  # <name> <build dir> <cmake args…>
  local name="$1" dir="$2"; shift 2
  echo "==> $dir"
  # Every option a pass relies on is named: a cached value from an earlier
  # configure must not switch the tests off.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DSELVARO_TESTS=ON -DSELVARO_UNITY=ON "$@"
  cmake --build "$dir" -j "$jobs"
  phase_done "$name-Build"
}
test_pass() {  # <name> <build dir> [tests at once]
  # A pass that finds no test has tested nothing: that is a failure. Most
  # tests wait on timers, peers and windows: twice as many as there are
  # processors keep them busy.
  (cd "$2" && ctest --output-on-failure --no-tests=error -j "${3:-$((2 * jobs))}" ${CTEST_EXTRA:-})
  phase_done "$1-Tests"
}

# The benchmarks are built too, so that they cannot rot unseen.
build_pass Release "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DSELVARO_SANITIZE= -DSELVARO_BENCH=ON

# Formatting and clang-tidy, from a build folder that is only configured
# (clang-tidy reads every file on its own, without the precompiled headers
# and the batches).
# They run beside the test phases, which mostly wait on the network and on
# timers: at the lowest priority they take only the processor time the
# tests and builds leave.
cmake -S "$ROOT" -B "$ROOT/build-style" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARO_TESTS=ON \
      -DSELVARO_BENCH=ON -DSELVARO_SANITIZE= -DSELVARO_PCH=OFF -DSELVARO_UNITY=OFF >/dev/null
style_log="$ROOT/build-style/check_style.log"
style_start=$SECONDS
# A session of its own, so that the whole check can be stopped at once. The
# kernel shares the processor between sessions first (autogroups): the
# session's own priority is lowered too, else the check takes half of it.
setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 "$@"' \
  check_style "$ROOT/tools/check_style.sh" "$ROOT/build-style" >"$style_log" 2>&1 &
style_pid=$!

test_pass Release "$ROOT/build"
# The sanitizer passes build only what their tests run: no benchmarks.
build_pass ASan "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=address \
  -DSELVARO_BENCH=OFF
# Under ASan, with four tests at once, the monitor's test of learning a
# peer's hardware address failed twice in three runs, each time beside a test
# that takes its own link down and up: one per processor until that is
# understood.
test_pass ASan "$ROOT/build-asan" "$jobs"
build_pass TSan "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARO_SANITIZE=thread \
  -DSELVARO_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tools/tsan.supp" \
  test_pass TSan "$ROOT/build-tsan"

echo "==> style check (ran beside the passes)"
style_status=0
wait "$style_pid" || style_status=$?
style_pid=
cat "$style_log"
took=$((SECONDS - style_start))
phases+=("Stil (neben den Pässen) $((took / 60)):$(printf '%02d' $((took % 60)))")
if [[ $style_status -ne 0 ]]; then
  echo "==> style check failed" >&2
  exit "$style_status"
fi
echo "==> all test passes succeeded"
