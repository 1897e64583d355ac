#!/bin/sh
# skip-reasons.sh on a CTest log with a GoogleTest skip, a script's skip, a
# skip without a reason and a test that passed: each skip with its reason,
# nothing for the rest.
set -u
script=$(dirname "$0")/skip-reasons.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/Testing/Temporary"
cat >"$dir/Testing/Temporary/LastTest.log" <<'LOG'
1/4 Testing: Capwrite.TcpdumpReads
1/4 Test: Capwrite.TcpdumpReads
Output:
----------------------------------------------------------
Running main() from gtest_main.cc
[ RUN      ] Capwrite.TcpdumpReads
/src/tests/tools/CapwriteTest.cpp:113: Skipped
tcpdump is not
installed
[  SKIPPED ] Capwrite.TcpdumpReads (0 ms)
<end of output>
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
2/4 Test: Data.Install
Output:
----------------------------------------------------------
[  SKIPPED ] the capability part: granting a capability needs root
<end of output>
3/4 Test: Bare.Skip
Output:
----------------------------------------------------------
/src/x.cpp:1: Skipped

[  SKIPPED ] Bare.Skip (0 ms)
<end of output>
4/4 Test: Ok.Passes
Output:
----------------------------------------------------------
[       OK ] Ok.Passes (1 ms)
<end of output>
LOG
expected="
Skipped tests and why:
  Capwrite.TcpdumpReads: tcpdump is not installed
  Data.Install: the capability part: granting a capability needs root
  Bare.Skip: (no reason given)"
got=$("$script" "$dir")
[ "$got" = "$expected" ] || { echo "expected:"; echo "$expected"; echo "got:"; echo "$got"; exit 1; }
echo "skip reasons: ok"
