#!/usr/bin/env bash
# zorvik-open, the launcher of the desktop entry: a capture opens as
# TOLVSIPX=file: with an absolute path (a file named "-" must not turn into
# standard input), no argument starts Zorvik as it is, and a file it cannot
# read is refused with its name; hostile names (newlines anywhere, leading
# dashes, spaces, bytes that are not UTF-8) open exactly that file. A stand-in
# zorvik beside the launcher prints what it was given.
set -u
launcher=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$launcher" "$dir/zorvik-open"
cat >"$dir/zorvik" <<'STUB'
#!/bin/sh
printf 'TOLVSIPX=[%s] args=%s\n' "${TOLVSIPX-unset}" "$#"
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
expect "relative path" "TOLVSIPX=[file:$dir/caps/office.pcapng] args=0" office.pcapng
expect "a file named ./-" "TOLVSIPX=[file:$dir/caps/-] args=0" ./-
expect "a file named -" "TOLVSIPX=[file:$dir/caps/-] args=0" -
expect "shell characters" "TOLVSIPX=[file:$dir/caps/with space;\$(touch pwned).pcap] args=0" "with space;\$(touch pwned).pcap"
expect "no argument" "TOLVSIPX=[unset] args=0"
expect "no argument after --" "TOLVSIPX=[unset] args=0" --
# Each hostile name beside its tame neighbour: the launcher must pass the one
# it was given, byte for byte.
: >"$dir/caps/trail.pcap"
for name in $'trail.pcap\n' $'trail.pcap\n\n' $'\ntrail.pcap' $'trail\n.pcap' ' trail.pcap ' \
            $'trail\x85\xff.pcap' $'\xe9t\xe9.pcap' 'file:trail.pcap' $'trail.pcap\t'; do
  : >"$dir/caps/$name"
  shown=$(printf '%q' "$name")
  expect "name $shown" "TOLVSIPX=[file:$dir/caps/$name] args=0" "$name"
  expect "name $shown after --" "TOLVSIPX=[file:$dir/caps/$name] args=0" -- "$name"
  expect "name $shown by absolute path" "TOLVSIPX=[file:$dir/caps/$name] args=0" "$dir/caps/$name"
done
for name in '-trail.pcap' '--demo' '--help' $'-\ntrail.pcap'; do
  : >"$dir/caps/$name"
  shown=$(printf '%q' "$name")
  expect "name $shown after --" "TOLVSIPX=[file:$dir/caps/$name] args=0" -- "$name"
  expect "name $shown as ./" "TOLVSIPX=[file:$dir/caps/$name] args=0" "./$name"
done
# A link to a capture opens the capture it points to.
ln -s "$dir/caps/office.pcapng" "$dir/caps/link.pcapng"
expect "a link" "TOLVSIPX=[file:$dir/caps/office.pcapng] args=0" link.pcapng
expect "an empty name" "zorvik-open: cannot read the capture file " ""
got=$(cd "$dir/caps" && "$dir/zorvik-open" -trail.pcap 2>&1 | head -n 1)
[ "$got" = "zorvik-open: unknown option -trail.pcap (a file whose name starts with a dash: zorvik-open -- FILE)" ] ||
  { echo "a name that looks like an option: got '$got'"; fail=1; }
expect "missing file" "zorvik-open: cannot read the capture file nothing.pcap" nothing.pcap
expect "a folder" "zorvik-open: cannot read the capture file $dir" "$dir"
[ -e "$dir/caps/pwned" ] && { echo "a file name ran as a command"; fail=1; }
"$dir/zorvik-open" nothing.pcap >/dev/null 2>&1; [ $? -eq 1 ] || { echo "missing file: exit status not 1"; fail=1; }
"$dir/zorvik-open" --version | grep -q "^zorvik-open [0-9]" || { echo "--version"; fail=1; }
[ $fail -eq 0 ] && echo "launcher: ok"
exit $fail
