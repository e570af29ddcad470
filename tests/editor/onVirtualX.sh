#!/usr/bin/env bash
# Runs a test on a virtual X server of its own (Mesa renders OpenGL in software there). The server
# number is searched from a random start, so that suites run side by side do not both take the
# first free number at the same moment.
set -euo pipefail
# In the sanitizer build: the X keyboard library reads its keymap names with strndup past their
# ends inside its own buffers, which the strict string check stops at; and D-Bus and Mesa's driver
# (unloaded at exit, so its frames have no names to suppress by) keep allocations for the life of the
# process. The same editor code runs leak-checked on the offscreen platform in the other suites.
if [ -n "${ASAN_OPTIONS+x}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
exec xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
