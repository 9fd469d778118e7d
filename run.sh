#!/usr/bin/env bash
# Installs what is missing, builds Ornavue and opens FILE in the desktop
# application (default: the sample program that the build cross-compiles).
# Without a display it prints the same analysis with ornavue-cli instead.
# Without a search option (--wine, --wine-modules, --mingw, --search), Wine's
# own modules are the Windows system searched, so that the sample's system
# DLLs are found as on Windows; Wine is installed for that when it can be.
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}"
wine=0
try_packages "${ORNAVUE_WINE_PACKAGES[@]}" && wine=1
build_tree "$ORNAVUE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_BUILD_TESTS=OFF -DORNAVUE_BUILD_BENCH=OFF

file=0 search=0 value=0
for arg in "$@"; do
    if [ $value -eq 1 ]; then value=0; continue; fi  # the folder of --search DIR
    case $arg in
        --search) search=1 value=1 ;;
        --wine | --wine=* | --wine-modules | --mingw | --mingw=* | --search=*) search=1 ;;
        -*) ;;
        *) file=1 ;;
    esac
done
if [ $search -eq 0 ]; then
    if [ $wine -eq 1 ]; then
        set -- --wine-modules "$@"
    else
        echo "(Wine is not installed: system DLLs such as KERNEL32.DLL will show as not found;" \
            "add a Windows system with --wine[=PREFIX] or --search DIR)"
    fi
fi
[ $file -eq 1 ] || set -- "$@" "$ORNAVUE_ROOT/build/fixtures/app.exe"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "(no display: showing the analysis with ornavue-cli; on a desktop this opens the window)"
    exec "$ORNAVUE_ROOT/build/cli/ornavue-cli" "$@"
fi
exec "$ORNAVUE_ROOT/build/app/ornavue" "$@"
