#!/usr/bin/env bash
# Builds the program as it ships (no tests, no test hooks) and packs it into a .deb.
#   scripts/package.sh [OUTPUT_DIR]
# The build tree is build-package/ (or $CORVANE_PACKAGE_BUILD_DIR); the .deb lands in
# OUTPUT_DIR (default: that tree's package/ folder) and its path is the last line printed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_PACKAGE_BUILD_DIR:-$here/build-package}"
out="${1:-$build/package}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR=1
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DCORVANE_BUILD_TESTS=OFF -DCORVANE_TEST_HOOKS=OFF \
  -DCORVANE_BUILD_BENCH=OFF "${launcher[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$build" -j2
mkdir -p "$out"
rm -f "$out"/corvane-vps_*.deb
# fakeroot: the files in the package belong to root whoever builds it.
(cd "$build" && fakeroot cpack -G DEB -B "$out" >/dev/null)
deb="$(ls "$out"/corvane-vps_*.deb)"
echo "$deb"
