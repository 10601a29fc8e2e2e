#!/usr/bin/env bash
# vq-sim's command line as a user meets it: each failure is one line on
# stderr and its documented exit status, never a crash; a ride is
# reproducible byte for byte.
# Usage: command_line_test.sh VQ_SIM NO_ENTRY_LIBRARY CRASHING_LIBRARY SCENARIO_DIR CONTROLLER_LIBRARY NEVER_WAITING_LIBRARY
set -uo pipefail
vq_sim=$1 no_entry=$2 crashing=$3 scenarios=$4 library=$5 never_waits=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS PATTERN COMMAND...: exit status STATUS and one stderr line matching PATTERN.
expect() {
    local status=$1 pattern=$2
    shift 2
    "$@" >"$work/out" 2>"$work/err"
    local actual=$?
    local lines
    lines=$(wc -l <"$work/err")
    if [ "$actual" -ne "$status" ] || [ "$lines" -ne 1 ] || ! grep -Eq "$pattern" "$work/err"; then
        echo "FAIL: $* -> status $actual (want $status), stderr ($lines lines):"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
    fi
}

ride=$scenarios/no-drive-start.toml
expect 2 '^vq-sim: a command is needed: run, check, sweep or drive \(see --help\)$' "$vq_sim"
expect 2 '^vq-sim: The following argument was not expected: rn \(see --help\)$' "$vq_sim" rn
expect 3 '^vq-sim: cannot read controller library /nonexistent/libvq.so' "$vq_sim" run "$ride" --lib /nonexistent/libvq.so
expect 3 '^vq-sim: controller library .* has no vq_main$' "$vq_sim" run "$ride" --lib "$no_entry"
expect 4 '^vq-sim: the controller crashed' "$vq_sim" run "$ride" --lib "$crashing"
# A controller that calls the host without ever waiting stops the ride's clock: the ride ends, it does not spin.
expect 4 "^vq-sim: the controller stopped the ride's clock: 1000000 host calls at 0.000 s without a wait that takes time\$" \
    timeout 20 "$vq_sim" run "$ride" --lib "$never_waits"
expect 2 '^vq-sim: .*/missing.toml: cannot read the scenario file$' "$vq_sim" run "$work/missing.toml"

printf 'end = 10\n[throttle]\ntimelime = [[0, 1]]\n' >"$work/typo.toml"
expect 2 "^vq-sim: $work/typo.toml:3:1: unknown key 'timelime' in \\[throttle\\]" "$vq_sim" run "$work/typo.toml"
expect 2 "typo.toml:3:1: unknown key" "$vq_sim" check "$work/typo.toml"
printf 'end = 10\n[[expect]\n' >"$work/broken.toml"
expect 2 '^vq-sim: .*broken.toml:2:' "$vq_sim" run "$work/broken.toml"
expect 2 'speed' "$vq_sim" run "$ride" --speed 2
expect 2 'scenario' "$vq_sim" run
expect 2 "^vq-sim: $work: is a directory, not a scenario file\$" "$vq_sim" run "$work"

# A library file that is broken, however: status 3, named as the user named it, never a bus error.
head -c 4096 "$library" >"$work/truncated.so"
head -c "$(($(stat -c %s "$library") - 1))" "$library" >"$work/one-byte-short.so"
: >"$work/empty.so"
printf 'not a library\n' >"$work/text.so"
for broken in truncated.so one-byte-short.so; do
    expect 3 "^vq-sim: cannot load controller library $work/$broken: it is truncated: it needs [0-9]+ bytes and the file holds [0-9]+\$" \
        "$vq_sim" run "$ride" --lib "$work/$broken"
done
expect 3 "^vq-sim: cannot load controller library $work/empty.so: it is empty\$" "$vq_sim" run "$ride" --lib "$work/empty.so"
expect 3 "^vq-sim: cannot load controller library $work/text.so: it is not a shared library" "$vq_sim" run "$ride" --lib "$work/text.so"
expect 3 "^vq-sim: cannot load controller library $vq_sim: $vq_sim: cannot dynamically load" "$vq_sim" run "$ride" --lib "$vq_sim"

# Time settings that would stop the clock or overflow it, and spans the ride cannot judge: status 2, file:line:column.
bad_times=(
    "[settings]\nwait_short_us = 0.0001|3:17: 'wait_short_us' in \\[settings\\] must be at least 0.001 us"
    "[settings]\nwait_short_us = 1e30|3:17: 'wait_short_us' in \\[settings\\] must be at least 0.001 us"
    "[button]\npresses = [{at = 3, hold = 1e30}]|3:28: 'hold' in \\[button\\].presses must be above 0 s and at most 1e\\+07 s"
    "[[expect]]\nbetween = [5, 11]\nspeed_at_most = 1|3:11: 'between' runs to 11 s, past the ride's end at 10 s"
)
for case in "${bad_times[@]}"; do
    printf "end = 10\n${case%%|*}\n" >"$work/times.toml"
    expect 2 "^vq-sim: $work/times.toml:${case#*|}" "$vq_sim" run "$work/times.toml"
done
printf 'end = 1e30\n' >"$work/forever.toml"
expect 2 "^vq-sim: $work/forever.toml:1:7: 'end' in the scenario must be above 0 s and at most 1e\\+07 s, not 1e\\+30\$" \
    "$vq_sim" run "$work/forever.toml"

# --speed: a factor a person can follow, said in one short line.
for speed in nan 1e-300 0 -2 inf; do
    expect 2 "^vq-sim: --speed: must be a number from 0.01 to 1000, not '$speed' \\(see --help\\)\$" \
        "$vq_sim" run "$ride" --realtime --speed "$speed"
done

# Outputs that would write over each other, the scenario or the library.
expect 2 "^vq-sim: --report $work/same.csv would write over the file of --trace \\($work/same.csv\\)\$" \
    "$vq_sim" run "$ride" --trace "$work/same.csv" --report "$work/same.csv"
expect 2 "^vq-sim: --vcd $work/\\.\\./.*/ride.csv would write over the file of --trace \\($work/ride.csv\\)\$" \
    "$vq_sim" run "$ride" --trace "$work/ride.csv" --vcd "$work/../$(basename "$work")/ride.csv"
expect 2 "^vq-sim: --report $ride would write over the scenario" "$vq_sim" run "$ride" --report "$ride"

# drive needs keys and a screen: without a terminal it says so at once.
expect 2 "^vq-sim: drive needs a terminal" timeout 10 "$vq_sim" drive </dev/null

# GPX files: a mistake is told at its place in the GPX file, behind the scenario's key.
printf '<gpx>\n  <trk><trkseg>\n    <trkpt lat="38.88" lon="-77.02"></trkpt>\n  </trkseg></trk>\n</gpx>\n' >"$work/untimed.gpx"
printf '<gpx>\n  <rte>\n    <rtept lat="38.88" lon="east"/>\n' >"$work/broken.gpx"
printf 'end = 10\n[position]\nfixes_gpx = "untimed.gpx"\n' >"$work/untimed.toml"
printf 'end = 10\n[position]\nroute_gpx = "broken.gpx"\n' >"$work/broken-gpx.toml"
expect 2 "^vq-sim: $work/untimed.toml:3:13: $work/untimed.gpx:3:6: each <trkpt> of the fixes needs a <time>\$" \
    "$vq_sim" run "$work/untimed.toml"
expect 2 "^vq-sim: $work/broken-gpx.toml:3:13: $work/broken.gpx:[0-9]+:[0-9]+: " "$vq_sim" run "$work/broken-gpx.toml"

# sweep: every run checked, the failed ones listed with their settings, the same seed the same runs.
"$vq_sim" sweep "$scenarios/too-fast-lock.toml" --grid throttle=0.5:1:0.25 >"$work/out" 2>&1
status=$?
if [ $status -ne 1 ] || ! grep -q '^Too fast to lock: 3 runs, 1 passed, 2 failed$' "$work/out" ||
    ! grep -Eq '^ +1  throttle=0.5 +between 29 s and 33 s the speed stays at least 9.9: at 29.016 s the speed was 5.0' "$work/out" ||
    grep -q 'throttle=1 ' "$work/out"; then
    echo "FAIL: a grid sweep gave status $status and:"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
fi
sweep_random=("$vq_sim" sweep "$scenarios/too-fast-lock.toml" --random 6 --range throttle=0.9:1 --range fault_time=0:40)
"${sweep_random[@]}" --seed 11 >"$work/first" 2>&1
"${sweep_random[@]}" --seed 11 >"$work/second" 2>&1
"${sweep_random[@]}" --seed 12 >"$work/third" 2>&1
if ! cmp -s "$work/first" "$work/second" || cmp -s "$work/first" "$work/third" ||
    ! grep -q '6 runs, .* (random, seed 11)$' "$work/first"; then
    echo "FAIL: random sweeps are not reproducible from their seed:"
    sed 's/^/    /' "$work/first" "$work/third"
    failures=$((failures + 1))
fi
expect 2 "^vq-sim: 'heading=0:90:-1' must be FROM:TO:STEP with FROM <= TO and a step above 0\$" \
    "$vq_sim" sweep "$scenarios/too-fast-lock.toml" --grid heading=0:90:-1
expect 2 "^vq-sim: heading sets where a free-rolling ride goes, and this scenario follows a route or fixes\$" \
    "$vq_sim" sweep "$scenarios/demo-ride.toml" --grid heading=0,90
expect 2 "^vq-sim: 'speed=1' must be NAME=VALUES with NAME one of throttle, heading, latitude, longitude, fault_time\$" \
    "$vq_sim" sweep "$scenarios/too-fast-lock.toml" --grid speed=1

# A scenario without expectations says that it checked nothing.
printf 'end = 5\n' >"$work/unchecked.toml"
"$vq_sim" run --log quiet "$work/unchecked.toml" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ] || [ "$(tail -n 1 "$work/out")" != "no expectations: the scenario checks nothing" ]; then
    echo "FAIL: a scenario without expectations gave status $status and last line '$(tail -n 1 "$work/out")'"
    failures=$((failures + 1))
fi

# Ctrl-C: the windows still open are undecided, not passed.
printf 'end = 600\n[[expect]]\nbetween = [4, 5]\nlock = "locked"\n[[expect]]\nspeed_at_most = 10\n' >"$work/long.toml"
"$vq_sim" run --realtime --speed 10 --log quiet "$work/long.toml" >"$work/out" 2>"$work/err" &
rider=$!
sleep 1.5
kill -INT $rider
wait $rider
status=$?
if [ $status -ne 130 ] || ! grep -q '^1 passed, 0 failed, 1 undecided$' "$work/out" ||
    ! grep -q 'UNDECIDED  the speed stays at most 10.0: the ride was stopped at' "$work/out"; then
    echo "FAIL: Ctrl-C gave status $status and:"
    sed 's/^/    /' "$work/out" "$work/err"
    failures=$((failures + 1))
fi

# A failed expectation: status 1, and the count alone on the last line.
printf 'end = 5\n[[expect]]\nlock = "unlocked"\n' >"$work/fails.toml"
"$vq_sim" run --log quiet "$work/fails.toml" >"$work/out" 2>&1
status=$?
if [ $status -ne 1 ] || [ "$(tail -n 1 "$work/out")" != "0 passed, 1 failed" ]; then
    echo "FAIL: a failed expectation gave status $status and last line '$(tail -n 1 "$work/out")'"
    failures=$((failures + 1))
fi

# The same scenario twice gives the same ride, byte for byte.
"$vq_sim" run --log all "$scenarios/demo-ride.toml" >"$work/first" 2>&1
"$vq_sim" run --log all "$scenarios/demo-ride.toml" >"$work/second" 2>&1
if ! cmp -s "$work/first" "$work/second"; then
    echo "FAIL: two rides of demo-ride.toml differ"
    failures=$((failures + 1))
fi

"$vq_sim" --help >"$work/out" 2>&1 || { echo "FAIL: --help exits non-zero"; failures=$((failures + 1)); }
grep -q 'Exit status' "$work/out" || { echo "FAIL: --help does not list the exit status"; failures=$((failures + 1)); }

[ $failures -eq 0 ] && echo "command line: all checks passed"
exit $((failures > 0))
