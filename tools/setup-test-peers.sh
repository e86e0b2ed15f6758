#!/usr/bin/env bash
# Installs the servers the LAN tests start as real peers inside their own
# network namespaces (only those missing): avahi-daemon (mDNS), Samba's nmbd
# (NetBIOS; Debian's samba package holds /usr/sbin/nmbd) and minidlna (UPnP).
#
# On a desktop, installing a server package starts its service, and that
# would offer this machine on the real LAN. So no service may start during
# the install (a policy-rc.d that denies every start), and afterwards the
# services of what was installed are stopped and kept from starting again.
# The tests start their own instances; the host never runs one. A server the
# owner had installed before is the owner's and is left as it is.
set -euo pipefail

PACKAGES=(avahi-daemon samba minidlna)
# The services these packages bring, as systemd and the init scripts name them.
SYSTEMD_UNITS=(avahi-daemon.service avahi-daemon.socket smbd.service nmbd.service
               samba-ad-dc.service minidlna.service)
INIT_SCRIPTS=(smbd nmbd samba-ad-dc minidlna)

POLICY=/usr/sbin/policy-rc.d
SAVED_POLICY=/usr/sbin/policy-rc.d.selvaro-saved
MARK="# selvaro: no service starts while the test peers are installed"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

put_back_policy() {
  if [ -f "$POLICY" ] && grep -qxF "$MARK" "$POLICY"; then as_root rm -f "$POLICY"; fi
  if [ -f "$SAVED_POLICY" ]; then as_root mv -f "$SAVED_POLICY" "$POLICY"; fi
}

quiet_services() {
  # Masked, not only disabled: D-Bus and socket activation would start avahi
  # again, and a later upgrade's scripts must not start any of them. Without
  # a running systemd this still edits the unit links, for the next boot.
  if command -v systemctl >/dev/null; then
    local now=()
    if [ -d /run/systemd/system ]; then now=(--now); fi
    as_root systemctl disable "${now[@]}" "${SYSTEMD_UNITS[@]}" >/dev/null 2>&1 || true
    as_root systemctl mask "${SYSTEMD_UNITS[@]}" >/dev/null 2>&1 || true
  fi
  if [ ! -d /run/systemd/system ]; then
    # No systemd (a container, say): what runs is stopped by the host's own
    # pid files (init scripts; avahi has none and stops by its pid file).
    # The tests' instances keep theirs in private folders and are not touched.
    for s in "${INIT_SCRIPTS[@]}"; do
      if [ -x "/etc/init.d/$s" ]; then
        as_root "/etc/init.d/$s" stop >/dev/null 2>&1 || true
        as_root update-rc.d "$s" disable >/dev/null 2>&1 || true
      fi
    done
    if [ -f /run/avahi-daemon/pid ]; then as_root avahi-daemon -k >/dev/null 2>&1 || true; fi
  fi
}

installing=0
finish() {
  if [ "$installing" -eq 1 ]; then quiet_services; fi
  put_back_policy
}

# A policy of ours left by a run that was killed goes first.
put_back_policy

missing=()
for p in "${PACKAGES[@]}"; do
  if ! installed "$p"; then missing+=("$p"); fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

trap finish EXIT
trap 'exit 130' INT TERM HUP
if [ -e "$POLICY" ]; then as_root mv -f "$POLICY" "$SAVED_POLICY"; fi
printf '#!/bin/sh\n%s\nexit 101\n' "$MARK" | as_root tee "$POLICY" >/dev/null
as_root chmod 755 "$POLICY"

echo "==> installing the test peers: ${missing[*]}"
installing=1
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -q
as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
