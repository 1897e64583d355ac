#!/bin/sh
# Lists each test that the last CTest run skipped, with the reason the test
# gave: GoogleTest's `GTEST_SKIP() << reason` and scripts that print
# "[  SKIPPED ] reason" both end up in Testing/Temporary/LastTest.log.
log=${1:-.}/Testing/Temporary/LastTest.log
[ -r "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { inout = 1; reason = ""; skipped = 0; getline; next }
  inout && /^<end of output>$/ {
    inout = 0
    if (skipped) { n++; lines[n] = "  " name ": " (reason == "" ? "(no reason given)" : reason) }
    next
  }
  inout && /: Skipped$/ { collect = 1; next }
  inout && /^\[  SKIPPED \]/ {
    skipped = 1; collect = 0
    if (reason == "") { r = $0; sub(/^\[  SKIPPED \] */, "", r); sub(/ \([0-9]+ ms\)$/, "", r); if (r != name) reason = r }
    next
  }
  inout && collect && NF { reason = (reason == "" ? $0 : reason " " $0) }
  END {
    if (n == 0) exit
    print ""
    print "Skipped tests and why:"
    for (i = 1; i <= n; i++) print lines[i]
  }
' "$log"
