#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang 16, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own tree (build-fuzz, only the libraries and the plug-in
# bundles the targets need) and runs them.
#
#   scripts/fuzz.sh                     build, then run every target for KORVESTA_FUZZ_SECONDS (20) each,
#                                       KORVESTA_FUZZ_PARALLEL (4) targets at a time
#   scripts/fuzz.sh run TARGET [ARGS]   build, then run one target; ARGS go to libFuzzer
#                                       (e.g. -max_total_time=3600 for an hour, -jobs=4 -workers=4)
#   scripts/fuzz.sh replay [TARGET]     build, then run each file of tests/fuzz/known/<target>/ once
#                                       and tell which of them still fail
#   scripts/fuzz.sh list                the target names
#
# A run stops at its first finding and the script fails, naming the file that reproduces it
# (build-fuzz/fuzz-findings/<target>/). With KORVESTA_FUZZ_TOLERATE=1 a target keeps fuzzing past
# crashes, timeouts and memory blow-ups until its time is up (libFuzzer's fork mode); every finding
# is listed and the script succeeds, so the step can run while known faults are still open.
#
# Corpora grow in build-fuzz/fuzz-corpus/<target>/, seeded from tests/fuzz/corpus/<target>/
# (tests/fuzz/dict/<target>.dict, presets.dict for both preset targets, is a target's libFuzzer
# dictionary). The
# OpenCL binary cache and the plug-in's per-user container live in build-fuzz/fuzz-user/, so only the
# first run of a tree compiles the kernel program. The targets that write and sync many small files
# (databases, LUT caches) keep their scratch folder in memory (/dev/shm) when there is room.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

targets=(preset_index preset_check image_decode lut_payload binary_cache preferences lut_xmp profile_info profile_db
  artwork host_image host_cli host_run)
command=${1:-all}
[ $# -gt 0 ] && shift

if [ "$command" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

bash scripts/install-deps.sh

tree=build-fuzz
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DKORVESTA_BUILD_FUZZ=ON -DKORVESTA_SANITIZE=ON -DKORVESTA_WERROR=OFF \
  -DKORVESTA_BUILD_TESTS=OFF -DKORVESTA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# Only the targets this script runs (the seed writer, korvesta_fuzz_seeds, is built when asked for).
cmake --build "$tree" -j "${KORVESTA_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:silence_unsigned_overflow=1"
if [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi
export KORVESTA_FUZZ_USER_LOCAL="$root/$tree/fuzz-user"
export OPENCV_IO_ENABLE_OPENEXR=1

# Per-target libFuzzer settings: the GPU targets allow their first input the kernel program's build.
target_args() {
  case "$1" in
    lut_payload | artwork | host_cli | host_run) echo "-timeout=600 -rss_limit_mb=4096" ;;
    *) echo "-timeout=30 -rss_limit_mb=2048" ;;
  esac
}

# The temp folder of a target: memory for the ones that sync files often, when it has a GiB free.
target_tmpdir() {
  case "$1" in
    profile_db | lut_xmp)
      if [ -d /dev/shm ] && [ -w /dev/shm ] &&
        [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((1 << 20)) ]; then
        echo /dev/shm
        return
      fi
      ;;
  esac
  echo "${TMPDIR:-/tmp}"
}

# The working corpus: the seeds of the tree plus everything earlier runs kept.
prepare_corpus() {
  local target=$1 corpus="$tree/fuzz-corpus/$1"
  mkdir -p "$corpus" "$tree/fuzz-findings/$target" "$tree/fuzz-logs"
  if [ -d "tests/fuzz/corpus/$target" ]; then
    cp -n "tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "$corpus"
}

# run_target TARGET [libFuzzer args...]: 0 without a finding (or when findings are tolerated).
run_target() {
  local target=$1
  shift
  local exe="$tree/tests/fuzz/fuzz_$target"
  local corpus findings="$tree/fuzz-findings/$target" log="$tree/fuzz-logs/$target.log"
  corpus=$(prepare_corpus "$target")
  local mode=()
  local dict="tests/fuzz/dict/${target/#preset_*/presets}.dict"
  if [ -f "$dict" ]; then
    mode+=(-dict="$dict")
  fi
  if [ "${KORVESTA_FUZZ_TOLERATE:-0}" = 1 ]; then
    mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  echo "fuzz: $target $*"
  local status=0 marker="$tree/fuzz-logs/$target.start"
  touch "$marker"
  # shellcheck disable=SC2046
  TMPDIR=$(target_tmpdir "$target") "$exe" $(target_args "$target") -print_final_stats=1 \
    -artifact_prefix="$findings/" "${mode[@]}" "$@" "$corpus" >"$log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  if [ -z "$runs" ]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
  fi
  local found
  found=$(find "$findings" -type f -newer "$marker" | sort)
  echo "fuzz: $target: ${runs:-0} executions, corpus $(find "$corpus" -type f | wc -l) files, log $log"
  if [ -n "$found" ]; then
    echo "fuzz: $target findings: $(wc -l <<<"$found") inputs, for example:"
    head -5 <<<"$found" | sed 's/^/  /'
    grep -E "^SUMMARY|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error" "$log" |
      sort | uniq -c | sort -rn | head -12 | sed 's/^/    /'
  fi
  if [ "${KORVESTA_FUZZ_TOLERATE:-0}" = 1 ]; then
    return 0
  fi
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    tail -60 "$log"
    echo "fuzz: $target failed (status $status); reproduce with: $exe <file>" >&2
    return 1
  fi
  return 0
}

# replay_known TARGET: each known fixture once; answers how many still fail.
replay_known() {
  local target=$1
  local exe="$tree/tests/fuzz/fuzz_$target" failing=0 file log ms
  [ -d "tests/fuzz/known/$target" ] || return 0
  for file in "tests/fuzz/known/$target"/*; do
    [ -f "$file" ] || continue
    log="$tree/fuzz-logs/replay-$target-$(basename "$file").log"
    # shellcheck disable=SC2046
    if "$exe" $(target_args "$target") -runs=1 "$file" >"$log" 2>&1; then
      # libFuzzer's timer interrupts a blocked open or read (EINTR), so a reader stuck on a named
      # pipe returns after a while instead of being reported; such a slow input counts as a hang.
      ms=$(grep -oE 'Executed .* in [0-9]+ ms' "$log" | grep -oE '[0-9]+ ms$' | grep -oE '[0-9]+' || echo 0)
      if [ "${ms:-0}" -ge 10000 ]; then
        echo "replay: $target $(basename "$file"): STILL HANGS (returned after $ms ms; log $log)"
        failing=$((failing + 1))
      else
        echo "replay: $target $(basename "$file"): handled"
      fi
    else
      echo "replay: $target $(basename "$file"): STILL FAILS (log $log)"
      failing=$((failing + 1))
    fi
  done
  return "$failing"
}

case "$command" in
  all)
    seconds=${KORVESTA_FUZZ_SECONDS:-20}
    parallel=${KORVESTA_FUZZ_PARALLEL:-4}
    mkdir -p "$tree/fuzz-logs"
    # Each target keeps its own time; up to `parallel` of them run at once, and their reports are
    # printed in target order once all have finished.
    running=0
    for target in "${targets[@]}"; do
      if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
      fi
      rm -f "$tree/fuzz-logs/$target.status"
      (
        status=0
        run_target "$target" -max_total_time="$seconds" || status=1
        echo "$status" >"$tree/fuzz-logs/$target.status"
      ) >"$tree/fuzz-logs/$target.report" 2>&1 &
      running=$((running + 1))
    done
    wait || true
    failed=()
    for target in "${targets[@]}"; do
      cat "$tree/fuzz-logs/$target.report"
      [ "$(cat "$tree/fuzz-logs/$target.status" 2>/dev/null)" = 0 ] || failed+=("$target")
    done
    if [ ${#failed[@]} -ne 0 ]; then
      echo "fuzz: findings in: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  run)
    target=${1:?usage: scripts/fuzz.sh run TARGET [libFuzzer args...]}
    shift
    run_target "$target" "$@"
    ;;
  replay)
    mkdir -p "$tree/fuzz-logs"
    # The known inputs include named pipes that nobody writes to.
    export KORVESTA_FUZZ_BLOCKING_PIPES=1
    total=0
    for target in ${1:-${targets[@]}}; do
      replay_known "$target" || total=$((total + $?))
    done
    echo "replay: $total known fixtures still fail"
    [ "$total" -eq 0 ]
    ;;
  *)
    echo "usage: scripts/fuzz.sh [all | run TARGET [libFuzzer args...] | replay [TARGET] | list]" >&2
    exit 2
    ;;
esac
