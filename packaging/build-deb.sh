#!/bin/sh
# Builds the Debian packages with `dpkg-buildpackage -us -uc -b` from a copy
# of the tree in OUT/zorvik-VERSION, so that the packages, the build log and
# dpkg's own files land in OUT, never beside the source tree, and the
# developer's build/ is not touched. The copy holds the files git knows (as
# they are now, changes included) and new files not ignored.
# Usage: build-deb.sh SOURCE_DIR OUT
set -eu
src=$(cd "$1" && pwd -P)
out=$2
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
copy=$out/zorvik-$version

rm -rf "$copy"
rm -f "$out"/zorvik*_"$version"_*.deb "$out"/zorvik*_"$version"_*.ddeb "$out"/zorvik_"$version"_*.buildinfo \
      "$out"/zorvik_"$version"_*.changes
mkdir -p "$copy"
out=$(cd "$out" && pwd -P)
copy=$out/zorvik-$version
(cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r sh -c '
   for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh) |
  (cd "$src" && tar --null -T - -cf -) | tar -C "$copy" -xf -

echo "build-deb: dpkg-buildpackage -us -uc -b in $copy (DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-})"
# Where the developer has ccache, repeated builds take it (it changes nothing
# in the output).
if [ -d /usr/lib/ccache ] && [ -z "${CCACHE_DISABLE:-}" ]; then
  PATH=/usr/lib/ccache:$PATH
  export PATH
fi
profiles=""
case " ${DEB_BUILD_OPTIONS:-} " in *" nocheck "*) profiles=-Pnocheck ;; esac
(cd "$copy" && dpkg-buildpackage -us -uc -b $profiles) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed (log: $out/build.log)" >&2
  exit 1
}
rm -rf "$copy"
ls "$out"/*.deb
