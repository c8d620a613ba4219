#!/usr/bin/env bash
# Runs a command inside an X server of its own. Xvfb picks a free display number itself
# (-displayfd), so tests started side by side never race for one, and lock files left by an
# X server that was killed do not use numbers up.
set -u
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
stop() {
    kill -TERM "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP
for _ in $(seq 1 400); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
number="$(head -n 1 "$work/display")"
if [ -z "$number" ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
fi
export DISPLAY=":$number"
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT HUP
wait "$child"
