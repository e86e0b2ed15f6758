#!/usr/bin/env bash
# Builds the .deb, checks its content and metadata, unpacks it and starts the
# packaged program under a private Xvfb.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$(ls "$work"/out/selvaro_*.deb)"

content="$(dpkg -c "$deb")"
for f in ./usr/bin/selvaro ./usr/bin/selvaro-scan ./usr/share/applications/selvaro.desktop \
         ./usr/share/icons/hicolor/scalable/apps/selvaro.svg; do
  grep -q " $f\$" <<<"$content" || { echo "missing in package: $f"; echo "$content"; exit 1; }
done

info="$(dpkg -I "$deb")"
for dep in libglfw3 libcurl4 libsystemd0 libfreetype6 fonts-noto-color-emoji fonts-dejavu-core; do
  grep -E "^ Depends:.*\b$dep\b" <<<"$info" >/dev/null || { echo "dependency $dep missing"; echo "$info"; exit 1; }
done
grep -q "^ Package: selvaro" <<<"$info"

dpkg -x "$deb" "$work/root"
grep -q "^Categories=Network;" "$work/root/usr/share/applications/selvaro.desktop"

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp > "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
DISPLAY="$display" XDG_CONFIG_HOME="$work/config" "$work/root/usr/bin/selvaro" 2>"$work/err" &
app_pid=$!
sleep 2
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "packaged program exited early:"; cat "$work/err"; exit 1
fi
echo "package ok: $(basename "$deb")"
