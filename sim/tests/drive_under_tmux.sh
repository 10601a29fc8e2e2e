#!/usr/bin/env bash
# vq-sim drive as a rider meets it, in a real terminal (tmux): the splash
# and dashboard appear, a press unlocks, full throttle moves the gauge, and
# q ends the controller cleanly with the summary.
# Usage: drive_under_tmux.sh VQ_SIM
set -uo pipefail
vq_sim=$1
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
session=vqsim-drive-test-$$
trap 'tmux kill-session -t "$session" 2>/dev/null' EXIT

# The summary goes to the terminal after the screen closes; the pane stays for reading it.
tmux new-session -d -s "$session" -x 100 -y 40 "'$vq_sim' drive --speed 4; echo exit status \$?; sleep 60"

# wait_for TEXT: until the screen shows TEXT (at most 15 s).
wait_for() {
    for _ in $(seq 150); do
        tmux capture-pane -t "$session" -p 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the screen never showed '$1':"
    tmux capture-pane -t "$session" -p | sed 's/^/    /'
    exit 1
}

wait_for "|Speed: 0.0      |"
wait_for "[locked ON ]"
tmux send-keys -t "$session" ' '
wait_for "[unlocked ON]"
tmux send-keys -t "$session" f
wait_for "throttle [########################################]   100%"
wait_for "|Speed: 2."
tmux send-keys -t "$session" q
wait_for "exit status 0"
wait_for "lock changes 1"
echo "drive: unlocked, rode and quit cleanly"
