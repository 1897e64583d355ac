#!/bin/sh
# Builds the packages twice from the same tree, in two folders whose names
# differ (and differ in length), with the same SOURCE_DATE_EPOCH (the date
# of debian/changelog), without ccache, and compares the results bit for bit.
# Also checks that no installed file names either build folder.
# Usage: reproducible-test.sh SOURCE_DIR WORK
set -eu
src=$(cd "$1" && pwd -P)
work=$2
rm -rf "$work"
mkdir -p "$work/first" "$work/second-build-in-a-longer-folder-name"
work=$(cd "$work" && pwd -P)
a=$work/first
b=$work/second-build-in-a-longer-folder-name
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
CCACHE_DISABLE=1
export SOURCE_DATE_EPOCH CCACHE_DISABLE

start=$(date +%s)
"$src/packaging/build-deb.sh" "$src" "$a" >/dev/null
"$src/packaging/build-deb.sh" "$src" "$b" >/dev/null
echo "reproducible: built twice in $(( $(date +%s) - start )) s (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

fail=0
for deb in "$a"/*.deb "$a"/*.ddeb; do
  [ -e "$deb" ] || continue
  name=$(basename "$deb")
  if cmp -s "$deb" "$b/$name"; then
    echo "  identical: $name $(sha256sum <"$deb" | cut -c1-16)"
  else
    echo "  DIFFERENT: $name"; fail=1
    if command -v diffoscope >/dev/null; then
      diffoscope "$deb" "$b/$name" | head -n 60
    else
      mkdir -p "$work/x/a" "$work/x/b"
      dpkg-deb -R "$deb" "$work/x/a/$name"; dpkg-deb -R "$b/$name" "$work/x/b/$name"
      diff -r "$work/x/a/$name" "$work/x/b/$name" | head -n 20
    fi
  fi
done
[ "$(ls "$a"/*.deb | wc -l)" -eq "$(ls "$b"/*.deb | wc -l)" ] || { echo "  the two builds made different packages"; fail=1; }

# No installed file (nor its debug symbols) names a folder of either build.
for deb in "$a"/*.deb "$a"/*.ddeb; do
  [ -e "$deb" ] || continue
  dir=$work/x/content/$(basename "$deb")
  mkdir -p "$dir" && dpkg-deb -x "$deb" "$dir"
done
if found=$(grep -rlF -e "$work" -e "$src" "$work/x/content"); then
  echo "  FAILED: build folders named in: $found"; fail=1
else
  echo "  no installed file names a build folder"
fi
[ $fail -eq 0 ] && rm -rf "$work"
exit $fail
