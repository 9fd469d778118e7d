#!/usr/bin/env bash
# ornavue-cli --json (and its text report) against objdump -p, as whole
# processes: the first 40 programs of Wine's PE folder of each architecture,
# each analysed with that folder searched, against objdump -p on the program
# and the DLLs it imports (the same files read). Prints the median of 7
# paired runs of the ratio of their times (goal: at most 0.15).
#   bench/cli_vs_objdump.sh [BUILD]      (default: build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
cli=$build/cli/ornavue-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for arch in x86_64 i386; do
    dir=/usr/lib/$arch-linux-gnu/wine/$arch-windows
    [ -d "$dir" ] || { echo "no $dir: install Debian's wine64 and wine32"; continue; }
    : >"$work/objdump"; : >"$work/json"; : >"$work/text"
    for exe in $(ls "$dir"/*.exe | head -40); do
        # The program and its own suppliers (the first level), as --json reads them.
        files=$("$cli" --json --search="$dir" "$exe" 2>/dev/null |
            python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(m["path"] for m in d["modules"].values() if m.get("path")))')
        echo "objdump -p $files >/dev/null" >>"$work/objdump"
        echo "$cli --json --search=$dir $exe >/dev/null" >>"$work/json"
        echo "$cli --search=$dir $exe >/dev/null" >>"$work/text"
    done
    for form in json text; do
        ratios=()
        sh "$work/$form"; sh "$work/objdump"  # warm the page cache
        for run in 1 2 3 4 5 6 7; do
            a0=$(date +%s.%N); sh "$work/$form"; a1=$(date +%s.%N)
            sh "$work/objdump"; b1=$(date +%s.%N)
            ratios+=("$(awk "BEGIN { print ($a1 - $a0) / ($b1 - $a1) }")")
        done
        median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 4p)
        printf '%-7s %-5s ornavue-cli / objdump -p: median %.3f of 7 paired runs\n' "$arch" "$form" "$median"
    done
done
echo "(goal: at most 0.15)"
