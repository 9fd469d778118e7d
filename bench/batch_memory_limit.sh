#!/usr/bin/env bash
# ornavue-cli --batch as a whole process over every DLL of Wine's 64-bit PE
# folder (that folder searched), under a limit of address space of 200 MB
# (ulimit -v) against no limit: the median of 7 paired runs of the ratio of
# times (goal: within 2, or standard error says why not), and whether every
# file got its line under the limit.
#   bench/batch_memory_limit.sh [BUILD]      (default: build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
cli=$build/cli/ornavue-cli
dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$dir" ] || { echo "no $dir: install Debian's wine64"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ls "$dir"/*.dll >"$work/paths"
run() {  # run LIMIT: one batch, its lines into $work/out.LIMIT
    (ulimit -v "$1"; "$cli" --batch --search="$dir" - <"$work/paths" >"$work/out.$1" 2>"$work/err.$1") || true
}
run unlimited; run 200000  # warm the page cache
ratios=()
for _ in 1 2 3 4 5 6 7; do
    a0=$(date +%s.%N); run 200000; a1=$(date +%s.%N)
    run unlimited; b1=$(date +%s.%N)
    ratios+=("$(awk "BEGIN { print ($a1 - $a0) / ($b1 - $a1) }")")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 4p)
files=$(wc -l <"$work/paths")
lines=$(python3 -c 'import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l)))' "$work/out.200000")
printf -- '--batch of %d files under ulimit -v 200000 / no limit: %.2f  (goal 2)\n' "$files" "$median"
printf 'lines under the limit: %d of %d, each valid JSON\n' "$lines" "$files"
sed 's/^/standard error: /' "$work/err.200000" | head -3
echo "(median of 7 paired runs)"
