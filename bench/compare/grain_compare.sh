#!/usr/bin/env bash
# Renders the same generated 1080p and 4K frames through the plug-in in the project's own host and,
# when darktable-cli is installed, through darktable's grain module, on the same pinned cores with
# the runs interleaved, and prints the milliseconds per frame of both and their ratio. Then the same
# for the bloom: the time the plug-in's bloom alone adds to a frame with every tool off (the
# every-tool bundle) against darktable's bloom module at its defaults (size 20, threshold 90,
# strength 25). A benchmark, not a test: nothing fails on a time.
#
#   bench/compare/grain_compare.sh [build dir] [cores, default 0-7] [rounds, default 3]
#
# The plug-in's time is the median of its per-frame times after the first frame of each run (the
# first compiles or loads the OpenCL program and fills the kept film filter); its process time is
# the wall time of a whole host run of one frame (a warm program cache). darktable's time is its
# grain module's processing time (from -d perf) and its whole export pipeline's. The grain strength
# is darktable's default (25 on its 0 .. 100 scale, lightness grain), the plug-in's grain its default.
set -euo pipefail

build=${1:-build}
cores=${2:-0-7}
rounds=${3:-3}
frames=5
root=$(cd "$(dirname "$0")/../.." && pwd)
case "$build" in /*) ;; *) build="$root/$build" ;; esac
host="$build/tools/ofx-host/korvesta-ofx-host"
sample="$build/tools/grain-sample/korvesta-grain-sample"
bundle="$build/bundles/KorvestaTessavoriaGrainOpenCL_x86_64_v7.ofx.bundle"
all_tools="$build/bundles/KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx.bundle"
for needed in "$host" "$sample" "$bundle" "$all_tools"; do
  if [ ! -e "$needed" ]; then
    echo "grain_compare: $needed is missing; build korvesta-ofx-host korvesta-grain-sample korvesta_grain_bundle" \
      "korvesta_grain_all_tools_bundle" >&2
    exit 2
  fi
done
cpu_count=$(taskset -c "$cores" nproc)
export POCL_MAX_PTHREAD_COUNT=$cpu_count OMP_NUM_THREADS=$cpu_count

work=$(mktemp -d "${TMPDIR:-/tmp}/grain-compare.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

darktable=$(command -v darktable-cli || true)
# One history entry: the grain module (version 2) with channel lightness, coarseness 1600 (scale
# 1600 / 213.2), strength 25, midtones bias 100.
write_sidecar() {
  write_history "$1" grain 2 020000006d26f0400000c8410000c842
}
# The bloom module (version 1) at its defaults: size 20, threshold 90, strength 25 (three floats).
write_bloom_sidecar() {
  write_history "$1" bloom 1 0000a0410000b4420000c841
}
# An XMP sidecar whose history is one module: operation, version, parameters in hex.
write_history() {
  cat > "$1" <<XMP
<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 4.4.0-Exiv2">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:darktable="http://darktable.sf.net/"
    darktable:xmp_version="4"
    darktable:history_end="1">
   <darktable:history>
    <rdf:Seq>
     <rdf:li
      darktable:num="0"
      darktable:operation="$2"
      darktable:enabled="1"
      darktable:modversion="$3"
      darktable:params="$4"
      darktable:multi_name=""
      darktable:multi_priority="0"/>
    </rdf:Seq>
   </darktable:history>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
XMP
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan" } else if (NR % 2) { print v[(NR + 1) / 2] } else { print (v[NR / 2] + v[NR / 2 + 1]) / 2 } }'; }

# Milliseconds per frame (median of the frames after the first) and peak MiB of one host run.
ours() {
  local input=$1 log=$work/ours.log
  taskset -c "$cores" "$host" "$bundle" --input "$input" --output "$work/ours.exr" --frames "$frames" --timing > "$log"
  awk '/^frame [0-9]+:/ && $2 != "0:" { print $3 }' "$log" | median
}
ours_process() {
  local input=$1 start end
  start=$(date +%s.%N)
  taskset -c "$cores" "$host" "$bundle" --input "$input" --output "$work/ours1.exr" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}
# Milliseconds per frame of the every-tool bundle with every tool off and the given --set arguments.
tools_off=()
for s in inputEnabled profileEnabled developerEnabled filmCompressionGroupEnabled expandEnabled \
  printCorrectionEnabled colorHeadEnabled grainEnabled halationEnabled bloomCorrectionEnabled filmDamageEnabled \
  filmBreathEnabled gateWeaveEnabled overscanEnabled vignetteEnabled falseColorEnabled clippingColorsEnabled \
  blurEnabled cc_Enabled; do
  tools_off+=(--set "$s=false")
done
ours_tools() {
  local input=$1 log=$work/tools.log
  shift
  taskset -c "$cores" "$host" "$all_tools" --input "$input" --output "$work/tools.exr" --frames "$frames" --timing \
    "${tools_off[@]}" "$@" > "$log"
  awk '/^frame [0-9]+:/ && $2 != "0:" { print $3 }' "$log" | median
}
# "module-ms pipeline-ms" of one darktable export; the module's name is the second argument
# (default grain), its sidecar the input's name + ".xmp" or the third argument.
theirs() {
  local input=$1 module=${2:-grain} sidecar=${3:-$1.xmp} log=$work/theirs.log
  rm -f "$work/theirs.tif"
  taskset -c "$cores" "$darktable" "$input" "$sidecar" "$work/theirs.tif" --core --library :memory: \
    --configdir "$work/dtconf" -d perf > "$log" 2>&1 || true
  local grain pipe
  grain=$(awk '/processed `'"$module"''"'"'/ { for (i = 1; i <= NF; i++) if ($i == "took") { print $(i + 1) * 1000; exit } }' "$log")
  pipe=$(awk '/pixel pipeline processing took/ { for (i = 1; i <= NF; i++) if ($i == "took") { print $(i + 1) * 1000; exit } }' "$log")
  echo "${grain:-nan} ${pipe:-nan}"
}

printf 'cores %s (%s threads), %s rounds, %s frames per host run\n' "$cores" "$cpu_count" "$rounds" "$frames"
for size in "1920 1080" "3840 2160"; do
  set -- $size
  name="${1}x${2}"
  "$sample" "$work/$name.exr" "$1" "$2"
  "$sample" "$work/$name.tif" "$1" "$2"
  write_sidecar "$work/$name.tif.xmp"
  # Warm up both: the program cache, the page cache, darktable's configuration.
  ours "$work/$name.exr" > /dev/null
  [ -n "$darktable" ] && theirs "$work/$name.tif" > /dev/null
  : > "$work/o" ; : > "$work/p" ; : > "$work/g" ; : > "$work/t"
  for ((r = 0; r < rounds; r++)); do
    ours "$work/$name.exr" >> "$work/o"
    if [ -n "$darktable" ]; then
      read -r g t < <(theirs "$work/$name.tif")
      echo "$g" >> "$work/g"
      echo "$t" >> "$work/t"
    fi
    ours_process "$work/$name.exr" >> "$work/p"
  done
  o=$(median < "$work/o")
  p=$(median < "$work/p")
  printf '%-10s plug-in %8.1f ms/frame  (new host process, one frame: %.0f ms)\n' "$name" "$o" "$p"
  if [ -n "$darktable" ]; then
    g=$(median < "$work/g")
    t=$(median < "$work/t")
    printf '%-10s darktable grain module %8.1f ms  (export pipeline %.1f ms)\n' "$name" "$g" "$t"
    awk -v o="$o" -v g="$g" -v n="$name" 'BEGIN { if (g > 0) printf "%-10s ratio plug-in / darktable grain: %.2f\n", n, o / g }'
  else
    echo "$name darktable-cli not installed: no comparison"
  fi
done

# The bloom: what it adds to the all-off frame, against darktable's bloom module.
for size in "1920 1080" "3840 2160"; do
  set -- $size
  name="${1}x${2}"
  write_bloom_sidecar "$work/$name.bloom.xmp"
  ours_tools "$work/$name.exr" > /dev/null
  [ -n "$darktable" ] && theirs "$work/$name.tif" bloom "$work/$name.bloom.xmp" > /dev/null
  : > "$work/bo" ; : > "$work/bb" ; : > "$work/bg"
  for ((r = 0; r < rounds; r++)); do
    ours_tools "$work/$name.exr" >> "$work/bo"
    ours_tools "$work/$name.exr" --set bloomCorrectionEnabled=true >> "$work/bb"
    if [ -n "$darktable" ]; then
      read -r g _ < <(theirs "$work/$name.tif" bloom "$work/$name.bloom.xmp")
      echo "$g" >> "$work/bg"
    fi
  done
  off=$(median < "$work/bo")
  with=$(median < "$work/bb")
  added=$(awk -v a="$with" -v b="$off" 'BEGIN { print a - b }')
  printf '%-10s plug-in bloom alone %8.1f ms/frame, every tool off %8.1f: bloom adds %8.1f ms\n' "$name" "$with" "$off" \
    "$added"
  if [ -n "$darktable" ]; then
    g=$(median < "$work/bg")
    printf '%-10s darktable bloom module %8.1f ms\n' "$name" "$g"
    awk -v o="$added" -v g="$g" -v n="$name" 'BEGIN { if (g > 0) printf "%-10s ratio plug-in bloom / darktable bloom: %.2f\n", n, o / g }'
  else
    echo "$name darktable-cli not installed: no bloom comparison"
  fi
done
