#!/usr/bin/env bash
# run.sh without a display: the report's tree, what is missing in the whole
# graph, and the exact command of the whole report, whose exit status it keeps.
#   first_run_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source "$1/scripts/common.sh"
build=$(cd "$2" && pwd)
cli=$build/cli/ornavue-cli
fixtures=$build/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# first_run ARG...: report_first_run's output in $work/out and its status in rc.
first_run() {
    rc=0
    (cd "$work" && report_first_run "$cli" "$@") >"$work/out" 2>"$work/err" || rc=$?
}

# The sample: its tree, then its faults with the function BETA.DLL lacks, not
# the 3,000 lines of every module's imports and exports.
first_run "$fixtures/app.exe"
[ "$rc" -eq 1 ] || fail "the sample: exit $rc, not the report's 1"
[ "$(head -n 1 "$work/out")" = "Dependency tree" ] || fail "the sample: no tree first"
grep -q '^`-- BETA.DLL  *\[2\] function missing' "$work/out" || fail "the sample: BETA.DLL not in the tree"
sed -n '/^What is missing (ornavue-cli --missing):$/,$p' "$work/out" >"$work/missing"
grep -qx 'APP.EXE -> BETA.DLL  \[2\] function missing' "$work/missing" || fail "the sample: BETA.DLL not missing"
grep -qx '    BetaGone' "$work/missing" || fail "the sample: BetaGone not named"
if grep -q '^Module ' "$work/out"; then fail "the sample: the whole report printed"; fi
[ "$(wc -l <"$work/out")" -lt 40 ] || fail "the sample: $(wc -l <"$work/out") lines"
# The last line's command prints the whole report, with the same status.
last=$(tail -n 1 "$work/out")
command=${last#The whole report, with each module\'s imports and exports: }
[ "$command" != "$last" ] || fail "the sample: no command on the last line: $last"
whole=0
(cd "$work" && eval "$command") >"$work/whole" 2>/dev/null || whole=$?
[ "$whole" -eq 1 ] || fail "the whole report: exit $whole"
grep -q '^Module BETA.DLL$' "$work/whole" || fail "the whole report: no BETA.DLL section"
cmp -s "$work/whole" <("$cli" "$fixtures/app.exe" 2>/dev/null) || fail "the command gives another report"
# A path under the current folder is written relative to it, one with a space quoted.
mkdir "$work/two words"
cp "$fixtures/app.exe" "$fixtures/alpha.dll" "$fixtures/beta.dll" "$work/two words/"
first_run "$work/two words/app.exe"
[ "$(tail -n 1 "$work/out")" = "The whole report, with each module's imports and exports: $(printf '%q' "$cli") two\\ words/app.exe" ] ||
    fail "a path with a space: $(tail -n 1 "$work/out")"

# A file that is no module: the report's error and status, nothing more.
printf 'notes' >"$work/notes.dll"
first_run "$work/notes.dll"
[ "$rc" -eq 2 ] || fail "no module: exit $rc"
[ ! -s "$work/out" ] || fail "no module: printed $(head -n 1 "$work/out")"
grep -q 'not a PE image' "$work/err" || fail "no module: the error not said"

# Nothing missing: said so, and the report's 0.
if command -v wine >/dev/null; then
    first_run --wine-modules "$fixtures/versioned.dll"
    [ "$rc" -eq 0 ] || fail "nothing missing: exit $rc"
    grep -qx 'Nothing is missing.' "$work/out" || fail "nothing missing: not said"
    [ "$(grep -c 'Windows system searched' "$work/err")" -eq 1 ] || fail "the search said more than once"
fi

[ $failures -eq 0 ] || exit 1
echo "the first run shows the tree and what is missing"
