#!/usr/bin/env bash
# Starts the demo network on loopback, then Zorvik on it; stops the demo
# network when the window closes. The launcher beside the programs does the
# work, as the desktop entry's "Demo network" action does.
set -euo pipefail
build=${1:-build}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it from a desktop session, or over 'ssh -X', or under Xvfb: xvfb-run -a make run" >&2
  exit 1
fi

exec "$build/zorvik-open" --demo
