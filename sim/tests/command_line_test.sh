#!/usr/bin/env bash
# vq-sim's command line as a user meets it: each failure is one line on
# stderr and its documented exit status, never a crash; a ride is
# reproducible byte for byte.
# Usage: command_line_test.sh VQ_SIM NO_ENTRY_LIBRARY CRASHING_LIBRARY SCENARIO_DIR
set -uo pipefail
vq_sim=$1 no_entry=$2 crashing=$3 scenarios=$4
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
expect 3 '^vq-sim: cannot read controller library /nonexistent/libvq.so' "$vq_sim" run "$ride" --lib /nonexistent/libvq.so
expect 3 '^vq-sim: controller library .* has no vq_main$' "$vq_sim" run "$ride" --lib "$no_entry"
expect 4 '^vq-sim: the controller crashed' "$vq_sim" run "$ride" --lib "$crashing"
expect 2 '^vq-sim: .*/missing.toml: cannot read the scenario file$' "$vq_sim" run "$work/missing.toml"

printf 'end = 10\n[throttle]\ntimelime = [[0, 1]]\n' >"$work/typo.toml"
expect 2 "^vq-sim: $work/typo.toml:3:1: unknown key 'timelime' in \\[throttle\\]" "$vq_sim" run "$work/typo.toml"
expect 2 "typo.toml:3:1: unknown key" "$vq_sim" check "$work/typo.toml"
printf 'end = 10\n[[expect]\n' >"$work/broken.toml"
expect 2 '^vq-sim: .*broken.toml:2:' "$vq_sim" run "$work/broken.toml"
expect 2 'speed' "$vq_sim" run "$ride" --speed 2
expect 2 'scenario' "$vq_sim" run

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
