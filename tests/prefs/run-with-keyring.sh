#!/bin/sh
# Runs a program against a Secret Service of its own: a private D-Bus session bus with an
# unlocked GNOME Keyring whose files live in a throw-away home. Works without a display.
# Exits 77 (skipped) when the tools are missing.
set -eu

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-with-keyring: $tool not found (packages dbus, gnome-keyring); skipping" >&2
        exit 77
    fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" "$home/.local/share" "$home/.config"
chmod 700 "$home/run"

status=0
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    dbus-run-session -- sh -c '
        printf %s keyring-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        "$@"
    ' run-with-keyring "$@" || status=$?
exit "$status"
