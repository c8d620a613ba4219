#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$here/build}"
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh"
cd "$build"
ctest -j2 --output-on-failure --timeout 600
