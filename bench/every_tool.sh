# Every tool's switch and the settings under which it acts on a frame, as in the host suite
# (tests/host/FullMaskBundle_test.cpp), sourced by the benchmarks that render through the host.
# Sets: switches, tools ("name|NAME=VALUE ..."), settings_args, off_args (every tool off) and
# all_args (every tool on), and defines every_tool_setup.

# every_tool_setup <script name> <build dir> <cores>: sets root, build (made absolute), host, sample
# and bundle (the every-tool bundle), stops when one of them is not built, and pins the OpenCL
# runtime's threads to the number of cores given.
every_tool_setup() {
  local name=$1 cores=$3
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=$2
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  host="$build/tools/ofx-host/korvesta-ofx-host"
  sample="$build/tools/grain-sample/korvesta-grain-sample"
  bundle="$build/bundles/KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx.bundle"
  local needed
  for needed in "$host" "$sample" "$bundle"; do
    if [ ! -e "$needed" ]; then
      echo "$name: $needed is missing; build korvesta-ofx-host korvesta-grain-sample korvesta_grain_all_tools_bundle" >&2
      exit 2
    fi
  done
  cpu_count=$(taskset -c "$cores" nproc)
  export POCL_MAX_PTHREAD_COUNT=$cpu_count OMP_NUM_THREADS=$cpu_count
}

switches=(inputEnabled profileEnabled developerEnabled filmCompressionGroupEnabled expandEnabled
  printCorrectionEnabled colorHeadEnabled grainEnabled halationEnabled bloomCorrectionEnabled filmDamageEnabled
  filmBreathEnabled gateWeaveEnabled overscanEnabled vignetteEnabled falseColorEnabled clippingColorsEnabled
  blurEnabled cc_Enabled)

# name|settings (space-separated NAME=VALUE), as the host suite sets each tool alone.
tools=(
  "defringe|inputEnabled=true"
  "film_profile|profileEnabled=true"
  "developer|developerEnabled=true developerContrastGain=40 developerColorBoost=30"
  "film_compression|filmCompressionGroupEnabled=true"
  "expand|expandEnabled=true blackPoint=10 whitePoint=90"
  "print|printCorrectionEnabled=true printCorrectionContrast=20 printCorrectionSaturation=70"
  "color_head|colorHeadEnabled=true slideColorHeadYellow=20 slideColorHeadCyan=-15"
  "grain|grainEnabled=true"
  "halation|halationEnabled=true"
  "bloom|bloomCorrectionEnabled=true"
  "film_damage|filmDamageEnabled=true filmDamageGlobalPresetSelector=Custom filmDamageAmountJitter=false filmDamageGroupDust_amount=64 filmDamageGroupDust_scale=100 filmDamageGroupHairs_amount=24 filmDamageGroupHairs_scale=100 filmDamageGroupScratches_amount=6"
  "film_breath|filmBreathEnabled=true filmBreathProfileSelector=Old Print Flicker"
  "gate_weave|gateWeaveEnabled=true"
  "overscan|overscanEnabled=true"
  "vignette|vignetteEnabled=true"
  "false_colors|falseColorEnabled=true"
  "clipping_colors|clippingColorsEnabled=true"
  "blur|blurEnabled=true blurRRadius=30"
  "color_checker|cc_Enabled=true cc_Selector=CC24 Passport"
)

# The --set arguments of a settings string (a value may hold spaces: "Old Print Flicker").
settings_args() {
  local settings=$1 item
  local -a out=()
  # Split on spaces that begin a new NAME=VALUE.
  while IFS= read -r item; do
    [ -n "$item" ] && out+=(--set "$item")
  done < <(printf '%s\n' "$settings" | sed -E 's/ ([A-Za-z_]+=)/\n\1/g')
  printf '%s\0' "${out[@]}"
}

off_args=()
for s in "${switches[@]}"; do off_args+=(--set "$s=false"); done
all_args=()
for entry in "${tools[@]}"; do
  name=${entry%%|*}
  # The two monitors exclude each other; the clipping monitor stands for both, as in the host suite.
  [ "$name" = false_colors ] && continue
  while IFS= read -r -d '' a; do all_args+=("$a"); done < <(settings_args "${entry#*|}")
done
