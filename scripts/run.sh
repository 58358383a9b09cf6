#!/usr/bin/env bash
# The main command: builds the plug-in bundle and the project's OFX host, renders an image through the
# plug-in with its default parameters and prints where the result is.
#
#   scripts/run.sh [input image]
#
# Without an argument a generated sample frame is rendered. Input images are PNG, TIFF or EXR; the
# result is a 16-bit PNG in build/run/.
set -euo pipefail

# The image path is taken relative to where the command was started.
input=""
if [ $# -gt 1 ]; then
  echo "usage: scripts/run.sh [input image]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  input=$(realpath -m -- "$1")
  if [ ! -f "$input" ]; then
    echo "scripts/run.sh: no such image: $1" >&2
    exit 2
  fi
fi
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target korvesta_grain_bundle korvesta-ofx-host korvesta-grain-sample

bundle="$root/build/bundles/KorvestaTessavoriaGrainOpenCL_x86_64_v7.ofx.bundle"
out_dir="$root/build/run"
mkdir -p -- "$out_dir"
if [ -z "$input" ]; then
  input="$out_dir/sample.exr"
  "$root/build/tools/grain-sample/korvesta-grain-sample" "$input"
  name=sample
else
  name=$(basename -- "$input")
  name=${name%.*}
fi
output="$out_dir/$name-grain.png"

# The first render compiles the OpenCL program (the binary cache makes later runs start quickly).
"$root/build/tools/ofx-host/korvesta-ofx-host" "$bundle" --input "$input" --output "$output" --timing
echo "Rendered $input through $(basename -- "$bundle")"
echo "Output: $output"
