#!/bin/sh
# What `make install` puts on a system, staged into a scratch DESTDIR: every
# ELF file passes Debian's hardening-check (PIE, stack protector, fortified
# libc calls, RELRO, immediate binding), and no installed file names the
# folder it was built in. Control-flow protection is compiled in
# (-fcf-protection) but cannot show: the linker marks a program only when
# every object in it is marked, and Debian 12's C start files (Scrt1.o,
# crti.o) are not, so hardening-check says "no" for every program there,
# /usr/bin/ls included.
# Usage: installed-files-test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail=0

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
  cat "$stage.log"; rm -f "$stage.log"; echo "FAIL: install failed"; exit 1
}
rm -f "$stage.log"

elves=$(find "$stage" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' sh {} \; -print | sort)
[ -n "$elves" ] || { echo "FAIL: no program installed"; exit 1; }
for elf in $elves; do
  if out=$(hardening-check --nocfprotection "$elf" 2>&1); then
    echo "hardened: ${elf#"$stage"}"
  else
    echo "FAIL: not hardened:"; echo "$out"; fail=1
  fi
done

# The source and build folders by their real names, as a compiler would
# have written them (assertion texts, debug information, defined paths).
for dir in "$(cd "$src" && pwd -P)" "$(cd "$build" && pwd -P)"; do
  found=$(grep -rlF -- "$dir" "$stage")
  if [ -n "$found" ]; then
    echo "FAIL: these installed files name $dir:"; echo "$found" | sed "s|^$stage||"; fail=1
  fi
done
[ $fail -eq 0 ] && echo "installed files: hardened, no build folder named"
exit $fail
