#!/usr/bin/env bash
# zorvik-open, the launcher of the desktop entry: a capture opens as
# TOLVSIPX=file: with an absolute path (a file named "-" must not turn into
# standard input), no argument starts Zorvik as it is, and a file it cannot
# read is refused with its name. A stand-in zorvik beside the launcher
# prints what it was given.
set -u
launcher=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$launcher" "$dir/zorvik-open"
cat >"$dir/zorvik" <<'STUB'
#!/bin/sh
printf 'TOLVSIPX=%s args=%s\n' "${TOLVSIPX-unset}" "$#"
STUB
chmod +x "$dir/zorvik"
mkdir "$dir/caps"
: >"$dir/caps/office.pcapng"
: >"$dir/caps/-"
: >"$dir/caps/with space;\$(touch pwned).pcap"
fail=0
expect() {
  local what=$1 expected=$2 got
  shift 2
  got=$(cd "$dir/caps" && env -u TOLVSIPX "$dir/zorvik-open" "$@" 2>&1)
  if [ "$got" != "$expected" ]; then echo "$what: got '$got', expected '$expected'"; fail=1; fi
}
expect "relative path" "TOLVSIPX=file:$dir/caps/office.pcapng args=0" office.pcapng
expect "a file named ./-" "TOLVSIPX=file:$dir/caps/- args=0" ./-
expect "shell characters" "TOLVSIPX=file:$dir/caps/with space;\$(touch pwned).pcap args=0" "with space;\$(touch pwned).pcap"
expect "no argument" "TOLVSIPX=unset args=0"
expect "missing file" "zorvik-open: cannot read the capture file nothing.pcap" nothing.pcap
expect "a folder" "zorvik-open: cannot read the capture file $dir" "$dir"
[ -e "$dir/caps/pwned" ] && { echo "a file name ran as a command"; fail=1; }
"$dir/zorvik-open" nothing.pcap >/dev/null 2>&1; [ $? -eq 1 ] || { echo "missing file: exit status not 1"; fail=1; }
"$dir/zorvik-open" --version | grep -q "^zorvik-open [0-9]" || { echo "--version"; fail=1; }
[ $fail -eq 0 ] && echo "launcher: ok"
exit $fail
