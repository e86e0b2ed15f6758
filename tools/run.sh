#!/usr/bin/env bash
# Installs what is missing, builds Selvaro in Release and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARO_TESTS=OFF
cmake --build "$ROOT/build" --target selvaro
exec "$ROOT/build/src/selvaro"
