#!/usr/bin/env bash
# Prints one-line deb-src entries for every Debian archive the system's apt
# sources use for its own release (deb822 .sources and legacy .list files).
set -euo pipefail
. /etc/os-release
codename="${VERSION_CODENAME:-}"

{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v RS= '{ print; print "" }' "$f" | awk '
      BEGIN { RS=""; FS="\n" }
      {
        types=""; uris=""; suites=""; comps=""; signed=""; enabled="yes"
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          split(line, kv, ":")
          key = kv[1]; val = substr(line, length(key) + 2)
          gsub(/^[ \t]+|[ \t]+$/, "", val)
          if (key == "Types") types = val
          else if (key == "URIs") uris = val
          else if (key == "Suites") suites = val
          else if (key == "Components") comps = val
          else if (key == "Signed-By") signed = val
          else if (key == "Enabled") enabled = val
        }
        if (enabled == "no" || types !~ /(^| )deb( |$)/) next
        n = split(uris, u, " "); m = split(suites, s, " ")
        opt = (signed != "" && signed !~ /\n/) ? " [signed-by=" signed "]" : ""
        for (a = 1; a <= n; a++) for (b = 1; b <= m; b++)
          print "deb-src" opt " " u[a] " " s[b] " " comps
      }'
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /'
  done
} | awk -v c="$codename" '
  # keep only entries for this release proper (not -security/-updates or third-party suites)
  { n = split($0, w, " "); for (i = 2; i <= n; i++) if (w[i] == c) { print; next } }' | sort -u
