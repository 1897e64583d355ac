#!/bin/sh
# Installs the built packages with `apt install ./PACKAGE.deb` into a clean
# Debian 12 made by debootstrap, as a user on a fresh system would, and checks
# them there: first zorvik-tools alone (a headless host: no Qt, no X), then
# the window's package zorvik, started under Xvfb, then removal and purge.
# The bootstrapped system is kept in CACHE (outside the source tree) and
# copied afresh for every run, so that each run starts clean. Needs root.
# Usage: chroot-install-test.sh DEB_DIR [CACHE]
set -eu
debs=$(cd "$1" && pwd -P)
cache=${2:-/var/cache/zorvik-chroot}
mirror=${ZORVIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
base=$cache/bookworm
work=$cache/run.$$

start=$(date +%s)
say() { echo "deb-install-test: $* ($(( $(date +%s) - start )) s)"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-install-test: needs root (debootstrap and chroot)" >&2
  exit 1
fi
tools_deb=$(ls "$debs"/zorvik-tools_*.deb 2>/dev/null | tail -n 1)
window_deb=$(ls "$debs"/zorvik_*.deb 2>/dev/null | tail -n 1)
if [ -z "$tools_deb" ] || [ -z "$window_deb" ]; then
  echo "deb-install-test: zorvik-tools_*.deb and zorvik_*.deb not found in $debs (make deb)" >&2
  exit 1
fi
if [ ! -f "$base/etc/debian_version" ]; then
  say "bootstrapping Debian 12 into $base from $mirror"
  mkdir -p "$cache/debs"
  rm -rf "$base.partial"
  if ! debootstrap --variant=minbase --cache-dir="$cache/debs" bookworm "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    echo "deb-install-test: debootstrap could not build Debian 12 from $mirror (log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  mv "$base.partial" "$base"
fi

xvfb_pid=""
nspawn_pid="" leader=""
# The container's own init ends it and everything in it; killing
# systemd-nspawn alone would leave them running.
end_container() {
  [ -n "$nspawn_pid" ] || return 0
  [ -z "$leader" ] || kill -9 "$leader" 2>/dev/null || true
  kill -9 "$nspawn_pid" 2>/dev/null || true
  wait "$nspawn_pid" 2>/dev/null || true
  nspawn_pid="" leader=""
}
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  end_container
  for mount in "$work/proc" "$work/var/cache/apt/archives"; do
    mountpoint -q "$mount" 2>/dev/null && umount "$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
say "copying the clean system"
cp -a "$base" "$work"
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$work/proc"
# Downloaded packages are kept between runs; the installed system is not.
mkdir -p "$cache/archives/partial"
mount --bind "$cache/archives" "$work/var/cache/apt/archives"
cp "$tools_deb" "$window_deb" "$work/tmp/"
tools_name=$(basename "$tools_deb")
window_name=$(basename "$window_deb")

in_chroot() { chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_install() {
  in_chroot sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o APT::Keep-Downloaded-Packages=true $*" >>"$cache/apt.log" 2>&1 || {
    tail -n 30 "$cache/apt.log" >&2
    echo "deb-install-test: apt-get install $* failed" >&2
    exit 1
  }
}

fail=0
# checked WHAT COMMAND...: runs the command here and says how it went;
# check runs it in the chroot, check_as there as a user.
checked() {
  what=$1
  shift
  if out=$("$@" 2>&1); then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    echo "$out" | sed 's/^/    /'
    fail=1
  fi
}
check() {
  what=$1
  shift
  checked "$what" in_chroot "$@"
}
# As a user: a login's groups, no capabilities of root's (setpriv keeps
# root's capabilities across its own exec, so a shell runs in between).
as_user() {
  user=$1
  shift
  in_chroot setpriv --reuid="$user" --regid="$user" --init-groups env HOME="/home/$user" sh -c "$*"
}
check_as() {
  what=$1 user=$2
  shift 2
  checked "$what" as_user "$user" "$@"
}

: >"$cache/apt.log"
in_chroot apt-get update -qq
say "apt install ./$tools_name (the headless host)"
in_chroot dpkg-query -W -f='${Package}\n' | sort >"$work/tmp/before"
apt_install "./$tools_name"
in_chroot dpkg-query -W -f='${Package}\n' | sort >"$work/tmp/after-tools"
echo "  pulled in: $(comm -13 "$work/tmp/before" "$work/tmp/after-tools" | tr '\n' ' ')"
check "zorvik-tools pulls in no Qt and no X library" sh -c '
  ! dpkg-query -W -f="\${Package}\n" | grep -E "^(libqt6|libx11|libxcb|qt6-)"'
check "zorvik-report --version names the license" sh -c 'zorvik-report --version | grep -q "License: MIT"'
check "every library of every program is found" sh -c '! ldd /usr/bin/zorvik-* 2>&1 | grep "not found"'
check "a capture written and reported" sh -c 'zorvik-capwrite -o /tmp/t.pcapng --datagrams 2 >/dev/null &&
  zorvik-report --transport file:/tmp/t.pcapng --format csv | grep -q "^FS-000000,0004,"'
check "the zorvik group exists" getent group zorvik
check "the capture helper runs for root and the zorvik group only, with the capture capability" sh -c '
  h=/usr/bin/zorvik-capture
  s=$(stat -c "%U:%G %a" $h)
  [ "$s" = "root:zorvik 4754" ] || { [ "$s" = "root:zorvik 754" ] && getcap $h | grep -q "cap_net_raw=eip"; }
  ! getcap /usr/bin/zorvik-report /usr/bin/zorvik-demonet /usr/bin/zorvik-capwrite | grep -q cap_'
check "zorvik-monitor runs, its units and its user are in place" sh -c '
  zorvik-monitor --version | grep -q "License: MIT" && getent passwd zorvik-monitor >/dev/null &&
  [ -f /lib/systemd/system/zorvik-monitor@.service ] && [ -f /lib/systemd/system/zorvik-monitor-hub@.service ] &&
  [ -f /usr/share/zorvik/prometheus/zorvik-alerts.yml ] && [ -f /usr/share/man/man1/zorvik-monitor.1.gz ]'
check "man pages, completion and documentation of the tools are in place" sh -c '
  for f in /usr/share/man/man1/zorvik-report.1.gz /usr/share/man/man1/zorvik-capture.1.gz \
           /usr/share/bash-completion/completions/zorvik-report /usr/share/zorvik/default.scenario \
           /usr/share/doc/zorvik-tools/copyright; do
    [ -f $f ] || { echo "missing $f"; exit 1; }; done
  ls /usr/share/doc/zorvik-tools/README.md* /usr/share/doc/zorvik-tools/report-command.md* >/dev/null'

in_chroot useradd --create-home --groups zorvik member
in_chroot useradd --create-home outsider
check_as "a member of the zorvik group captures on lo" member \
  'zorvik-capture lo </dev/null | head -c 4 | od -An -tx1 | grep -q "d4 c3 b2 a1\|a1 b2 c3 d4"'
check_as "anyone else cannot run the capture helper" outsider \
  'exec zorvik-capture lo </dev/null 2>&1 | grep -q "Permission denied"'
# The words that tell a user outside the group what to do, and the status.
check_as "anyone else is told to join the zorvik group, and how" outsider '
  out=$(zorvik-report --transport eth:lo --duration 1 2>&1) && { echo "succeeded: $out"; exit 1; }
  echo "$out"
  echo "$out" | grep -qF "only root and members of the group zorvik may run /usr/bin/zorvik-capture" &&
  echo "$out" | grep -qF "sudo adduser \"\$USER\" zorvik" && echo "$out" | grep -qF "(status 80000014)"'

# The units as systemd runs them, sandbox and all: the installed system
# booted in a container (systemd-nspawn, on this machine's network) with the
# hub unit beside a demo hub and the live unit on lo, side by side; then seen
# from outside: the metrics over loopback (SAP frames sent onto lo for the
# live one), the events files, the units' users, a reload (what log rotation
# does) and a stop.
say "booting the installed system with both monitor units enabled"
hub_port=21377 metrics_port=19452 live_port=19453
unit=zorvik-monitor-hub@127.0.0.1.service
live=zorvik-monitor@lo.service
events=$work/var/log/private/zorvik-monitor-hub/hub.jsonl
live_events=$work/var/log/zorvik-monitor/lo.jsonl
mkdir -p "$work/etc/zorvik"
printf '%s\n' "ZORVIK_HUB_PORT=$hub_port" "ZORVIK_LISTEN=127.0.0.1:$metrics_port" \
  "ZORVIK_MONITOR_OPTIONS=--events /var/log/zorvik-monitor-hub/hub.jsonl" >"$work/etc/zorvik/monitor-hub-127.0.0.1.conf"
printf '%s\n' "ZORVIK_LISTEN=127.0.0.1:$live_port" "ZORVIK_MONITOR_OPTIONS=--events /var/log/zorvik-monitor/lo.jsonl" \
  >"$work/etc/zorvik/monitor-lo.conf"
printf '%s\n' "[Unit]" "Description=A demo IPX hub for the unit test" "[Service]" \
  "ExecStart=/usr/bin/zorvik-demonet --port $hub_port --interval 1" "[Install]" "WantedBy=multi-user.target" \
  >"$work/etc/systemd/system/zorvik-test-hub.service"
in_chroot systemctl enable zorvik-test-hub.service "$unit" "$live" >>"$cache/apt.log" 2>&1
umount "$work/proc" "$work/var/cache/apt/archives"
# The ports must be free: a monitor already listening would answer for ours.
for port in $metrics_port $live_port; do
  if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null; then
    echo "deb-install-test: 127.0.0.1:$port is taken; end what listens there first" >&2
    exit 1
  fi
done
systemd-nspawn -q -b -D "$work" --register=no --keep-unit --machine=zorvik-test >"$cache/nspawn.log" 2>&1 &
nspawn_pid=$!
i=0
while [ -z "$leader" ] && [ $i -lt 100 ]; do
  leader=$(ps -eo pid=,ppid=,comm= | awk -v p="$nspawn_pid" '$2 == p && $3 == "systemd" { print $1 }')
  i=$((i+1)); sleep 0.1
done
in_container() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
metrics() {
  python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=2).read().decode())' "http://127.0.0.1:${1:-$metrics_port}/metrics" 2>/dev/null
}
# One SAP general response naming LIVE-FS, as an Ethernet II broadcast on lo.
send_sap_on_lo() {
  python3 -c 'import socket, struct
entry = struct.pack(">H48s4s6sHH", 4, b"LIVE-FS", bytes([0, 0, 0, 9]), bytes([2, 0, 0, 0, 0, 9]), 0x0451, 1)
sap = struct.pack(">H", 2) + entry
ipx = struct.pack(">HHBB4s6sH4s6sH", 0xFFFF, 30 + len(sap), 0, 4, bytes(4), b"\xff" * 6, 0x0452,
                  bytes([0, 0, 0, 9]), bytes([2, 0, 0, 0, 0, 9]), 0x0452) + sap
frame = b"\xff" * 6 + bytes([2, 0, 0, 0, 0, 9]) + struct.pack(">H", 0x8137) + ipx
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind(("lo", 0))
s.send(frame)'
}
# Until the monitor listening on PORT reports NAME up (for at most 30 s),
# running SEND first each time if given; UNIT's status otherwise.
reports_up() {
  port=$1 name=$2 unit_name=$3 send=${4:-true}
  [ -n "$leader" ] || { echo "the container did not start:"; tail -n 20 "$cache/nspawn.log"; return 1; }
  i=0
  while [ $i -lt 150 ]; do
    $send
    out=$(metrics "$port") && echo "$out" | grep -qx 'zorvik_transport_up 1' &&
      echo "$out" | grep -q "^zorvik_service_up{.*name=\"$name\".*} 1$" && return 0
    i=$((i+1)); sleep 0.2
  done
  echo "no metrics with $name up: ${out:-no answer on 127.0.0.1:$port}"
  in_container systemctl status --no-pager "$unit_name"
  return 1
}
checked "the hub unit starts under systemd and serves the hub's services" reports_up "$metrics_port" HQ-FS1 "$unit"
checked "the live unit on lo captures through the helper, beside the hub unit" \
  reports_up "$live_port" LIVE-FS "$live" send_sap_on_lo
own_users_and_logs() {
  [ "$(in_container systemctl show -p DynamicUser --value "$unit")" = yes ] &&
    [ "$(stat -c %u "$events")" != 0 ] && grep -q '"event":"up","name":"HQ-FS1"' "$events" &&
    grep -q '"event":"up","name":"LIVE-FS"' "$live_events" &&
    [ "$(stat -c %u "$live_events")" = "$(in_chroot id -u zorvik-monitor)" ] &&
    [ "$(stat -c %u "$live_events")" != "$(stat -c %u "$events")" ]
}
checked "each runs as its own user and writes its events into its own log folder" own_users_and_logs
reopens() {
  mv "$2" "$2.1" && in_container systemctl reload "$1" || return 1
  i=0
  while [ ! -e "$2" ] && [ $i -lt 50 ]; do i=$((i+1)); sleep 0.1; done
  [ -e "$2" ] || { echo "no new events file after the reload of $1"; return 1; }
}
# A restart of the one between, as after an upgrade: the other's folder and owner stay.
reload_both() {
  reopens "$unit" "$events" && in_container systemctl restart "$live" && reopens "$unit" "$events" &&
    reopens "$live" "$live_events" && in_container systemctl is-active --quiet "$unit" "$live"
}
checked "systemctl reload reopens each events file (log rotation), also after the other unit restarted" reload_both
stops_cleanly() {
  in_container systemctl stop "$unit" "$live" &&
    [ "$(in_container systemctl show -p Result --value "$unit")" = success ] &&
    [ "$(in_container systemctl show -p Result --value "$live")" = success ]
}
checked "systemctl stop ends both monitors cleanly" stops_cleanly
check "the events files are there, and no other user reads them" sh -c '
  for f in /var/log/private/zorvik-monitor-hub/hub.jsonl /var/log/zorvik-monitor/lo.jsonl; do
    [ -e "$f.1" ] || { echo "missing $f.1"; exit 1; }
    ! setpriv --reuid=outsider --regid=outsider --init-groups cat "$f" "$f.1" 2>/dev/null || exit 1
  done'
[ -z "$leader" ] || in_container systemctl poweroff >/dev/null 2>&1 || true
i=0
while kill -0 "$nspawn_pid" 2>/dev/null && [ $i -lt 150 ]; do i=$((i+1)); sleep 0.2; done
end_container
mount -t proc proc "$work/proc"
mount --bind "$cache/archives" "$work/var/cache/apt/archives"

say "apt install ./$window_name (the desktop)"
apt_install "./$window_name"
check "the window's package brought its dialog font" dpkg-query -W fonts-dejavu-extra
check "desktop entry, icons, metainfo, MIME data and help guide are in place" sh -c '
  for f in /usr/share/man/man1/zorvik.1.gz /usr/share/applications/zorvik.desktop \
           /usr/share/icons/hicolor/scalable/apps/zorvik.svg /usr/share/metainfo/org.zorvik.Zorvik.metainfo.xml \
           /usr/share/mime/packages/zorvik.xml /usr/share/zorvik/help/zorvik.html /usr/share/doc/zorvik/copyright; do
    [ -f $f ] || { echo "missing $f"; exit 1; }; done'

# The installed window on a display of its own: its client area is 495 px
# wide in the dialog font (577 px without it).
apt_install xvfb xauth x11-utils
ls -ld "$work/tmp" >"$cache/xvfb.log" 2>&1
mkdir -p -m 1777 "$work/tmp/.X11-unix"
# Started without a subshell between, so that $! is Xvfb itself and the kill
# below (and on exit) ends it.
chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  Xvfb :73 -screen 0 1024x768x24 -nolisten tcp -nolisten local >>"$cache/xvfb.log" 2>&1 &
xvfb_pid=$!
check_as "the installed window is 495 px wide" member '
  export DISPLAY=:73 XDG_RUNTIME_DIR=$HOME/run && mkdir -p -m 0700 $XDG_RUNTIME_DIR
  i=0; until xwininfo -root >/dev/null 2>&1; do i=$((i+1)); [ $i -lt 100 ] || { echo "no X display"; exit 1; }; sleep 0.1; done
  zorvik >$HOME/zorvik.log 2>&1 &
  pid=$!
  i=0; geometry=""
  while [ $i -lt 300 ] && [ -z "$geometry" ]; do
    geometry=$(xwininfo -root -tree | sed -n "s/.*\"Zorvik\": ([^)]*)  *\([0-9]*x[0-9]*\).*/\1/p" | head -n 1)
    i=$((i+1)); sleep 0.1
  done
  kill $pid; wait $pid 2>/dev/null
  echo "window: ${geometry:-not found}"; cat $HOME/zorvik.log
  [ "${geometry%x*}" = 495 ]'
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

say "removing and purging"
check "apt remove takes the programs away and the helper's mode setting with them" sh -c '
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q zorvik zorvik-tools >/dev/null &&
  [ ! -e /usr/bin/zorvik ] && [ ! -e /usr/bin/zorvik-report ] && ! dpkg-statoverride --list /usr/bin/zorvik-capture'
# apt knows packages installed from a file only while they are installed.
check "purge leaves nothing of the packages but the zorvik group (kept, as Debian does)" sh -c '
  dpkg --purge zorvik zorvik-tools >/dev/null &&
  ! dpkg -l zorvik zorvik-tools 2>/dev/null | grep -qE "^(ii|rc) " && [ ! -e /usr/share/zorvik ] &&
  [ ! -e /usr/share/doc/zorvik-tools ] && getent group zorvik >/dev/null'
say "done"
exit $fail
