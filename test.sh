#!/usr/bin/env bash
# Installs what is missing, checks that the sources are laid out as
# .clang-format says and that their includes name their rooms and make no
# circle, builds Ornavue with its tests and benchmarks, and
# runs every test through CTest; then builds everything again as a Release
# build, builds the core, the CLI and the window with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs their tests, and runs each fuzz target
# for a short, fixed number of inputs. Warnings are errors in all these builds.
#   ./test.sh --quick   only the first build and its tests
source "$(dirname "$0")/scripts/common.sh"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}" "${ORNAVUE_TEST_PACKAGES[@]}"
[ $quick -eq 1 ] || ensure_packages "${ORNAVUE_FUZZ_PACKAGES[@]}"

echo "== the sources as .clang-format lays them out"
(
    cd "$ORNAVUE_ROOT"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z '*.cpp' '*.h'
    else  # an unpacked copy: the sources outside the build trees
        find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
    fi | xargs -0 clang-format --dry-run --Werror
)
echo "== every include from the source root, no room or header in a circle"
python3 "$ORNAVUE_ROOT/scripts/check_includes.py" "$ORNAVUE_ROOT"

build_tree "$ORNAVUE_ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_WERROR=ON
ctest --test-dir "$ORNAVUE_ROOT/build-test" --output-on-failure -j "$(nproc)"
[ $quick -eq 1 ] && exit 0

echo "== Release build (as a user or a distribution builds it), warnings as errors"
build_tree "$ORNAVUE_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -DORNAVUE_WERROR=ON

echo "== core, CLI and window tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The window's tests too: a fault at exit with a document open is seen only here.
build_tree "$ORNAVUE_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORNAVUE_SANITIZE=ON -DORNAVUE_WERROR=ON \
    -DORNAVUE_BUILD_GUI=ON -DORNAVUE_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$ORNAVUE_ROOT/build-asan" --output-on-failure -j "$(nproc)"

echo "== fuzz targets, a fixed number of inputs each"
"$ORNAVUE_ROOT/scripts/fuzz.sh" --runs 3000
