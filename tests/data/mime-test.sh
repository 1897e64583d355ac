#!/usr/bin/env bash
# The pcapng MIME type and the desktop entry as a system without a desktop
# environment uses them: xdg-mime in its generic mode asks `mimetype` (the
# shared MIME database) for a file's type, by name and by content, and
# xdg-open runs the entry's zorvik-open with the file. A text that merely starts
# like a pcapng block is not taken for one.
set -u
src=$1 capwrite=$2
for tool in xdg-open xdg-mime mimetype update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 0; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/share/mime/packages" "$dir/share/applications" "$dir/bin" "$dir/files" "$dir/none"
cp /usr/share/mime/packages/freedesktop.org.xml "$src/data/zorvik-mime.xml" "$dir/share/mime/packages/"
update-mime-database "$dir/share/mime" >/dev/null 2>&1
cp "$src/data/zorvik.desktop" "$dir/share/applications/"
update-desktop-database "$dir/share/applications"
# Stand-ins for the installed programs: the launcher writes what it was given.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$dir" >"$dir/bin/zorvik-open"
ln -s /bin/true "$dir/bin/zorvik"
chmod +x "$dir/bin/zorvik-open"

"$capwrite" -o "$dir/files/lab.pcapng" >/dev/null
cp "$dir/files/lab.pcapng" "$dir/files/saved without extension"
# A big-endian writer's section header: the byte-order magic in its order.
printf '\x0a\x0d\x0d\x0a\x00\x00\x00\x1c\x1a\x2b\x3c\x4d\x00\x01\x00\x00' >"$dir/files/sparc capture"
printf '\n\r\r\nnot a capture, only text that starts like one\n' >"$dir/files/notes"

outside() {  # no desktop environment: xdg-utils' generic mode
  env -i PATH="$dir/bin:/usr/bin:/bin" HOME="$dir/none" DISPLAY=:0 XDG_DATA_DIRS="$dir/share" \
    XDG_DATA_HOME="$dir/none" XDG_CONFIG_HOME="$dir/none" XDG_CONFIG_DIRS="$dir/none" "$@"
}
fail=0
expect_type() {
  local file=$1 expected=$2 got
  got=$(cd "$dir/files" && outside xdg-mime query filetype "$file" 2>&1)
  [ "$got" = "$expected" ] || { echo "type of '$file': got '$got', expected '$expected'"; fail=1; }
}
expect_type lab.pcapng application/x-pcapng
expect_type "saved without extension" application/x-pcapng
expect_type "sparc capture" application/x-pcapng
got=$(cd "$dir/files" && outside xdg-mime query filetype notes 2>&1)
[ "$got" != application/x-pcapng ] || { echo "a text was taken for a pcapng capture"; fail=1; }
got=$(outside xdg-mime query default application/x-pcapng)
[ "$got" = zorvik.desktop ] || { echo "default for pcapng: '$got'"; fail=1; }
(cd "$dir/files" && outside xdg-open "saved without extension") || { echo "xdg-open failed"; fail=1; }
[ "$(cat "$dir/opened" 2>/dev/null)" = "saved without extension" ] ||
  { echo "xdg-open passed '$(cat "$dir/opened" 2>/dev/null)' to zorvik-open"; fail=1; }
[ $fail -eq 0 ] && echo "MIME data: ok"
exit $fail
