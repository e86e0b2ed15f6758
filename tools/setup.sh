#!/usr/bin/env bash
# Installs the Debian packages Selvaro needs (only those missing) and fetches
# Dear ImGui's source from the Debian archive the system already uses.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  libglfw3-dev libgl-dev libx11-dev libfreetype-dev
  libasio-dev libcurl4-openssl-dev libssl-dev ca-certificates libsystemd-dev nlohmann-json3-dev
  libnl-route-3-dev libldns-dev libexpat1-dev ieee-data
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth dbus dbus-bin iproute2 nftables xdg-utils
  lintian appstream desktop-file-utils man-db groff-base bash-completion
  clang-format clang-tidy
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "==> installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Dear ImGui 1.86 is built from Debian's source package: the prebuilt library
# has a 16-bit ImWchar, so emoji above U+FFFF would not render.
IMGUI_DIR="$DEPS/imgui"
if [ ! -f "$IMGUI_DIR/imgui.cpp" ]; then
  echo "==> fetching the imgui source package"
  APT_DIR="$DEPS/apt"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/archives/partial" "$DEPS/src"
  # A private deb-src list built from the system's own deb entries for this
  # release; the system's apt configuration is left untouched.
  "$ROOT/tools/deb-src-entries.sh" > "$APT_DIR/sources.list"
  if [ ! -s "$APT_DIR/sources.list" ]; then
    echo "error: no Debian archive found in the configured apt sources" >&2
    exit 1
  fi
  APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=-"
            -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache::Archives=$APT_DIR/archives"
            -o "APT::Sandbox::User=root")
  apt-get "${APT_OPTS[@]}" update -q
  (cd "$DEPS/src" && apt-get "${APT_OPTS[@]}" source --download-only imgui)
  orig="$(ls "$DEPS"/src/imgui_*.orig.tar.* | head -n1)"
  rm -rf "$IMGUI_DIR.tmp" && mkdir -p "$IMGUI_DIR.tmp"
  tar -xf "$orig" -C "$IMGUI_DIR.tmp" --strip-components=1
  rm -rf "$IMGUI_DIR" && mv "$IMGUI_DIR.tmp" "$IMGUI_DIR"
fi
