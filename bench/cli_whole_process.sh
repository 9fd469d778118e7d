#!/usr/bin/env bash
# ornavue-cli as whole processes on every program (EXE) of Wine's PE folder of
# each architecture, each analysed with that folder searched, against floors:
#   --json and the text report against bench_report_floor, which reads the
#     tables of the program and of the DLLs it imports (the first level) once
#     and writes the report ornavue-cli wrote, captured beforehand, with one
#     write call (goal: at most 1.15 each);
#   --list, --missing and --recursive --json against bench_floor, which reads
#     the tables of every file of the program's graph once (goals: at most
#     1.2, 1.2 and 1.3).
# Each ratio is the median, over ROUNDS rounds (default 7), of the time of one
# run over every program by ornavue-cli over that of the floor's run just
# after it. --json against objdump -p of the same files is printed for scale.
#   bench/cli_whole_process.sh [BUILD]      (default: build-test)
# CLI=PATH measures another ornavue-cli (another commit's, say) against the
# same floors. MEASURE=instructions takes the ratios of instructions run
# (valgrind's callgrind, summed over the programs, 4 at a time) in place of
# times, where other work on the machine makes times too noisy to compare;
# STEP=N then takes every Nth program only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
rounds=${ROUNDS:-7}
measure=${MEASURE:-time}
step=${STEP:-1}
cli=${CLI:-$build/cli/ornavue-cli}
floor=$build/bench/bench_floor
reportFloor=$build/bench/bench_report_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median of paired runs of the time of script A over that of script B
paired() {
    local ratios=() a0 a1 b1
    sh "$1"; sh "$2"  # warm the page cache
    for _ in $(seq "$rounds"); do
        a0=$(date +%s.%N); sh "$1"; a1=$(date +%s.%N)
        sh "$2"; b1=$(date +%s.%N)
        ratios+=("$(awk "BEGIN { print ($a1 - $a0) / ($b1 - $a1) }")")
    done
    printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END {
        print NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

# the instructions of every line of script A, summed
instructions() {
    sed 's| >/dev/null$||' "$1" | tr '\n' '\0' |
        xargs -0 -P 4 -I{} sh -c 'valgrind --tool=callgrind --callgrind-out-file=/dev/null {} 2>&1 >/dev/null |
            sed -n "s/.*refs: *//p"' | tr -d , | awk '{ s += $1 } END { print s }'
}

ratio() {  # script A, script B: A's measure over B's
    if [ "$measure" = instructions ]; then
        awk "BEGIN { print $(instructions "$1") / $(instructions "$2") }"
    else
        paired "$1" "$2"
    fi
}

line() {  # arch, what, ratio, goal
    printf '%-7s %-38s %6.3f  (goal %s)\n' "$1" "$2" "$3" "$4"
}

for arch in x86_64 i386; do
    dir=/usr/lib/$arch-linux-gnu/wine/$arch-windows
    [ -d "$dir" ] || { echo "no $dir: install Debian's wine64 and wine32"; continue; }
    for f in objdump json text jsonfloor textfloor floor list missing tree; do : >"$work/$f"; done
    n=0
    for exe in $(ls "$dir"/*.exe | awk -v step="$step" 'NR % step == 0'); do
        n=$((n + 1))
        # The report as ornavue-cli writes it, for the floor to write.
        "$cli" --json --search="$dir" "$exe" >"$work/$n.json" 2>/dev/null || true
        "$cli" --search="$dir" "$exe" >"$work/$n.txt" 2>/dev/null || true
        # The program and its own suppliers (the first level), as the report reads them.
        first=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" ".join(m["path"] for m in d["modules"].values() if m.get("path")))' "$work/$n.json")
        # Every file of its graph.
        graph=$("$cli" --list --search="$dir" "$exe" 2>/dev/null | sed -n 's/^.* => \(\/[^ ]*\).*$/\1/p' || true)
        echo "objdump -p $first >/dev/null" >>"$work/objdump"
        echo "$cli --json --search=$dir $exe >/dev/null" >>"$work/json"
        echo "$cli --search=$dir $exe >/dev/null" >>"$work/text"
        echo "$reportFloor $work/$n.json $first >/dev/null" >>"$work/jsonfloor"
        echo "$reportFloor $work/$n.txt $first >/dev/null" >>"$work/textfloor"
        echo "$floor $exe $(echo $graph) >/dev/null" >>"$work/floor"
        echo "$cli --list --search=$dir $exe >/dev/null" >>"$work/list"
        echo "$cli --missing --search=$dir $exe >/dev/null" >>"$work/missing"
        echo "$cli --recursive --json --search=$dir $exe >/dev/null" >>"$work/tree"
    done
    echo "$arch: $n programs"
    line "$arch" "--json             / one-level floor" "$(ratio "$work/json" "$work/jsonfloor")" 1.15
    line "$arch" "text report        / one-level floor" "$(ratio "$work/text" "$work/textfloor")" 1.15
    line "$arch" "--list             / graph floor" "$(ratio "$work/list" "$work/floor")" 1.2
    line "$arch" "--missing          / graph floor" "$(ratio "$work/missing" "$work/floor")" 1.2
    line "$arch" "--recursive --json / graph floor" "$(ratio "$work/tree" "$work/floor")" 1.3
    [ "$measure" = instructions ] ||
        line "$arch" "--json             / objdump -p" "$(ratio "$work/json" "$work/objdump")" "none: for scale"
done
if [ "$measure" = instructions ]; then
    echo "(instructions, summed over one program in $step)"
else
    echo "(medians of $rounds paired runs)"
fi
