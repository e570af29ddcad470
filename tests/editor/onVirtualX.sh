#!/usr/bin/env bash
# Runs a test on a virtual X server of its own (Mesa renders OpenGL in software there). The server
# number is searched from a random start, so that suites run side by side do not both take the
# first free number at the same moment.
set -euo pipefail
exec xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
