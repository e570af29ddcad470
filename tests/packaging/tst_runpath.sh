#!/usr/bin/env bash
# No executable may look for libraries in the working folder: every RUNPATH or RPATH entry of
# every ELF executable in the folders given must be an absolute path or start with $ORIGIN (an
# empty or relative entry means the folder the program is started from).
set -euo pipefail
checked=0
bad=0
for folder in "$@"; do
  for file in "$folder"/*; do
    [ -f "$file" ] && [ -x "$file" ] || continue
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = "7f454c46" ] || continue
    checked=$((checked + 1))
    while IFS= read -r paths; do
      rest="$paths:"
      while [ -n "$rest" ]; do
        entry="${rest%%:*}"
        rest="${rest#*:}"
        case "$entry" in
          /*|'$ORIGIN'|'$ORIGIN'/*|'${ORIGIN}'|'${ORIGIN}'/*) ;;
          *) echo "FAIL: $file searches '$entry' (in [$paths])" >&2; bad=1; break ;;
        esac
      done
    done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done
done
[ "$checked" -gt 0 ] || { echo "FAIL: no executable found in $*" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$checked executables, none searches the working folder"
