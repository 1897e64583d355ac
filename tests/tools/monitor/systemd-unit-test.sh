#!/bin/sh
# The systemd units of zorvik-monitor as systemd itself judges them:
# `systemd-analyze verify` finds nothing to say, and `systemd-analyze
# security` rates the DOSBox hub unit OK or better, and the live unit's
# exposure comes only from the settings the capture helper rules out.
#
# Usage: systemd-unit-test.sh SOURCE-DIR BUILD-DIR
set -u
source_dir=$1
build_dir=$2

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "[  SKIPPED ] systemd-analyze is not installed (Debian package systemd)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The units as installed, but starting the program of this build, so that
# verify finds the executable.
for unit in zorvik-monitor@ zorvik-monitor-hub@; do
  sed -e "s|@ZORVIK_BINDIR@|$build_dir|g" -e "s|@ZORVIK_CONFDIR@|/etc/zorvik|g" \
    "$source_dir/data/systemd/$unit.service.in" > "$work/$unit.service"
done
if grep -n '@[A-Z_]*@' "$work"/*.service; then
  fail "a placeholder is left in the units"
fi

for instance in zorvik-monitor@eth0.service zorvik-monitor-hub@192.0.2.7.service; do
  out=$(cd "$work" && systemd-analyze verify --man=no "./$instance" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$out" ]; then
    fail "systemd-analyze verify $instance (status $rc): $out"
  fi
done

# Exposure: 0-100 as systemd-analyze counts it; below 50 is "OK".
out=$(systemd-analyze security --offline=true --threshold=49 "$work/zorvik-monitor-hub@.service" 2>&1)
if [ $? -ne 0 ]; then
  echo "$out"
  fail "the DOSBox hub unit is rated worse than OK: $(echo "$out" | tail -1)"
fi

# The live unit may not use NoNewPrivileges= nor anything that implies it for
# a non-root service (the helper's file capability would not be granted), nor
# a private user or network namespace (no capture on the host's interfaces);
# it keeps CAP_NET_RAW in its bounding set and runs with the group zorvik.
# Every other finding is a fault of the unit.
allowed='NoNewPrivileges=
SupplementaryGroups=
PrivateDevices=
ProtectClock=
ProtectKernelLogs=
ProtectKernelModules=
ProtectKernelTunables=
ProtectHostname=
SystemCallArchitectures=
MemoryDenyWriteExecute=
RestrictNamespaces=
RestrictSUIDSGID=
LockPersonality=
RestrictRealtime=
RestrictAddressFamilies=
SystemCallFilter=
CapabilityBoundingSet=~CAP_NET_(BIND_SERVICE|BROADCAST|RAW)
PrivateNetwork=
PrivateUsers=
RootDirectory=/RootImage=
IPAddressDeny='
out=$(systemd-analyze security --offline=true "$work/zorvik-monitor@.service" 2>&1)
echo "$out" | tail -1
echo "$out" | grep '✗' | awk '{print $2}' | while read -r setting; do
  found=0
  for a in $allowed; do
    case "$setting" in
      "$a"*) found=1 ;;
    esac
  done
  if [ $found -eq 0 ]; then
    echo "FAIL: the live unit leaves $setting open, which the capture helper does not need"
    echo x >> "$work/failed"
  fi
done
[ -e "$work/failed" ] && failed=1
# And no worse than the helper makes it (5.4 MEDIUM with the settings above).
if ! systemd-analyze security --offline=true --threshold=55 "$work/zorvik-monitor@.service" >/dev/null 2>&1; then
  fail "the live unit is rated worse than 5.5"
fi

[ $failed -eq 0 ] && echo OK
exit $failed
