#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; the core and the reports with clang's warnings
# as errors, so that the project also builds cleanly with a second
# compiler) into build-fuzz/ and runs them on seed corpora
# made from synthetic images and the cross-built modules.
#   scripts/fuzz.sh --seconds 60 [TARGET...]   run each target for 60 s
#   scripts/fuzz.sh --runs 3000 [TARGET...]    run each target on 3000 inputs
# Targets: fuzz_image, fuzz_analyze, fuzz_folder_scan, fuzz_ship, fuzz_manifest, fuzz_index,
# fuzz_api_set, fuzz_wine_registry, fuzz_system_hive, fuzz_profile, fuzz_dot, fuzz_json_out,
# fuzz_authenticode, fuzz_batch
# (default: all).
# New inputs that reach new code are kept in build-fuzz/corpus/TARGET; a crash
# leaves its input in build-fuzz/ as crash-*, and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=(-runs=3000)
case "${1:-}" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_image fuzz_analyze fuzz_folder_scan fuzz_ship fuzz_manifest fuzz_index
    fuzz_api_set fuzz_wine_registry fuzz_system_hive fuzz_profile fuzz_dot fuzz_json_out
    fuzz_authenticode fuzz_batch)

build=$root/build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORNAVUE_FUZZ=ON -DORNAVUE_WERROR=ON >/dev/null
cmake --build "$build"
fixtures=$root/build-test/fixtures
[ -d "$fixtures" ] || fixtures=$root/build/fixtures
"$build/tests/fuzz/fuzz_seeds" "$build/seeds" "$fixtures" "$fixtures/x64"

cd "$build"
mkdir -p logs
total=0
for target in "${targets[@]}"; do
    mkdir -p "corpus/$target"
    echo "== $target ${limit[*]}"
    set +e
    ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 "corpus/$target" "seeds/$target" >"logs/$target.log" 2>&1
    rc=$?
    set -e
    grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "logs/$target.log" || true
    if [ $rc -ne 0 ]; then
        tail -n 40 "logs/$target.log" >&2
        echo "$target failed (exit $rc); the input is in $build as crash-*, timeout-* or oom-*" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "logs/$target.log")
    total=$((total + ${runs:-0}))
done
echo "fuzz targets passed: ${#targets[@]}, inputs run in all: $total"
