#!/usr/bin/env bash
# Builds the .deb into OUTPUT_DIR with the project's own command.
#   build-package.sh SOURCE_DIR OUTPUT_DIR
set -euo pipefail
source_dir="$1"
out="$2"
rm -rf "$out"
"$source_dir/scripts/package.sh" "$out" | tail -n 3
deb="$(ls "$out"/corvane-vps_*.deb)"
echo "built $deb ($(stat -c %s "$deb") bytes)"
