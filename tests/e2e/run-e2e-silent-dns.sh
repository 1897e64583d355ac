#!/bin/sh
# Runs end-to-end test files as run-e2e.sh does, inside private mount and
# network namespaces (root only) whose /etc/resolv.conf names a name server
# on 127.0.0.1 that never answers: the test binds that port and reads nothing,
# so every host name lookup waits for the resolver's time-outs.
#   tests/e2e/run-e2e-silent-dns.sh BUILD_DIR [pytest arguments...]
# Elsewhere it runs them as they are, and they skip, saying why.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
  exec "$here/run-e2e.sh" "$@"
fi
exec unshare --mount --net --propagation private sh -c '
  set -eu
  ip link set lo up
  conf=$(mktemp)
  printf "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n" >"$conf"
  mount --bind "$conf" /etc/resolv.conf
  rm -f "$conf"
  ZORVIK_E2E_SILENT_DNS=1 exec "$0" "$@"' "$here/run-e2e.sh" "$@"
