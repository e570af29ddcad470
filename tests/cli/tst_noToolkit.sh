#!/usr/bin/env bash
# mzqsg loads no toolkit library for the commands that need none; layer, handed to the picture
# program, does (which also shows the check can see one). The dynamic loader names every library
# it maps when LD_DEBUG=libs.
set -euo pipefail
mzqsg="$1"
examples="$2"
game="$examples/Northern Plains (gzip).QuorvaleSavedGame"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs mzqsg with its arguments; prints the toolkit libraries mapped, one per line.
toolkitLibraries() {
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$mzqsg" "$@" >/dev/null 2>&1 || true
  cat "$work"/ld.* 2>/dev/null | sed -n 's/.*calling init: .*\/\(libQt6[A-Za-z]*\)\.so.*/\1/p' | sort -u
  rm -f "$work"/ld.*
}

for command in "--version" "info|$game" "info|--json|$game" "info|$examples" "log|$game" "sections|$game" \
               "diff|$game|$examples/Northern Plains.QuorvaleSavedGame" \
               "set|$game|--current-year|1861|-o|$work/edited.QuorvaleSavedGame"; do
  IFS='|' read -r -a args <<<"$command"
  mapped="$(toolkitLibraries "${args[@]}")"
  [ -z "$mapped" ] || fail "mzqsg ${args[0]} maps $(echo $mapped)"
done
[ -f "$work/edited.QuorvaleSavedGame" ] || fail "mzqsg set did not save"

mapped="$(toolkitLibraries layer export "$game" 0 "$work/layer.png")"
echo "$mapped" | grep -q libQt6Gui || fail "mzqsg layer export mapped no Qt Gui: the check sees nothing"
[ -s "$work/layer.png" ] || fail "mzqsg layer export wrote no picture"
echo "mzqsg maps no toolkit library but for layer"
