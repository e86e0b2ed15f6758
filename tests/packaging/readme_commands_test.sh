#!/usr/bin/env bash
# The README's commands point at what the build makes: every program a code
# block starts from build-run/ or build-bench/ exists in this build (which
# builds the benchmarks too) and starts; the install command puts the program
# and its desktop files where the desktop looks; the scripts it names exist.
# The run command itself is started by the window tests, the package command
# by the package test.
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0

# The lines of the README's sh code blocks.
commands="$(awk '/^```sh$/ {inside=1; next} /^```$/ {inside=0} inside' "$src/README.md")"
[ -n "$commands" ] || { echo "no sh code block in README.md"; exit 1; }

# Scripts named by the README, relative to the project folder.
for script in $(grep -oE '(tools|bench)/[A-Za-z0-9_.-]+\.(sh|py)' <<<"$commands" | sort -u); do
  [ -x "$src/$script" ] || { echo "README names $script, which is not an executable file"; fail=1; }
done

# Programs in the build folders the README uses: the same path in this build.
for path in $(grep -oE 'build-(run|bench)/[A-Za-z0-9_/.-]+' <<<"$commands" | sort -u); do
  rel="${path#build-*/}"
  [ "$rel" = "$path" ] && continue
  target="$build/$rel"
  if [ -d "$target" ]; then continue; fi
  if [ ! -x "$target" ]; then
    echo "README runs $path, but the build makes no $rel"; fail=1; continue
  fi
  # Started once where that is harmless: Google Benchmark's programs list
  # their cases, selvaro-scan answers --help; of the others (they send
  # traffic or need root) the dynamic loader must find all they link.
  if grep -qa benchmark_list_tests "$target"; then
    "$target" --benchmark_list_tests >/dev/null || { echo "$rel does not start"; fail=1; }
  elif [ "$(basename "$target")" = selvaro-scan ]; then
    "$target" --help >/dev/null || { echo "$rel --help fails"; fail=1; }
  elif ldd "$target" | grep -q 'not found'; then
    echo "$rel cannot start: $(ldd "$target" | grep 'not found')"; fail=1
  fi
done

# The install command, into a prefix of our own.
grep -q 'cmake --install build-run' <<<"$commands" || { echo "README shows no install command"; fail=1; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/selvaro bin/selvaro-scan share/applications/org.selvaro.Selvaro.desktop \
         share/icons/hicolor/scalable/apps/selvaro.svg share/man/man1/selvaro-scan.1.gz; do
  [ -e "$work/prefix/$f" ] || { echo "cmake --install put no $f"; fail=1; }
done
grep -q '^Exec=selvaro' "$work/prefix/share/applications/org.selvaro.Selvaro.desktop" ||
  { echo "the desktop file does not start selvaro"; fail=1; }

[ "$fail" -eq 0 ] && echo "README commands ok"
exit "$fail"
