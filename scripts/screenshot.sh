#!/usr/bin/env bash
# Takes the README's screenshots in a real window under Xvfb: docs/screenshots/.
# Run ./test.sh (or ./run.sh) first so that build-test/ exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
mkdir -p "$root/docs/screenshots"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
cd "$build/fixtures"
XDG_CONFIG_HOME=$settings QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/ornavue_screenshot" app.exe "$root/docs/screenshots"
