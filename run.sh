#!/usr/bin/env bash
# Installs what is missing, builds Ornavue and opens FILE in the desktop
# application (default: the sample program that the build cross-compiles).
# The window opens with the first module that is not found or lacks a function
# selected (--reveal-missing). Without a display it prints with ornavue-cli
# the dependency tree and what is missing in the whole graph (--missing), and
# the command that prints the whole report.
# Without a search option (--wine, --wine-modules, --mingw, --search), Wine's
# own modules are the Windows system searched, so that the sample's system
# DLLs are found as on Windows; Wine is installed for that when it can be.
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}"
wine=0
try_wine && wine=1
build_tree "$ORNAVUE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_BUILD_TESTS=OFF -DORNAVUE_BUILD_BENCH=OFF

file=0 search=0 value=0 other=0
for arg in "$@"; do
    if [ $value -eq 1 ]; then value=0; continue; fi  # the folder of --search DIR
    case $arg in
        --search) search=1 value=1 ;;
        --wine | --wine=* | --wine-modules | --mingw | --mingw=* | --search=*) search=1 ;;
        -*) other=1 ;;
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
    cli=$ORNAVUE_ROOT/build/cli/ornavue-cli
    # Options of the command line's own: its report as they ask for it.
    [ $other -eq 0 ] || exec "$cli" "$@"
    report_first_run "$cli" "$@"
fi
exec "$ORNAVUE_ROOT/build/app/ornavue" --reveal-missing "$@"
