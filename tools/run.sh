#!/usr/bin/env bash
# Installs what is missing, builds Selvaro in Release and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh"
# A build folder of its own: the test command's folders keep their options
# whichever of the two commands ran first.
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARO_TESTS=OFF
# selvaro-scan too: the install and package commands take both.
cmake --build "$ROOT/build-run" --target selvaro selvaro-scan
exec "$ROOT/tools/start.sh" "$ROOT/build-run"
