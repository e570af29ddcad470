#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs is there and valid.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/mzqsg" ] || fail "mzqsg not installed"
"$prefix/bin/mzqsg" --version | grep -q '^mzqsg ' || fail "installed mzqsg does not run"
"$(dirname "$0")/tst_runpath.sh" "$prefix/bin" >/dev/null || fail "an installed program searches the working folder"
if [ "${2:-}" = "gui" ]; then
  [ -x "$prefix/bin/mzqSGI" ] || fail "mzqSGI not installed"
  [ -x "$prefix/bin/mzqsg-pictures" ] || fail "mzqsg-pictures, which mzqsg layer runs, not installed"
  desktop="$prefix/share/applications/mzqsgi.desktop"
  [ -f "$desktop" ] || fail "desktop entry missing"
  desktop-file-validate "$desktop" || fail "desktop entry not valid"
  grep -q '^MimeType=application/x-quorvale-savedgame;$' "$desktop" || fail "desktop entry lacks the MIME type"
  grep -q '^Categories=\(.*;\)\?Game;' "$desktop" || fail "desktop entry is not listed among games"
  grep -q '^Exec=mzqSGI --edit %f$' "$desktop" || fail "desktop entry lacks the action that opens the editor"
  mime="$prefix/share/mime/packages/mzqsgi.xml"
  [ -f "$mime" ] || fail "MIME definition missing"
  grep -q 'glob pattern="\*.QuorvaleSavedGame"' "$mime" || fail "MIME definition lacks the glob"
  if command -v update-mime-database >/dev/null; then
    update-mime-database "$prefix/share/mime" || fail "MIME definition rejected"
    grep -q 'application/x-quorvale-savedgame' "$prefix/share/mime/globs2" || fail "glob not registered"
  fi
  for size in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/mzqsgi.png" ] || fail "icon ${size} missing"
  done
  [ -f "$prefix/share/icons/hicolor/scalable/apps/mzqsgi.svg" ] || fail "scalable icon missing"
fi
echo "install layout OK"
