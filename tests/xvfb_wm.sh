#!/bin/sh
# Runs a command on the X server of xvfb-run with a window manager (openbox),
# which places, frames and moves windows as a user's desktop does.
set -eu
command -v openbox >/dev/null || { echo "openbox not found" >&2; exit 77; }
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
sleep 1
"$@"
