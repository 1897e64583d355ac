#!/usr/bin/env bash
# `make run`'s helper: the demo network comes up, Zorvik starts on it, and the
# demo network goes away when Zorvik ends. Also: no display, a clear message.
set -u
script=$1 build=$2
out=$(mktemp)

src=$(cd "$(dirname "$script")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -f "$out"; rm -rf "$scratch"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$script" "$build" >"$out" 2>&1
rc=$?
[ $rc -ne 0 ] && grep -q "no display" "$out" || { echo "no-display case: rc=$rc"; cat "$out"; exit 1; }

# make run looks for the display before it builds anything.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM make -s -C "$src" run BUILD="$scratch/never" >"$out" 2>&1
rc=$?
[ $rc -ne 0 ] && grep -q "no display" "$out" || { echo "make run without a display: rc=$rc"; cat "$out"; exit 1; }
[ ! -e "$scratch/never" ] || { echo "make run built before finding there is no display"; exit 1; }

export XDG_RUNTIME_DIR=$(mktemp -d)   # a single-instance socket of its own
chmod 700 "$XDG_RUNTIME_DIR"

# A Zorvik already running: make run says so, builds nothing, starts no demo
# network, and leaves that Zorvik alone.
QT_QPA_PLATFORM=offscreen "$build/zorvik" >/dev/null 2>&1 &
first=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/zorvik.sock" ] && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen make -s -C "$src" run BUILD="$scratch/never" >"$out" 2>&1
rc=$?
[ $rc -eq 0 ] && grep -q "already running" "$out" || { echo "make run beside a running Zorvik: rc=$rc"; cat "$out"; exit 1; }
[ ! -e "$scratch/never" ] || { echo "make run built although Zorvik was running"; exit 1; }
QT_QPA_PLATFORM=offscreen "$script" "$build" >"$out" 2>&1
rc=$?
[ $rc -eq 3 ] && grep -q "already running" "$out" || { echo "run helper beside a running Zorvik: rc=$rc"; cat "$out"; exit 1; }
if grep -q "Demo network on" "$out" || pgrep -f "$build/zorvik-demonet --port 0" >/dev/null; then
  echo "a demo network was started beside the running Zorvik"; exit 1
fi
kill -0 $first 2>/dev/null || { echo "the running Zorvik is gone"; exit 1; }
kill -TERM $first; wait $first

QT_QPA_PLATFORM=offscreen "$script" "$build" >"$out" 2>&1 &
runner=$!
for _ in $(seq 100); do
  grep -q "Press Start" "$out" && pgrep -f "^$build/zorvik$" >/dev/null && break
  sleep 0.1
done
grep -q "Demo network on 127.0.0.1:" "$out" || { echo "demo network did not start"; cat "$out"; exit 1; }
pgrep -f "$build/zorvik-demonet" >/dev/null || { echo "demonet not running"; exit 1; }
zorvik=$(pgrep -f "^$build/zorvik$") || { echo "zorvik not running"; cat "$out"; exit 1; }
kill -TERM $zorvik
wait $runner
for _ in $(seq 50); do pgrep -f "$build/zorvik-demonet --port 0" >/dev/null || break; sleep 0.1; done
if pgrep -f "$build/zorvik-demonet --port 0" >/dev/null; then echo "demonet left running"; exit 1; fi
rm -rf "$XDG_RUNTIME_DIR"
echo "make run: ok"
