#!/usr/bin/env bash
# Installs what is missing, builds Ornavue and opens FILE in the desktop
# application (default: the sample program that the build cross-compiles).
# Without a display it prints the same analysis with ornavue-cli instead.
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}"
build_tree "$ORNAVUE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_BUILD_TESTS=OFF -DORNAVUE_BUILD_BENCH=OFF

if [ $# -eq 0 ]; then
    set -- "$ORNAVUE_ROOT/build/fixtures/app.exe"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "(no display: showing the analysis with ornavue-cli; on a desktop this opens the window)"
    exec "$ORNAVUE_ROOT/build/cli/ornavue-cli" "$@"
fi
exec "$ORNAVUE_ROOT/build/app/ornavue" "$@"
