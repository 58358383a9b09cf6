#!/usr/bin/env bash
# Installs the dependencies, builds everything as a Release build with the
# default options (warnings are errors by default) and runs every test; then
# builds the tests again under AddressSanitizer and UndefinedBehaviorSanitizer in
# a second (Debug) tree and runs them there; then runs the concurrency test under
# ThreadSanitizer in a third tree (scripts/tsan.sh); last it runs every fuzz
# target for a bounded time in a fourth tree (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVESTA_WERROR=ON \
  -DKORVESTA_SANITIZE=ON -DKORVESTA_BUILD_BENCH=OFF
# Only what its tests run (korvesta_tests: the test executables with the bundles and programs they start).
cmake --build build-asan -j "$jobs" --target korvesta_tests
# The OpenCL runtime keeps compiler state for the life of the process; leaks
# are checked for the project's own code through the suppressions file.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# An instrumented program builder takes close to 1 GiB: with every suite side by side, each process on a
# cold cache starts at most two. An entry of the host suite runs up to four instrumented hosts side by
# side, at about 0.6 GiB each, and a plugin entry peaks at about 1 GiB: 2.5 GiB an entry, so a machine
# with less memory than that per core runs fewer of them at once (1.5 GiB let the kernel's OOM killer
# end a plugin entry on 23 GiB).
available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
asan_jobs=$jobs
if [ -n "$available_kib" ]; then
  by_memory=$(( available_kib / (2560 * 1024) ))
  [ "$by_memory" -lt 1 ] && by_memory=1
  [ "$by_memory" -lt "$asan_jobs" ] && asan_jobs=$by_memory
fi
KORVESTA_PROGRAM_BUILDERS=2 ctest --test-dir build-asan --output-on-failure -j "$asan_jobs"

# The concurrency test under ThreadSanitizer, in build-tsan (host, bundles and that test only).
env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS KORVESTA_PROGRAM_BUILDERS=2 bash scripts/tsan.sh

# Each libFuzzer target for KORVESTA_FUZZ_SECONDS (20) seconds, KORVESTA_FUZZ_PARALLEL (4) at a
# time, in build-fuzz.
bash scripts/fuzz.sh
