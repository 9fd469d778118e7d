#!/usr/bin/env bash
# Installs what is missing, checks that the sources are laid out as
# .clang-format says and that their includes name their rooms and make no
# circle, builds Ornavue with its tests and benchmarks, and
# runs every test through CTest; then builds everything again as a Release
# build, builds the core, the CLI and the window with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs their tests, and runs each fuzz target
# for a short, fixed number of inputs. Warnings are errors in all these builds.
# It prints a line as each step starts and one summary at the end (the tests
# run, passed, failed and skipped, each suite, the time); the detail goes to
# build-test/test.log. On a failure it stops, names what failed with the last
# lines of its output, and exits 1.
#   ./test.sh --quick   only the first build and its tests
#   ORNAVUE_TEST_REGEX=RE ./test.sh   only the tests that match RE (ctest -R)
source "$(dirname "$0")/scripts/common.sh"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}" "${ORNAVUE_TEST_PACKAGES[@]}"
[ $quick -eq 1 ] || ensure_packages "${ORNAVUE_FUZZ_PACKAGES[@]}"

mkdir -p "$ORNAVUE_ROOT/build-test"
log=$ORNAVUE_ROOT/build-test/test.log
phases=$ORNAVUE_ROOT/build-test/test-phases.tsv
: >"$log"
: >"$phases"
echo "Testing; the detail goes to $log"

# summary: the summary of what ran; exits with its status.
summary() {
    python3 "$ORNAVUE_ROOT/scripts/test_summary.py" "$phases" "$log"
    exit $?
}

# step NAME COMMAND...: runs COMMAND with its output in the log; on a failure,
# its last lines and the summary.
step() {
    local name=$1 start=$SECONDS rc=0
    shift
    echo "== $name"
    echo "== $name" >>"$log"
    "$@" >>"$log" 2>&1 || rc=$?
    if [ $rc -ne 0 ]; then
        printf 'step\t%s\t%s\tfailed\n' "$name" $((SECONDS - start)) >>"$phases"
        echo "-- the last lines of its output:"
        tail -n 40 "$log" | sed 's/^/    | /'
        summary
    fi
    printf 'step\t%s\t%s\tok\n' "$name" $((SECONDS - start)) >>"$phases"
}

# suite NAME DIR [VAR=VALUE...]: runs DIR's tests through CTest (their output
# in DIR/ctest.log and in the log); a failure ends the run with the summary.
suite() {
    local name=$1 dir=$2 start=$SECONDS rc=0
    shift 2
    echo "== $name"
    echo "== $name" >>"$log"
    env "$@" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" \
        ${ORNAVUE_TEST_REGEX:+-R "$ORNAVUE_TEST_REGEX"} >"$dir/ctest.log" 2>&1 || rc=$?
    cat "$dir/ctest.log" >>"$log"
    printf 'ctest\t%s\t%s\t%s\n' "$name" $((SECONDS - start)) "$dir/ctest.log" >>"$phases"
    [ $rc -eq 0 ] || summary
}

# The sources as .clang-format lays them out.
check_format() (
    cd "$ORNAVUE_ROOT"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z '*.cpp' '*.h'
    else  # an unpacked copy: the sources outside the build trees
        find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
    fi | xargs -0 clang-format --dry-run --Werror
)

step "the sources as .clang-format lays them out" check_format
step "every include from the root, no circle" \
    python3 "$ORNAVUE_ROOT/scripts/check_includes.py" "$ORNAVUE_ROOT"

step "the first build (RelWithDebInfo, tests and benchmarks)" \
    build_tree "$ORNAVUE_ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAVUE_WERROR=ON
suite "tests of the first build" "$ORNAVUE_ROOT/build-test"
[ $quick -eq 1 ] && summary

step "the Release build (as a distribution builds it)" \
    build_tree "$ORNAVUE_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -DORNAVUE_WERROR=ON

# The core, the CLI and the window with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors in every build. The window's
# tests too: a fault at exit with a document open is seen only here.
step "the sanitizer build (AddressSanitizer, UBSan)" \
    build_tree "$ORNAVUE_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORNAVUE_SANITIZE=ON \
    -DORNAVUE_WERROR=ON -DORNAVUE_BUILD_GUI=ON -DORNAVUE_BUILD_BENCH=OFF
suite "tests of the sanitizer build" "$ORNAVUE_ROOT/build-asan" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

step "fuzz targets, 3000 inputs each" "$ORNAVUE_ROOT/scripts/fuzz.sh" --runs 3000
summary
