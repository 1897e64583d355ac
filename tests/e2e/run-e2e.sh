#!/bin/sh
# Runs end-to-end tests of the built program on desktops of their own, with a
# session bus for this run (dbus-run-session) and Debian's python3, which has
# pyatspi and pytest:
#   tests/e2e/run-e2e.sh BUILD_DIR [pytest arguments...]
# Without a test file or folder among the arguments, the whole folder runs.
# ZORVIK_E2E_VISIBLE=1 shows each test's desktop in a window on the current
# display (Xephyr) instead of the invisible Xvfb, to watch what a test does.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd); shift
paths=""
for arg in "$@"; do
  case $arg in *.py|*.py::*|*/) paths=yes ;; esac
done
[ -n "$paths" ] || set -- "$@" "$here"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT INT TERM
export ZORVIK_BUILD="$build" XDG_RUNTIME_DIR="$runtime" PYTHONDONTWRITEBYTECODE=1
unset QT_QPA_PLATFORM
dbus-run-session -- /usr/bin/python3 -m pytest -p no:cacheprovider -q \
  -W ignore::DeprecationWarning --rootdir "$here" "$@"
