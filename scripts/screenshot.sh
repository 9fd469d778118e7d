#!/usr/bin/env bash
# Takes the screenshots of docs/window.md in a real window under Xvfb: docs/screenshots/.
# Run ./test.sh (or ./run.sh) first so that build-test/ exists. The shots are
# taken of a copy of the build's fixtures in a neutral place,
# /home/user/ornavue/build/fixtures (made for the shot, removed after), with
# a settings folder and HOME of their own, and the sample on Wine's own
# modules as ./run.sh opens it: the paths they show are the documents'.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
neutral=/home/user/ornavue
if [ -e "$neutral" ]; then
    echo "$neutral is there already; move it away first" >&2
    exit 1
fi
mkdir -p "$root/docs/screenshots"
home=$(mktemp -d)
trap 'rm -rf "$home"; rm -rf "$neutral"; rmdir /home/user 2>/dev/null || true' EXIT
mkdir -p "$neutral/build"
cp -r "$build/fixtures" "$neutral/build/fixtures"
cd "$neutral"
HOME=$home XDG_CONFIG_HOME=$home/.config WINEPREFIX= QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/ornavue_screenshot" --wine-modules "$neutral/build/fixtures/app.exe" \
    "$root/docs/screenshots"
