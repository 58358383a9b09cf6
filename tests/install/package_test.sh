#!/usr/bin/env bash
# Builds the Debian package from the build tree's install rules into a scratch folder and checks its
# control fields (dpkg-deb -f) and its file list (dpkg-deb -c): the product bundle under
# ./usr/OFX/Plugins/ and nothing else. Nothing is installed into the machine.
#
#   package_test.sh <build dir> <bundle name>
set -euo pipefail
build=$1 bundle=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvesta-package.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log") ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(field Package)" = korvesta-tessavoria-grain-opencl ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), expected $version"
case "$version" in 7.4.1*) ;; *) fail "version $version is not the plug-in's 7.4.1" ;; esac
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
# A here-string, not a pipe: grep -q stops reading at its match, and under pipefail a writer still
# writing then fails the pipe (SIGPIPE).
description=$(field Description)
grep -q "film grain" <<< "$description" || fail "the description does not say what it does: $description"
depends=$(field Depends)
for needed in ocl-icd-libopencl1 libopencv-core libsqlite3-0 libstdc++6 libc6; do
  grep -q "$needed" <<< "$depends" || fail "Depends lacks $needed: $depends"
done

sed "s/@BUNDLE@/$bundle/g" "$here/installed_files.txt" | awk '{ print "./usr/" $2 }' > "$scratch/expected.txt"
printf './usr\n' >> "$scratch/expected.txt"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's:/$::' | sort > "$scratch/actual.txt"
sort -o "$scratch/expected.txt" "$scratch/expected.txt"
diff -u "$scratch/expected.txt" "$scratch/actual.txt" || fail "the package holds other files than the bundle"
echo "package test: $(basename "$deb"): control fields and file list are right"
