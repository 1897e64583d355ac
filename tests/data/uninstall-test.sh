#!/usr/bin/env bash
# make uninstall after make install: every installed file is gone, Zorvik's
# own folders with them, and what was there before (another program in bin/,
# a shared man folder) stays. Installs into a scratch DESTDIR; the component
# install keeps its manifest apart from the one `make uninstall` reads.
set -u
source=$1 build=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
mkdir -p "$dest/usr/bin" "$dest/usr/share/man/man1"
echo keep >"$dest/usr/bin/other-program"
echo keep >"$dest/usr/share/man/man1/other.1.gz"
DESTDIR=$dest cmake --install "$build" --prefix /usr --component Unspecified >/dev/null || { echo "install failed"; exit 1; }
manifest=$build/install_manifest_Unspecified.txt
installed=$(wc -l <"$manifest")
[ "$installed" -gt 20 ] || { echo "only $installed files installed"; exit 1; }
"$source/packaging/uninstall.sh" "$manifest" "$dest" >/dev/null || { echo "uninstall failed"; exit 1; }
left=$(cd "$dest" && find . -type f -o -type l | sort)
if [ "$left" != "$(printf './usr/bin/other-program\n./usr/share/man/man1/other.1.gz')" ]; then
  echo "left behind or removed wrongly:"; echo "$left"; exit 1
fi
if find "$dest" -path '*zorvik*' | grep -q .; then
  echo "folders left:"; find "$dest" -path '*zorvik*'; exit 1
fi
[ -d "$dest/usr/share/man/man1" ] || { echo "a shared folder was removed"; exit 1; }
"$source/packaging/uninstall.sh" "$dest/no-manifest.txt" 2>/dev/null && { echo "a missing manifest passed"; exit 1; }
echo "uninstall: ok ($installed files)"
