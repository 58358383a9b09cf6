#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# does nothing when every package is already installed, and refreshes the
# package lists only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev file fakeroot
  opencl-headers opencl-c-headers opencl-clhpp-headers ocl-icd-opencl-dev ocl-icd-libopencl1 pocl-opencl-icd clinfo
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libsqlite3-dev libsqlitecpp-dev
  libexiv2-dev
  libpng-dev zlib1g-dev
  nlohmann-json3-dev
  libcereal-dev rapidjson-dev
  libarmadillo-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  clang-16 libclang-rt-16-dev libfuzzer-16-dev llvm-16
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: run as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
