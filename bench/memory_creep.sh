#!/usr/bin/env bash
# Resident memory over a long sequence: one host process renders frames 0..N-1 at 1280 x 720 with
# every tool of the every-tool bundle on, and the process's resident memory is printed after frames
# 50, 250 and 500 (and the change from frame 50). A host renders thousands of frames in one process:
# after the first frames have filled the kept caches, resident memory should stay flat. A benchmark,
# not a test: it prints, nothing fails.
#
#   bench/memory_creep.sh [build dir] [cores, default 0-7] [frames, default 500]
set -euo pipefail

build=${1:-build}
cores=${2:-0-7}
frames=${3:-500}
source "$(dirname "$0")/every_tool.sh"
every_tool_setup memory_creep "$build" "$cores"

work=$(mktemp -d "${TMPDIR:-/tmp}/memory-creep.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

"$sample" "$work/in.exr" 1280 720
taskset -c "$cores" "$host" "$bundle" --input "$work/in.exr" --output "$work/out.exr" --frames "$frames" \
  --resident "${all_args[@]}" > "$work/run.log"

printf 'every tool on, 1280x720, %s frames in one host process on cores %s\n' "$frames" "$cores"
printf '%8s %14s %12s\n' frame "resident MiB" "from 50"
# Frame K is the K-th rendered frame (time K-1).
awk -v last="$frames" '
  /^frame [0-9]+: resident/ { mib[substr($2, 1, length($2) - 1) + 1] = $4 }
  END {
    n = split("50 250 500", marks, " ")
    for (i = 1; i <= n; ++i) {
      k = marks[i] + 0
      if (k > last || !(k in mib)) { continue }
      if (k == 50) { base = mib[k] }
      printf "%8d %14.1f %11.1f%%\n", k, mib[k], (base > 0 ? 100 * (mib[k] - base) / base : 0)
    }
  }' "$work/run.log"
