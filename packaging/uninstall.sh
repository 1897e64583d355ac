#!/bin/sh
# make uninstall: removes every file that the last `make install` recorded in
# the build's install_manifest.txt, then the folders of Zorvik's own that are
# left empty (share/zorvik, share/doc/zorvik ...); shared folders such as
# bin/ or share/man/man1 stay.
set -eu
manifest=$1
destdir=${2:-}
if [ ! -f "$manifest" ]; then
  echo "make uninstall: $manifest not found: nothing was installed from this build" >&2
  exit 1
fi
folders=""
while IFS= read -r file || [ -n "$file" ]; do  # the manifest has no final line break
  [ -n "$file" ] || continue
  target="$destdir$file"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "Removed $target"
  fi
  folders="$folders
$(dirname -- "$target")"
done <"$manifest"
# Deepest first, so that help/ goes before the zorvik/ that holds it.
printf '%s\n' "$folders" | grep '/zorvik\(/\|$\)' | sort -u -r | while IFS= read -r folder; do
  while [ -d "$folder" ] && case "$folder" in */zorvik|*/zorvik/*) true ;; *) false ;; esac; do
    rmdir -- "$folder" 2>/dev/null || break
    echo "Removed $folder/"
    folder=$(dirname -- "$folder")
  done
done
