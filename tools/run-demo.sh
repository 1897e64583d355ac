#!/usr/bin/env bash
# `make run`: Zorvik on a demo network of its own. Called twice: with --check
# before anything is built (is there a display, is Zorvik already running?),
# then with the build folder to start the demo network and Zorvik on it; the
# demo network stops when the window closes. Exit code 3: Zorvik was already
# running on a demo network and has been left alone. The launcher beside the programs
# does the work, as the desktop entry's "Demo network" action does.
set -euo pipefail

# A demo network of this user's that has a window already: its launcher (and
# the window) hold the lock on its record in the folder of Zorvik's instance
# files: the runtime folder when that is private to this user, else
# /tmp/zorvik-UID. A Zorvik on another network does not count: the demo
# network opens a window of its own beside it.
demo_running() {
  local dir="${XDG_RUNTIME_DIR:-}"
  if [ -z "$dir" ] || [ ! -d "$dir" ] || [ -L "$dir" ] || [ "$(stat -c %u "$dir")" != "$(id -u)" ] ||
     [[ "$(stat -c %a "$dir")" != *00 ]]; then
    dir=/tmp/zorvik-$(id -u)
  fi
  [ -f "$dir/zorvik-demo.lock" ] || return 1
  ! flock -n "$dir/zorvik-demo.lock" true
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it from a desktop session, or over 'ssh -X', or under Xvfb: xvfb-run -a make run" >&2
  exit 1
fi
if demo_running; then
  echo "make run: Zorvik is already running on its demo network; it is left as it is." \
       "Close its window first to start the demo network afresh."
  exit 3
fi
[ "${1:-}" = --check ] && exit 0

build=${1:-build}
exec "$build/zorvik-open" --demo
