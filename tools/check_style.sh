#!/usr/bin/env bash
# Fails when a source file is not formatted as .clang-format says, or when
# clang-tidy (.clang-tidy) finds anything. Takes a configured build folder for
# its compile commands.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:?usage: check_style.sh <build folder with compile_commands.json>}"

cd "$ROOT"
mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
                                       'bench/*.cpp' 'bench/*.hpp')

echo "==> clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "==> clang-tidy"
# Every .cpp the build compiles, with its own flags. (The fuzz targets are
# built by tests/net/fuzz.sh alone.)
mapfile -t compiled < <(grep -o '"file": "[^"]*"' "$BUILD/compile_commands.json" | cut -d'"' -f4)
tidy=()
for f in "${sources[@]}"; do
  if [[ "$f" == *.cpp ]] && printf '%s\n' "${compiled[@]}" | grep -qxF "$ROOT/$f"; then
    tidy+=("$f")
  fi
done
echo "${#tidy[@]} files"
# Asio (1.18) recognises coroutine support only in GCC and libc++ builds;
# clang with libstdc++ has it too.
printf '%s\n' "${tidy[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$BUILD" --quiet --extra-arg=-DASIO_HAS_CO_AWAIT=1 \
    2> >(grep -v '^[0-9]* warnings\? generated\.$\|^Suppressed [0-9]* warnings\|^Use -header-filter' >&2)
echo "==> style clean"
