#!/bin/sh
# make install into a prefix under a staging folder (DESTDIR), as a packager
# does: everything lands under DESTDIR/PREFIX, nothing anywhere else, and with
# SETCAP=1 the capture helper, and only it, holds cap_net_raw.
# Usage: install-test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/zorvik-test
fail() { echo "FAIL: $*"; exit 1; }

setcap=1
why=""
if [ "$(id -u)" -ne 0 ]; then setcap=""; why="granting a capability needs root"; fi
if ! command -v setcap >/dev/null 2>&1 && [ ! -x /usr/sbin/setcap ]; then setcap=""; why="setcap is not installed (libcap2-bin)"; fi
PATH=$PATH:/usr/sbin

make -s -C "$src" install BUILD="$build" PREFIX="$prefix" DESTDIR="$stage" SETCAP="$setcap" \
    >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; fail "make install failed"; }
grep -i 'cap_net_raw' "$stage.log"; rm -f "$stage.log"

root=$stage$prefix
for f in bin/zorvik bin/zorvik-report bin/zorvik-demonet bin/zorvik-capwrite bin/zorvik-capture bin/zorvik-monitor; do
  [ -x "$root/$f" ] || fail "$f not installed under DESTDIR/PREFIX"
done
for f in share/zorvik/help/zorvik.html share/icons/hicolor/scalable/apps/zorvik.svg share/applications/zorvik.desktop \
         share/man/man1/zorvik-monitor.1.gz share/bash-completion/completions/zorvik-monitor; do
  [ -f "$root/$f" ] || fail "$f not installed under DESTDIR/PREFIX"
done
# Everything the install wrote lies under PREFIX, and landed under DESTDIR.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
[ -z "$outside" ] || fail "installed outside PREFIX: $outside"
while read -r f; do
  [ -e "$stage$f" ] || fail "$f is not under DESTDIR"
done <"$build/install_manifest.txt"

if [ -z "$setcap" ]; then
  echo "[  SKIPPED ] the capability part: $why"
  exit 0
fi
# The capture helper holds the capability; the programs that parse what the
# network sends do not.
getcap "$root/bin/zorvik-capture" | grep -q 'cap_net_raw[=+]ep' ||
  fail "zorvik-capture lacks cap_net_raw: $(getcap "$root/bin/zorvik-capture")"
for program in zorvik zorvik-report zorvik-demonet zorvik-capwrite zorvik-monitor; do
  [ -z "$(getcap "$root/bin/$program")" ] || fail "$program was given a capability"
done
echo "installed into DESTDIR/PREFIX with the capture capability: ok"
