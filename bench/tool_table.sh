#!/usr/bin/env bash
# Each tool of the every-tool bundle alone (every other tool switched off), every tool at once and
# every tool off, rendered through the project's own host at 1080p and 4K on the same pinned cores:
# milliseconds per frame, the time the tool adds to the all-off frame, and the host's peak resident
# memory. A benchmark, not a test: nothing fails on a time.
#
#   bench/tool_table.sh [build dir] [cores, default 0-7] [frames per run, default 4]
#
# The settings are those of the host suite's every-tool renders (tests/host/FullMaskBundle_test.cpp):
# each tool's switch and the settings under which it acts on a frame. A frame time is the median of
# a run's frames after the first (the first loads the OpenCL program and fills the kept caches).
set -euo pipefail

build=${1:-build}
cores=${2:-0-7}
frames=${3:-4}
source "$(dirname "$0")/every_tool.sh"
every_tool_setup tool_table "$build" "$cores"
if [ "$frames" -lt 2 ]; then
  echo "tool_table: at least 2 frames per run (the first is not counted)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tool-table.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan" } else if (NR % 2) { print v[(NR + 1) / 2] } else { print (v[NR / 2] + v[NR / 2 + 1]) / 2 } }'; }

# "ms MiB" of one host run with the given --set arguments.
run() {
  local input=$1 log=$work/run.log
  shift
  if ! taskset -c "$cores" "$host" "$bundle" --input "$input" --output "$work/out.exr" --frames "$frames" --timing \
    "$@" > "$log" 2> "$work/run.err"; then
    echo "nan nan"
    return
  fi
  local ms mib
  ms=$(awk '/^frame [0-9]+:/ && $2 != "0:" { print $3 }' "$log" | median)
  mib=$(awk '/^peak memory/ { print $3 }' "$log")
  echo "$ms ${mib:-nan}"
}

printf 'cores %s (%s threads), %s frames per run; ms per frame (median after the first), added = ms - all off\n' \
  "$cores" "$cpu_count" "$frames"
for size in "1920 1080" "3840 2160"; do
  set -- $size
  name="${1}x${2}"
  input="$work/$name.exr"
  "$sample" "$input" "$1" "$2"
  run "$input" "${off_args[@]}" > /dev/null  # warm: program cache, page cache
  read -r off_ms off_mib < <(run "$input" "${off_args[@]}")
  printf '\n%s\n%-18s %10s %10s %10s\n' "$name" tool ms added "peak MiB"
  printf '%-18s %10.1f %10s %10.1f\n' "all off" "$off_ms" "-" "$off_mib"
  for entry in "${tools[@]}"; do
    tool=${entry%%|*}
    args=("${off_args[@]}")
    while IFS= read -r -d '' a; do args+=("$a"); done < <(settings_args "${entry#*|}")
    read -r ms mib < <(run "$input" "${args[@]}")
    printf '%-18s %10.1f %10.1f %10.1f\n' "$tool" "$ms" "$(awk -v a="$ms" -v b="$off_ms" 'BEGIN { print a - b }')" "$mib"
  done
  read -r ms mib < <(run "$input" "${all_args[@]}")
  printf '%-18s %10.1f %10.1f %10.1f\n' "every tool" "$ms" "$(awk -v a="$ms" -v b="$off_ms" 'BEGIN { print a - b }')" "$mib"
done
