#!/bin/sh
# Installs the .deb with `apt install ./zorvik_VERSION_amd64.deb` into a clean
# Debian 12 made by debootstrap, as a user on a fresh system would, and runs
# the installed tools there. The bootstrapped system is kept in CACHE
# (outside the source tree) and copied afresh for every run, so that each run
# starts clean. Needs root.
set -eu
deb=$(readlink -f "$1")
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

cleanup() {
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
cp "$deb" "$work/tmp/"
name=$(basename "$deb")

in_chroot() { chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# Until the package carries the capture helper, a stand-in shows that the
# install script gives the capabilities to it alone.
if ! dpkg-deb -c "$deb" | grep -q '\./usr/bin/zorvik-capture$'; then
  install -m 0755 "$work/bin/true" "$work/usr/bin/zorvik-capture"
fi

say "apt install ./$name"
in_chroot apt-get update -qq
in_chroot sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y -q --no-install-recommends -o APT::Keep-Downloaded-Packages=true ./$name" >"$cache/apt.log" 2>&1 || {
  tail -n 30 "$cache/apt.log" >&2
  exit 1
}

fail=0
check() {
  what=$1
  shift
  if out=$(in_chroot "$@" 2>&1); then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    echo "$out" | sed 's/^/    /'
    fail=1
  fi
}
say "checking the installed package"
in_chroot zorvik-report --version
check "zorvik-report --version names the license" sh -c 'zorvik-report --version | grep -q "License: MIT"'
check "every library of every program is found" sh -c '! ldd /usr/bin/zorvik* | grep "not found"'
check "a capture written and reported" sh -c 'zorvik-capwrite -o /tmp/t.pcapng --datagrams 2 >/dev/null && zorvik-report --transport file:/tmp/t.pcapng --format csv | grep -q "^FS-000000,0004,"'
check "the zorvik group exists" getent group zorvik
check "the capture helper runs for root and the zorvik group only, with the capture capabilities" sh -c '
  h=/usr/bin/zorvik-capture
  s=$(stat -c "%U:%G %a" $h)
  [ "$s" = "root:zorvik 4754" ] || { [ "$s" = "root:zorvik 754" ] && getcap $h | grep -q "cap_net_raw=eip"; }
  ! getcap /usr/bin/zorvik /usr/bin/zorvik-report | grep -q cap_'
# A member of the group captures (the pcap stream's header arrives); anyone
# else may not even start the helper. Only when the helper is the real one.
if dpkg-deb -c "$deb" | grep -q '\./usr/bin/zorvik-capture$'; then
  in_chroot useradd --create-home --groups zorvik member
  in_chroot useradd --create-home outsider
  check "a member of the zorvik group captures on lo" sh -c '
    setpriv --reuid=member --regid=member --init-groups sh -c "zorvik-capture lo </dev/null | head -c 4 | od -An -tx1" |
      grep -q "d4 c3 b2 a1\|a1 b2 c3 d4"'
  # Through a shell: setpriv itself keeps root's capabilities across its exec.
  check "anyone else cannot run the capture helper" sh -c '
    setpriv --reuid=outsider --regid=outsider --init-groups sh -c "exec zorvik-capture lo" </dev/null 2>&1 |
      grep -q "Permission denied"'
fi
check "man pages, desktop entry, metainfo, completion and docs are in place" sh -c '
  for f in /usr/share/man/man1/zorvik.1.gz /usr/share/man/man1/zorvik-report.1.gz /usr/share/applications/zorvik.desktop \
           /usr/share/metainfo/org.zorvik.Zorvik.metainfo.xml /usr/share/bash-completion/completions/zorvik-report \
           /usr/share/doc/zorvik/README.md /usr/share/doc/zorvik/copyright /usr/share/zorvik/default.scenario \
           /usr/share/zorvik/help/zorvik.html; do [ -f $f ] || { echo "missing $f"; exit 1; }; done'
check "apt remove takes the programs away and the helper's mode setting with them" sh -c '
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q zorvik >/dev/null && [ ! -e /usr/bin/zorvik-report ] &&
  ! dpkg-statoverride --list /usr/bin/zorvik-capture'
say "done"
exit $fail
