#!/usr/bin/env bash
# Sets up the machine, builds, and starts Corvane VPS. Without a display the program runs under
# Xvfb, its first frame is saved as a screenshot, and it is then asked to quit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$here/build}"
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh"
program="$build/stage/bin/corvane-vps"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

shot="$build/screenshots/run-first-frame.png"
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
log="$(mktemp)"
echo "No display: starting Corvane VPS under Xvfb."
CORVANE_SCREENSHOT="$shot" "$here/tests/support/with-xvfb.sh" "$program" "$@" >"$log" 2>&1 &
runner=$!
for _ in $(seq 1 120); do
  grep -q "host: screenshot saved" "$log" && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.5
done
cat "$log"
if [ -f "$shot" ]; then
  echo "First frame saved to $shot"
else
  echo "The program did not draw a frame; see the output above." >&2
fi
# Quit through the program's own shutdown handshake.
pkill -TERM -x -P "$runner" corvane-vps 2>/dev/null || true
wait "$runner" 2>/dev/null || true
rm -f "$log"
[ -f "$shot" ]
