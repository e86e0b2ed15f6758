#!/usr/bin/env bash
# Builds the .deb and checks it as a Debian desktop program: its content and
# metadata, the version everywhere it is said, the manual pages, the bash
# completion, the AppStream and desktop files, the same files from
# `cmake --install`, an install into and removal from a root of its own, and
# the packaged program's start under a private Xvfb. With "lintian" as second
# argument (the Release pass) lintian's verdict too.
set -euo pipefail
build="$1"
lint="${2:-}"
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "$@"; exit 1; }

app_id=org.selvaro.Selvaro
# Every file the package and the install put in place, below the prefix.
files=(
  bin/selvaro bin/selvaro-scan
  share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
  share/icons/hicolor/scalable/apps/selvaro.svg
  share/man/man1/selvaro.1.gz share/man/man1/selvaro-scan.1.gz
  share/bash-completion/completions/selvaro-scan
  share/doc/selvaro/changelog.gz share/doc/selvaro/copyright
)

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$(ls "$work"/out/selvaro_*.deb)"

content="$(dpkg -c "$deb")"
for f in "${files[@]}"; do
  grep -q " ./usr/$f\$" <<<"$content" || { echo "missing in package: /usr/$f"; fail "$content"; }
done

info="$(dpkg -I "$deb")"
for dep in libglfw3 libcurl4 libsystemd0 libfreetype6 fonts-noto-color-emoji fonts-dejavu-core; do
  grep -E "^ Depends:.*\b$dep\b" <<<"$info" >/dev/null || { echo "dependency $dep missing"; fail "$info"; }
done
grep -q "^ Package: selvaro" <<<"$info"
version="$(sed -n 's/^ Version: //p' <<<"$info")"

dpkg -x "$deb" "$work/root"
usr="$work/root/usr"

# One version everywhere: the package's, both programs', the changelog's
# newest entry and the metainfo's newest release.
for program in selvaro selvaro-scan; do
  said="$("$usr/bin/$program" --version)"
  [ "$said" = "selvaro $version" ] || fail "$program --version says \"$said\", the package is $version"
done
changelog_version="$(zcat "$usr/share/doc/selvaro/changelog.gz" | head -n1 | sed -n 's/^selvaro (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is $changelog_version, the package $version"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
release="$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)"
[ "$release" = "$version" ] || fail "the metainfo's newest release is $release, the package $version"

# The software centre's entry and the desktop file it points at.
desktop="$usr/share/applications/$app_id.desktop"
grep -q "^Categories=Network;" "$desktop"
grep -q "^Exec=selvaro$" "$desktop" || fail "the desktop file does not start selvaro"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
for binary in selvaro selvaro-scan; do
  grep -q "<binary>$binary</binary>" "$metainfo" || fail "the metainfo does not provide $binary"
done
# The screenshot the metainfo names is the one kept beside it.
shot="$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | head -n1 | sed 's/<[^>]*>//g')"
[ -f "$src/packaging/$(basename "$shot")" ] || fail "the screenshot $shot is not in packaging/"
desktop-file-validate "$desktop" >"$work/desktop-check" 2>&1 ||
  { cat "$work/desktop-check"; fail "desktop-file-validate failed"; }
[ -s "$work/desktop-check" ] && { cat "$work/desktop-check"; fail "desktop-file-validate has remarks"; }
appstreamcli validate --no-net "$metainfo" >"$work/appstream-check" 2>&1 ||
  { cat "$work/appstream-check"; fail "appstreamcli validate failed"; }

# The manual pages render at 80 columns without a warning, name themselves
# for whatis, and describe every option the usage text lists.
for page in selvaro selvaro-scan; do
  file="$usr/share/man/man1/$page.1.gz"
  MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.warnings"
  [ -s "$work/$page.warnings" ] && { cat "$work/$page.warnings"; fail "$page.1 renders with warnings"; }
  grep -q "^NAME" "$work/$page.txt" || fail "$page.1 rendered no NAME section"
  lexgrog "$file" | grep -q ": \"$page - " || fail "whatis cannot read the NAME of $page.1"
  grep -q "selvaro $version" "$work/$page.txt" || fail "$page.1 does not say version $version"
done
options="$("$usr/bin/selvaro-scan" --help | grep -oE '(^|[ [])--[a-z0-9-]+' | tr -d ' [' | sort -u)"
[ -n "$options" ] || fail "selvaro-scan --help lists no option"
for option in $options; do
  grep -q -- "$option" "$work/selvaro-scan.txt" || fail "selvaro-scan.1 does not describe $option"
done
grep -q -- "--version" "$work/selvaro.txt" || fail "selvaro.1 does not describe --version"

# The completion: bash-completion loads it, it names its function, and it
# completes every option, the formats and a port list's file after the @.
completion="$usr/share/bash-completion/completions/selvaro-scan"
mkdir "$work/cwd" && touch "$work/cwd/ports.txt" && mkdir "$work/cwd/portlists"
complete_words() {  # <words…>: what Tab offers for the last word
  (cd "$work/cwd" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    complete -p selvaro-scan
    COMP_WORDS=(selvaro-scan "$@"); COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    _selvaro_scan selvaro-scan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@")
}
said="$(complete_words --)"
grep -q "^complete -F _selvaro_scan selvaro-scan$" <<<"$said" ||
  { echo "$said"; fail "complete -p selvaro-scan does not name _selvaro_scan"; }
for option in $options; do
  grep -qx -- "$option" <<<"$said" || { echo "$said"; fail "the completion does not offer $option"; }
done
[ "$(complete_words --format '' | tail -n +2 | sort | tr '\n' ' ')" = "csv json " ] ||
  fail "the completion does not offer json and csv after --format"
[ "$(complete_words --format=c | tail -n +2)" = "csv" ] || fail "the completion does not complete --format=c"
[ "$(complete_words 127.0.0.1 @po | tail -n +2 | sort | tr '\n' ' ')" = "@portlists/ @ports.txt " ] ||
  fail "the completion does not offer files after @"

# The same files from cmake --install into a prefix; man finds the page there.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "${files[@]}"; do
  [ -e "$work/prefix/$f" ] || fail "cmake --install put no $f"
done
[ "$(MANPATH="$work/prefix/share/man" man -w selvaro-scan)" = "$work/prefix/share/man/man1/selvaro-scan.1.gz" ] ||
  fail "man does not find selvaro-scan.1 with MANPATH in the prefix"

# Installed into an empty root of its own by dpkg, started, removed: nothing
# of it stays. Dependencies are the machine's, not the root's.
sysroot="$work/sysroot"
mkdir -p "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates" "$sysroot/var/lib/dpkg/triggers"
touch "$sysroot/var/lib/dpkg/status" "$sysroot/var/lib/dpkg/available"
as_user=()
[ "$(id -u)" -eq 0 ] || as_user=(--force-not-root)
dpkg --root="$sysroot" "${as_user[@]}" --force-depends -i "$deb" >"$work/dpkg-install" 2>&1 ||
  { cat "$work/dpkg-install"; fail "dpkg -i failed"; }
[ "$("$sysroot/usr/bin/selvaro-scan" --version)" = "selvaro $version" ] || fail "the installed selvaro-scan does not start"
dpkg --root="$sysroot" "${as_user[@]}" -r selvaro >"$work/dpkg-remove" 2>&1 ||
  { cat "$work/dpkg-remove"; fail "dpkg -r failed"; }
left="$(find "$sysroot/usr" -mindepth 1 2>/dev/null || true)"
[ -z "$left" ] || { echo "$left"; fail "dpkg -r left files in /usr"; }

if [ "$lint" = lintian ]; then
  # Errors and warnings fail; info and pedantic remarks do not.
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
    { cat "$work/lintian"; fail "lintian fails the package"; }
fi

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp > "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
DISPLAY="$display" XDG_CONFIG_HOME="$work/config" "$usr/bin/selvaro" 2>"$work/err" &
app_pid=$!
sleep 2
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "packaged program exited early:"; cat "$work/err"; exit 1
fi
echo "package ok: $(basename "$deb")"
