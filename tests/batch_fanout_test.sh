#!/usr/bin/env bash
# ornavue-cli --batch fanned out as a distributed engine runs it on shards:
# GNU parallel (local jobs, each a shard of the paths on its standard input)
# and a Dask bag (local scheduler, a partition a shard) give the lines one
# run gives, with and without --compact.
#   tests/batch_fanout_test.sh BUILD-DIR
# Exit 0 when both agree with one run, 1 when either does not, 77 (skipped)
# without parallel or Dask (Debian's python3-dask, for /usr/bin/python3).
set -uo pipefail
build=$(cd "$1" && pwd)
cli=$build/cli/ornavue-cli
command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
/usr/bin/python3 -c "import dask.bag" 2>/dev/null || { echo "skipped: python3-dask is not installed"; exit 77; }
work=$(mktemp -d /tmp/ornavue-fanout.XXXXXX)
trap 'rm -rf "$work"' EXIT

find "$build/fixtures" -type f \( -name '*.exe' -o -name '*.dll' \) | sort >"$work/paths"
echo "$build/fixtures/no-such-file.dll" >>"$work/paths"
failures=0
# Each form of the lines: the whole --json object, and the compact record.
for form in "" "--compact"; do
    name=${form:+ $form}
    # shellcheck disable=SC2086
    "$cli" --batch $form - <"$work/paths" >"$work/one.jsonl"
    echo "one run$name: $(wc -l <"$work/one.jsonl") lines for $(wc -l <"$work/paths") paths"

    # Shards of 4 paths, 3 at a time, their lines kept in input order.
    # shellcheck disable=SC2086
    parallel --pipe -N 4 -j 3 --keep-order "$cli" --batch $form - <"$work/paths" >"$work/parallel.jsonl"
    if cmp -s "$work/one.jsonl" "$work/parallel.jsonl"; then
        echo "ok   GNU parallel$name: the same lines in the same order"
    else
        echo "FAIL GNU parallel$name: $(diff "$work/one.jsonl" "$work/parallel.jsonl" | head -5)"
        failures=$((failures + 1))
    fi

    # A bag of the paths in 3 partitions, each partition one batch run.
    # shellcheck disable=SC2086
    /usr/bin/python3 - "$cli" "$work/paths" "$work/dask.jsonl" $form <<'PY'
import subprocess, sys
import dask.bag as db

cli, paths_file, out_file = sys.argv[1:4]
form = sys.argv[4:]
paths = [line.rstrip("\n") for line in open(paths_file)]

def batch(partition):
    text = "".join(p + "\n" for p in partition)
    run = subprocess.run([cli, "--batch", *form, "-"], input=text, capture_output=True, text=True)
    return run.stdout.splitlines()

lines = db.from_sequence(paths, npartitions=3).map_partitions(batch).compute(scheduler="threads")
with open(out_file, "w") as out:
    out.writelines(line + "\n" for line in lines)
PY
    if cmp -s "$work/one.jsonl" "$work/dask.jsonl"; then
        echo "ok   Dask bag$name: the same lines in the same order"
    else
        echo "FAIL Dask bag$name: $(diff "$work/one.jsonl" "$work/dask.jsonl" | head -5)"
        failures=$((failures + 1))
    fi
done
# Index shards: each parallel job's records as JSON Lines, and shards as
# databases, loaded and merged into one index that answers as one run's.
"$cli" --batch --index "$work/one.db" - <"$work/paths" >/dev/null
parallel --pipe -N 4 -j 3 "$cli" --batch --index-lines - <"$work/paths" >"$work/records.jsonl"
"$cli" --index "$work/loaded.db" --load "$work/records.jsonl" >/dev/null
split -n l/2 "$work/paths" "$work/half."
for half in "$work"/half.*; do "$cli" --batch --index "$half.db" - <"$half" >/dev/null; done
"$cli" --index "$work/merged.db" --merge "$work"/half.*.db >/dev/null
for db in one loaded merged; do
    for question in "--missing" "--who-exports AlphaOne" "--depends-on beta.dll --pattern *.exe,*.dll"; do
        # shellcheck disable=SC2086
        "$cli" --index "$work/$db.db" $question --json | sed "s|$work/$db.db|DB|" >>"$work/$db.answers"
    done
done
if cmp -s "$work/one.answers" "$work/loaded.answers" && cmp -s "$work/one.answers" "$work/merged.answers" &&
    [ "$(wc -c <"$work/one.answers")" -gt 1000 ]; then
    echo "ok   index shards: loaded lines and merged databases answer as one index"
else
    echo "FAIL index shards: $(diff "$work/one.answers" "$work/loaded.answers" | head -5) $(diff "$work/one.answers" "$work/merged.answers" | head -5)"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ]
