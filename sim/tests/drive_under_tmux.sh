#!/usr/bin/env bash
# vq-sim drive as a rider meets it, in a real terminal (tmux): the splash
# and dashboard appear, a press unlocks, full throttle moves the gauge, and
# q ends the controller cleanly with the summary. A recorded session, with
# the button held, a turn and a carry, replays as the same ride.
# Usage: drive_under_tmux.sh VQ_SIM
set -uo pipefail
vq_sim=$1
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
session=vqsim-drive-test-$$
work=$(mktemp -d)
# A server of the test's own, on a socket in its scratch folder: never the user's
# tmux, and never another test's that happens to run at the same time.
term() { tmux -S "$work/tmux.socket" "$@"; }
trap 'term kill-server 2>/dev/null; rm -rf "$work"' EXIT

# The summary goes to the terminal after the screen closes; the pane stays for reading it.
term new-session -d -s "$session" -x 100 -y 40 "'$vq_sim' drive --speed 4; echo exit status \$?; sleep 300"

# wait_for TEXT [GREP_FLAG]: until the screen shows TEXT, a fixed string or with -E a pattern (at
# most 60 s: a loaded machine may be slow to draw).
wait_for() {
    for _ in $(seq 600); do
        term capture-pane -t "$session" -p 2>/dev/null | grep -q "${2:--F}" -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the screen never showed '$1':"
    term capture-pane -t "$session" -p | sed 's/^/    /'
    exit 1
}
# The gauge has left 0.0: a poll may miss any one reading on a busy machine, so no exact value.
wait_moving() { wait_for '[|]Speed: ([1-9][0-9]?[.][0-9]|0[.][1-9]) ' -E; }

wait_for "|Speed: 0.0      |"
wait_for "[locked ON ]"
term send-keys -t "$session" ' '
wait_for "[unlocked ON]"
term send-keys -t "$session" f
wait_for "throttle [########################################]   100%"
wait_moving
term send-keys -t "$session" q
wait_for "exit status 0"
wait_for "lock changes 1"

# Recorded: unlock, full throttle, a turn, the button held a while, a carry into the no-drive zone.
term kill-session -t "$session"
term new-session -d -s "$session" -x 110 -y 44 "'$vq_sim' drive --speed 8 --record '$work/session.toml'; echo exit status \$?; sleep 300"
wait_for "|Speed: 0.0      |"
term send-keys -t "$session" ' '
wait_for "[unlocked ON]"
term send-keys -t "$session" f
wait_moving
term send-keys -t "$session" Right
wait_for "heading 285 deg"
term send-keys -t "$session" h
wait_for "h hold it (HELD)"
sleep 0.5
term send-keys -t "$session" h
term send-keys -t "$session" 2
wait_for "zone     no-drive"
term send-keys -t "$session" q
wait_for "exit status 0"
term capture-pane -t "$session" -p -J -S - | sed -n '/^  zone /,/^recorded the session/p' | sed '$d' >"$work/drive.txt"
"$vq_sim" run --log quiet "$work/session.toml" | sed -n '/^  zone /,/^no expectations/p' | sed '$d' >"$work/replay.txt"
if [ ! -s "$work/drive.txt" ] || ! diff -u "$work/drive.txt" "$work/replay.txt"; then
    echo "FAIL: the recorded session does not replay as the drive went"
    exit 1
fi
grep -q 'hold = ' "$work/session.toml" && grep -q 'turns = ' "$work/session.toml" && grep -q 'carries = ' "$work/session.toml" ||
    { echo "FAIL: the recording lacks the hold, the turn or the carry:"; cat "$work/session.toml"; exit 1; }
echo "drive: unlocked, rode and quit cleanly; a recorded session replays the same ride"
