#!/bin/sh
# mzqSGI started with no display: exit status 1 and one line on stderr that says so.
set -u
program="$1"
err="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$program" 2>&1 >/dev/null)"
status=$?
expected="mzqSGI: cannot open a window: no display could be reached (is DISPLAY or WAYLAND_DISPLAY set?)"
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1; stderr:"; echo "$err"; exit 1
fi
if [ "$err" != "$expected" ]; then
  echo "stderr was:"; echo "$err"; exit 1
fi
echo "ok"
