#!/usr/bin/env bash
# ornavue-cli as whole processes on the first 40 programs of Wine's PE folder
# of each architecture, each analysed with that folder searched:
#   --json and the text report against objdump -p on the program and the
#     DLLs it imports (the same files read; goal: at most 0.15);
#   --list, --missing and --recursive --json against bench_floor, which reads
#     the tables of every file of the program's graph once (goals: at most
#     1.5, 1.5 and 2).
# Prints the median of 7 paired runs of each ratio of times.
#   bench/cli_whole_process.sh [BUILD]      (default: build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
cli=$build/cli/ornavue-cli
floor=$build/bench/bench_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median of 7 paired runs of the time of script A over that of script B
paired() {
    local ratios=() a0 a1 b1
    sh "$1"; sh "$2"  # warm the page cache
    for _ in 1 2 3 4 5 6 7; do
        a0=$(date +%s.%N); sh "$1"; a1=$(date +%s.%N)
        sh "$2"; b1=$(date +%s.%N)
        ratios+=("$(awk "BEGIN { print ($a1 - $a0) / ($b1 - $a1) }")")
    done
    printf '%s\n' "${ratios[@]}" | sort -g | sed -n 4p
}

for arch in x86_64 i386; do
    dir=/usr/lib/$arch-linux-gnu/wine/$arch-windows
    [ -d "$dir" ] || { echo "no $dir: install Debian's wine64 and wine32"; continue; }
    for f in objdump json text floor list missing tree; do : >"$work/$f"; done
    for exe in $(ls "$dir"/*.exe | head -40); do
        # The program and its own suppliers (the first level), as --json reads them.
        first=$("$cli" --json --search="$dir" "$exe" 2>/dev/null |
            python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(m["path"] for m in d["modules"].values() if m.get("path")))')
        # Every file of its graph.
        graph=$("$cli" --list --search="$dir" "$exe" 2>/dev/null | sed -n 's/^.* => \(\/[^ ]*\).*$/\1/p')
        echo "objdump -p $first >/dev/null" >>"$work/objdump"
        echo "$cli --json --search=$dir $exe >/dev/null" >>"$work/json"
        echo "$cli --search=$dir $exe >/dev/null" >>"$work/text"
        echo "$floor $exe $(echo $graph) >/dev/null" >>"$work/floor"
        echo "$cli --list --search=$dir $exe >/dev/null" >>"$work/list"
        echo "$cli --missing --search=$dir $exe >/dev/null" >>"$work/missing"
        echo "$cli --recursive --json --search=$dir $exe >/dev/null" >>"$work/tree"
    done
    printf '%-7s --json             / objdump -p:  %.3f  (goal 0.15)\n' "$arch" "$(paired "$work/json" "$work/objdump")"
    printf '%-7s text report        / objdump -p:  %.3f  (goal 0.15)\n' "$arch" "$(paired "$work/text" "$work/objdump")"
    printf '%-7s --list             / floor:       %.3f  (goal 1.5)\n' "$arch" "$(paired "$work/list" "$work/floor")"
    printf '%-7s --missing          / floor:       %.3f  (goal 1.5)\n' "$arch" "$(paired "$work/missing" "$work/floor")"
    printf '%-7s --recursive --json / floor:       %.3f  (goal 2)\n' "$arch" "$(paired "$work/tree" "$work/floor")"
done
echo "(medians of 7 paired runs)"
