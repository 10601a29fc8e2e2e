#!/bin/bash
# One shard of a fleet run as one task of a Slurm job array. Each task rides
# the trips whose index % N is its task id and writes OUT_DIR/shard-ID;
# `vq-fleet merge OUT_DIR/shard-*` then gives the outputs of a one-process run.
#
# Usage: sbatch --array=0-$((N-1)) [--cpus-per-task=C] vq-fleet-array.sbatch OUT_DIR TRIPS... [-- RUN_OPTIONS...]
# The array must count from 0 without gaps. vq-fleet is taken from $VQ_FLEET,
# else from PATH. A task exits as vq-fleet run does (see vq-fleet --help).
#SBATCH --job-name=vq-fleet
#SBATCH --cpus-per-task=4
#SBATCH --output=vq-fleet-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=0-N vq-fleet-array.sbatch OUT_DIR TRIPS... [-- RUN_OPTIONS...]" >&2
    exit 2
fi
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ] ||
   [ "${SLURM_ARRAY_TASK_MAX:-0}" != $((SLURM_ARRAY_TASK_COUNT - 1)) ]; then
    echo "vq-fleet-array: submit with --array=0-\$((N-1)), the shards counted from 0 without gaps" >&2
    exit 2
fi

out_dir=$1
shift
trips=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    trips+=("$1")
    shift
done
[ $# -gt 0 ] && shift  # the --

exec "${VQ_FLEET:-vq-fleet}" run --quiet \
    --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
    --workers "${SLURM_CPUS_PER_TASK:-1}" \
    --out "$out_dir/shard-$SLURM_ARRAY_TASK_ID" \
    "$@" "${trips[@]}"
