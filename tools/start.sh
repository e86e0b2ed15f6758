#!/usr/bin/env bash
# Starts the program a build folder made: the build writes where it put it
# into <build>/selvaro-program, so a move of the target cannot leave this
# command pointing at an old path.
set -euo pipefail
build="${1:?usage: tools/start.sh <build folder>}"
record="$build/selvaro-program"
if [ ! -s "$record" ]; then
  echo "error: $record is missing: build the selvaro target first" >&2
  exit 1
fi
program="$(cat "$record")"
exec "$program"
