#!/usr/bin/env bash
# Builds the plug-in tree. Usage: scripts/run.sh [input-image]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESTA_WERROR=ON
cmake --build build -j "$(nproc)"
echo "Built the plug-in tree in $PWD/build"
