#!/usr/bin/env bash
# Installs what is missing, builds Ornavue and analyses FILE (default: the
# sample program that the build cross-compiles). Extra arguments go to ornavue-cli.
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}"
build_tree "$ORNAVUE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_BUILD_TESTS=OFF -DORNAVUE_BUILD_BENCH=OFF

if [ $# -eq 0 ]; then
    set -- "$ORNAVUE_ROOT/build/fixtures/app.exe"
fi
exec "$ORNAVUE_ROOT/build/cli/ornavue-cli" "$@"
