#!/bin/sh
# The statuses of the IPX library (ipx/TolvSipxStatus.h) are listed alike in
# the four tables users read: README.md, docs/status-codes.md, the help guide
# (which writes them in lower case) and the zorvik(1) man page (which groups
# 8000000C to 80000011 on one line).
src=$1
fail=0
codes=$(sed -n 's/.*tolvSipxFailure(0x\([0-9A-Fa-f]*\)).*/\1/p' "$src/ipx/TolvSipxStatus.h")
[ -n "$codes" ] || { echo "no statuses found in ipx/TolvSipxStatus.h"; exit 1; }
for hex in $codes; do
  code=$(printf '8%07X' "0x$hex")
  lower=$(printf '8%07x' "0x$hex")
  grep -q "^| $code |" "$src/README.md" || { echo "README.md lacks $code"; fail=1; }
  grep -q "^| \`$code\` |" "$src/docs/status-codes.md" || { echo "docs/status-codes.md lacks $code"; fail=1; }
  grep -q "<tr><td><code>$lower</code></td><td><code>$code</code></td>" "$src/docs/help/zorvik.html" ||
    { echo "docs/help/zorvik.html lacks $lower"; fail=1; }
  case $hex in
    0C|0D|0E|0F|10|11|0c|0d|0e|0f) grep -q '^\.BR 8000000C " to " 80000011' "$src/data/man/zorvik.1.in" ||
                                      { echo "zorvik.1 lacks the 8000000C to 80000011 line"; fail=1; } ;;
    *) grep -q "^\.B $code\$" "$src/data/man/zorvik.1.in" || { echo "data/man/zorvik.1.in lacks $code"; fail=1; } ;;
  esac
done
[ $fail -eq 0 ] && echo "every status of the library is in all four tables"
exit $fail
