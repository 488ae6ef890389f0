#!/bin/bash
# A frame range rendered by a Slurm job array: each array task renders its
# own contiguous chunk of --frames with `velmora render --task I/N`, so the
# tasks together write every frame exactly once, whatever the array's size.
#
#   sbatch --array=1-8 scripts/farm/velmora-array.sbatch \
#       -f /shows/x/plate.####.exr -b /shows/x/sky.exr -o /shows/x/wrap.####.exr \
#       --frames 1001-1240 --preset /shows/x/look.json --skip-existing
#
# Everything after the script's name goes to `velmora render` as it is.
# VELMORA names the command when it is not `velmora` on the PATH. A task
# that is cancelled, pre-empted or fails leaves only finished frames; submit
# the array again with --skip-existing (or `scontrol requeue`) to finish it.
# The array must be one contiguous range (1-8, 0-7, 1-8%2), with or without
# a step; its size is the number of chunks.
#SBATCH --job-name=velmora
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
#SBATCH --output=velmora-%A_%a.log
set -euo pipefail

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    echo "velmora-array.sbatch: not a task of a job array (submit it with sbatch --array)" >&2
    exit 2
fi
# The task's place in the array, counting from 1, whatever the first index
# and the step.
step=${SLURM_ARRAY_TASK_STEP:-1}
task=$(( (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) / step + 1 ))

exec "${VELMORA:-velmora}" render --task "$task/$SLURM_ARRAY_TASK_COUNT" "$@"
