#!/usr/bin/env bash
# Installs the build tree into a scratch DESTDIR as `cmake --install` does for a user, checks the
# installed files against installed_files.txt (the bundle and nothing else of the build tree), that
# the project host is installed only when asked for, and renders the sample frame through the
# installed bundle, found by name on OFX_PLUGIN_PATH as a host finds it.
#
#   install_test.sh <build dir> <bundle name> <korvesta-ofx-host> <korvesta-grain-sample>
set -euo pipefail
build=$1 bundle=$2 host=$3 sample=$4
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvesta-install.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# One line a file: its kind (d folder, x executable file, f other file) and its path below the root.
listing() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %P\n' | sort -k3 | while read -r type mode path; do
    kind=$type
    if [ "$type" = f ] && [ $((8#$mode & 8#111)) -ne 0 ]; then kind=x; fi
    echo "$kind $path"
  done)
}

DESTDIR="$scratch/dest" cmake --install "$build" > "$scratch/install.log"
[ -d "$scratch/dest/usr" ] || fail "the default prefix is not /usr: $(ls "$scratch/dest")"
[ "$(ls "$scratch/dest")" = usr ] || fail "installed outside the prefix: $(ls "$scratch/dest")"
sed "s/@BUNDLE@/$bundle/g" "$here/installed_files.txt" > "$scratch/expected.txt"
listing "$scratch/dest/usr" > "$scratch/actual.txt"
diff -u "$scratch/expected.txt" "$scratch/actual.txt" || fail "the installed tree differs from installed_files.txt"

# --prefix relocates the same tree; the host is a component of its own.
cmake --install "$build" --prefix "$scratch/stage" > /dev/null
listing "$scratch/stage" > "$scratch/staged.txt"
diff -u "$scratch/expected.txt" "$scratch/staged.txt" || fail "--prefix installs another tree"
cmake --install "$build" --prefix "$scratch/host" --component host > /dev/null
[ "$(listing "$scratch/host")" = "$(printf 'd bin\nx bin/korvesta-ofx-host')" ] ||
  fail "the host component installs: $(listing "$scratch/host")"

# A user's render through the installed bundle: a fresh per-user container, the bundle by name.
"$sample" "$scratch/sample.exr"
export KORVESTA_USER_LOCAL="$scratch/user"
unset KORVESTA_LOGFILE OFX_PLUGIN_LOGFILE
OFX_PLUGIN_PATH="$scratch/dest/usr/OFX/Plugins" "$host" "$bundle" --input "$scratch/sample.exr" \
  --output "$scratch/out.png" > "$scratch/render.log" 2>&1 || { cat "$scratch/render.log"; fail "the render failed"; }
[ -s "$scratch/out.png" ] || fail "no output image"
log=$(find "$scratch/user" -name KorvestaPluginLog.txt)
[ -n "$log" ] || fail "no plug-in log in the per-user container"
# The process's first lines say what a problem report needs: version, per-user folder, device.
first=$(grep -m 3 'INFO: .' "$log")
grep -q "Korvesta Tessavoria Grain 7.4.1" <<< "$first" || fail "the log does not start with the version: $first"
grep -qF "Per-user container: $scratch/user/" <<< "$first" || fail "the log does not start with the container: $first"
grep -q "OpenCL: rendering on" "$log" || fail "the log does not say which OpenCL device renders"
echo "install test: installed tree, host component and render through the installed bundle are right"
