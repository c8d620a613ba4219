#!/usr/bin/env bash
# Builds a fuzzer with clang (ASan + UBSan) in build-fuzz/ and runs it for the given number of
# seconds on one core. TARGET is one of links (the default), catalog, subscription, record,
# remoteconfig. The corpus starts from the test fixtures and grows in
# build-fuzz/fuzz-corpus-TARGET; crashes land in build-fuzz/fuzz-artifacts-TARGET.
#
#   fuzz/run.sh 600
#   fuzz/run.sh 600 subscription
set -euo pipefail

seconds="${1:?usage: fuzz/run.sh SECONDS [links|catalog|subscription|record|remoteconfig]}"
target="${2:-links}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
fixtures="$root/tests/fixtures"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_BUILD_FUZZ=ON >/dev/null
ninja -C "$build" -j2 "corvane_${target}_fuzz"

corpus="$build/fuzz-corpus-$target"
artifacts="$build/fuzz-artifacts-$target"
mkdir -p "$corpus" "$artifacts"
seed() {
  # Seeds without the trailing line break, as the application sees them.
  for file in "$@"; do
    [ -f "$file" ] && printf '%s' "$(cat "$file")" >"$corpus/seed-$(basename "$(dirname "$file")")-$(basename "$file")"
  done
  return 0
}
dict=()
case "$target" in
  links | catalog)
    seed "$fixtures"/links/*.link
    dict=(-dict="$root/fuzz/links.dict")
    ;;
  subscription)
    seed "$fixtures"/subscriptions/*.json
    dict=(-dict="$root/fuzz/json.dict")
    ;;
  record)
    seed "$fixtures"/records/*.json
    dict=(-dict="$root/fuzz/json.dict")
    ;;
  remoteconfig)
    seed "$fixtures"/remoteconfig/*.json
    dict=(-dict="$root/fuzz/json.dict")
    ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
esac

exec "$build/stage/bin/corvane_${target}_fuzz" "$corpus" \
  "${dict[@]}" \
  -max_total_time="$seconds" \
  -max_len=8192 \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/"
