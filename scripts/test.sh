#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$here/build}"
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh"
cd "$build"
# A test that fails is run once more before it counts: a few window and engine tests share
# loopback ports and stand-in cores, and under load one may meet what another left behind.
ctest -j2 --output-on-failure --timeout 600 --repeat until-pass:2
