#!/usr/bin/env bash
# Builds the link-compiler fuzzer with clang (ASan + UBSan) in build-fuzz/ and runs it for the
# given number of seconds on one core. The corpus starts from the golden links in
# tests/fixtures/links and grows in build-fuzz/fuzz-corpus; crashes land in
# build-fuzz/fuzz-artifacts.
#
#   fuzz/run.sh 600
set -euo pipefail

seconds="${1:?usage: fuzz/run.sh SECONDS}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_BUILD_FUZZ=ON >/dev/null
ninja -C "$build" -j2 corvane_links_fuzz

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
for link in "$root"/tests/fixtures/links/*.link; do
  # Seeds without the trailing line break, as the application sees links.
  printf '%s' "$(cat "$link")" >"$corpus/seed-$(basename "$link" .link)"
done

exec "$build/stage/bin/corvane_links_fuzz" "$corpus" \
  -dict="$root/fuzz/links.dict" \
  -max_total_time="$seconds" \
  -max_len=4096 \
  -timeout=10 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/"
