#!/usr/bin/env bash
# vq-fleet as its users drive it: the same outputs whatever the number of
# workers, shards that merge into exactly a one-process run, bad input
# skipped and counted (fatal under --strict), and each failure with its
# documented exit status and one line saying why.
# Usage: command_line_test.sh VQ_FLEET FAKE_NO_ENTRY_LIBRARY
set -uo pipefail
vq_fleet=$(realpath "$1")
no_entry=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS "what the message says" COMMAND...
expect() {
    local want=$1 message=$2
    shift 2
    "$@" >out.txt 2>err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "$* exited $got, expected $want: $(cat err.txt)"
    grep -q -- "$message" err.txt || fail "$* said \"$(cat err.txt)\", expected it to mention \"$message\""
}

# Trips of up to 2 km keep the test quick under the sanitizers.
"$vq_fleet" generate --trips 30 --seed 3 --max-blocks 20 --out trips.gpx || { echo "FAIL: generate"; exit 1; }
"$vq_fleet" generate --trips 30 --seed 3 --max-blocks 20 --out again.gpx
cmp -s trips.gpx again.gpx || fail "the same seed gave two different files"
"$vq_fleet" generate --trips 10 --seed 4 --max-blocks 20 --out more.csv

# Determinism across worker counts, two files in a row.
"$vq_fleet" run --quiet --workers 1 --out one trips.gpx more.csv >one.txt || fail "run with 1 worker"
"$vq_fleet" run --quiet --workers 5 --out five --report five.html trips.gpx more.csv >five.txt || fail "run with 5 workers"
# The report stands alone: nothing fetched from anywhere, the map and its layers inline.
grep -Eq '(src|href)=|@import|url\(' five.html && fail "the report refers to something outside itself"
grep -q '<svg class="map"' five.html || fail "the report has no map"
grep -q 'class="layer refused"' five.html || fail "the report's map has no refusals layer"
diff -r one five >/dev/null || fail "1 and 5 workers wrote different outputs"
cmp -s one.txt five.txt || fail "1 and 5 workers printed different summaries"
[ "$(wc -l <one/trips.csv)" -eq 41 ] || fail "expected a header and 40 rows in trips.csv"
[ "$(wc -l <one/trips.jsonl)" -eq 40 ] || fail "expected 40 rows in trips.jsonl"
cmp -s one/summary.txt one.txt || fail "summary.txt is not what run printed"

grep -q "no-drive-intrusion" one/summary.txt || fail "the summary has no safety monitors"
"$vq_fleet" run --quiet --fail-on-findings --out findings trips.gpx >/dev/null
[ $? -eq 1 ] || fail "--fail-on-findings did not exit 1 on trips into the no-drive zone"

# Shards in any order merge into the one-process run, byte for byte.
for k in 0 1 2 3; do
    "$vq_fleet" run --quiet --workers 2 --shard $k/4 --out shard$k trips.gpx more.csv >/dev/null || fail "shard $k/4"
done
"$vq_fleet" merge shard2 shard0 shard3 shard1 --out merged --report merged.html >/dev/null || fail "merge"
diff -r one merged >/dev/null || fail "the merged shards differ from the one-process run"
cmp -s five.html merged.html || fail "the merged report differs from the one-process run's"

# Merging what is not one complete run.
# One worker per core the process may run on, not per core of the machine.
first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
taskset -c "$first_cpu" "$vq_fleet" run --help | grep -q -- '--workers UINT:POSITIVE=1 ' ||
    fail "under a one-core affinity the default is not one worker"
expect 2 "a command is needed: generate, run or merge" "$vq_fleet"
expect 2 "not expected: rn" "$vq_fleet" rn
expect 2 "shard 3/4 is missing" "$vq_fleet" merge shard0 shard1 shard2 --out bad
expect 2 "given twice" "$vq_fleet" merge shard0 shard1 shard2 shard2 --out bad
expect 2 "another run" "$vq_fleet" merge shard0 shard1 shard2 one --out bad
expect 2 "is one of the shards" "$vq_fleet" merge shard0 shard1 shard2 shard3 --out shard0
expect 2 "fleet.json: cannot be opened" "$vq_fleet" merge "$work" --out bad

# Bad input: the trip is skipped, counted and named with file and line; --strict makes it fatal.
{
    echo "trip_id,time,latitude,longitude"
    echo "a,2026-06-01T07:00:00Z,38.8750,-77.0200"
    echo "a,2026-06-01T07:01:00Z,38.8750,-77.0180"
    echo "b,2026-06-01T07:00:00Z,38.8750,-77.0200"
    echo "b,soon,38.8750,-77.0180"
    echo "c,2026-06-01T07:00:00Z,38.8750,-77.0200"
    echo "c,2026-06-01T07:01:00Z,38.8750,-77.0180"
} >bad.csv
expect 0 "bad.csv:5: time \"soon\"" "$vq_fleet" run --quiet --out skipping bad.csv
grep -q "1 skipped" skipping/summary.txt || fail "the skipped trip is not counted in the summary"
grep -q '^1,b,bad.csv,5,' skipping/skipped.csv || fail "skipped.csv lacks the bad trip: $(cat skipping/skipped.csv)"
[ "$(wc -l <skipping/trips.csv)" -eq 3 ] || fail "the good trips around the bad one were not both ridden"
expect 2 "bad.csv:5: time \"soon\"" "$vq_fleet" run --quiet --strict --out strict bad.csv

# The other failures, each with its status.
expect 2 "--shard 4/4" "$vq_fleet" run --quiet --shard 4/4 --out x trips.gpx
expect 2 "unknown trip file type" "$vq_fleet" run --quiet --out x "$work/one/summary.txt"
expect 3 "vq_main" "$vq_fleet" run --quiet --lib "$no_entry" --out x more.csv
mkdir locked && touch locked/trips.csv && chmod 0444 locked/trips.csv
if [ "$(id -u)" -ne 0 ]; then
    expect 5 "trips.csv" "$vq_fleet" run --quiet --out locked more.csv
fi
expect 5 "cannot be made" "$vq_fleet" run --quiet --out /proc/vq-fleet-out more.csv
expect 5 "cannot be created" "$vq_fleet" generate --trips 1 --out /proc/vq-fleet.gpx

[ "$failures" -eq 0 ] || exit 1
echo "vq-fleet's command line behaves as documented"
