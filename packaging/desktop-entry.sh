#!/bin/sh
# Prints the menu entry for a program at PATH: desktop-entry.sh TEMPLATE PATH
#
# Desktop-entry quoting: a path with reserved characters goes in double
# quotes, inside which " ` $ \ take a backslash; then backslashes double once
# more, as in every string value, and % doubles, as in every Exec line.
set -eu
[ $# -eq 2 ] || { echo "usage: desktop-entry.sh TEMPLATE PATH" >&2; exit 2; }
v=$2
case $v in
  *'
'*) echo "desktop-entry.sh: a path with a line break is not supported" >&2; exit 1 ;;
  *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
    v="\"$(printf '%s' "$v" | sed 's/[\\"`$]/\\&/g')\"" ;;
esac
v=$(printf '%s' "$v" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g')
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$line" = "Exec=@EXEC@" ]; then printf 'Exec=%s\n' "$v"; else printf '%s\n' "$line"; fi
done <"$1"
