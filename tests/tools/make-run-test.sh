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

# A Zorvik on another network does not stop make run: the demo network gets
# a window of its own.
QT_QPA_PLATFORM=offscreen "$build/zorvik" >/dev/null 2>&1 &
other=$!
for _ in $(seq 100); do compgen -G "$XDG_RUNTIME_DIR/zorvik-*.sock" >/dev/null && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen "$script" --check >"$out" 2>&1 || { echo "--check beside a Zorvik on another network"; cat "$out"; exit 1; }

demonets() { pgrep -c -f "^$build/zorvik-demonet --port 0" || true; }
QT_QPA_PLATFORM=offscreen "$script" "$build" >"$out" 2>&1 &
runner=$!
for _ in $(seq 100); do
  grep -q "Press Start" "$out" && pgrep -f "^$build/zorvik$" | grep -vqx "$other" && break
  sleep 0.1
done
grep -q "Demo network on 127.0.0.1:" "$out" || { echo "demo network did not start"; cat "$out"; exit 1; }
[ "$(demonets)" = 1 ] || { echo "demonet not running"; exit 1; }
zorvik=$(pgrep -f "^$build/zorvik$" | grep -vx "$other") || { echo "zorvik not running"; cat "$out"; exit 1; }

# A demo network with a window: make run says so, builds nothing, starts no
# second demo network; the launcher's --demo brings that window forward.
QT_QPA_PLATFORM=offscreen make -s -C "$src" run BUILD="$scratch/never" >"$out" 2>&1
rc=$?
[ $rc -eq 0 ] && grep -q "already running" "$out" || { echo "make run beside a running demo: rc=$rc"; cat "$out"; exit 1; }
[ ! -e "$scratch/never" ] || { echo "make run built although the demo was running"; exit 1; }
QT_QPA_PLATFORM=offscreen timeout 20 "$build/zorvik-open" --demo >"$out" 2>&1
rc=$?
[ $rc -eq 0 ] && grep -q "comes to the front" "$out" || { echo "a second --demo: rc=$rc"; cat "$out"; exit 1; }
[ "$(demonets)" = 1 ] || { echo "a second --demo started a demo network nobody joins"; exit 1; }
kill -0 "$zorvik" 2>/dev/null || { echo "the demo's Zorvik is gone"; exit 1; }

# The window ends (as at logout): the demo network and its record go with it.
kill -TERM "$zorvik"
wait $runner
for _ in $(seq 50); do [ "$(demonets)" = 0 ] && break; sleep 0.1; done
[ "$(demonets)" = 0 ] || { echo "demonet left running"; exit 1; }
[ ! -e "$XDG_RUNTIME_DIR/zorvik-demo.lock" ] || { echo "the demo's record was left behind"; exit 1; }
kill -TERM $other; wait $other
rm -rf "$XDG_RUNTIME_DIR"
echo "make run: ok"
