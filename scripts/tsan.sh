#!/usr/bin/env bash
# Builds the project's host, both bundles and the concurrency test under ThreadSanitizer in a tree of
# its own (build-tsan) and runs the concurrency test there: several instances rendering at once while
# an editing thread changes their parameters, with no report allowed. Suppressions (scripts/tsan.supp)
# cover the OpenCL runtime's own code only.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KORVESTA_TSAN_JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESTA_WERROR=ON \
  -DKORVESTA_SANITIZE_THREAD=ON -DKORVESTA_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target korvesta-ofx-host korvesta_grain_bundle \
  korvesta_grain_all_tools_bundle test_concurrency
ctest --test-dir build-tsan -L concurrency --output-on-failure -j "$jobs"
