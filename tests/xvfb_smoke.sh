#!/bin/sh
# ornavue in a real window on an X server (Xvfb, platform xcb): starts it on
# the sample program and waits for its main window, titled after the document.
set -eu
app=$1
sample=$2
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
XDG_CONFIG_HOME=$settings xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    QT_QPA_PLATFORM=xcb "$0" "$1" &
    pid=$!
    for i in $(seq 1 150); do
        if xwininfo -root -tree | grep -q "\"Ornavue - app.exe\""; then
            kill $pid
            wait $pid 2>/dev/null || true
            echo "ornavue window appeared"
            exit 0
        fi
        sleep 0.1
    done
    kill $pid 2>/dev/null || true
    echo "no ornavue window within 15 s" >&2
    exit 1' "$app" "$sample"
