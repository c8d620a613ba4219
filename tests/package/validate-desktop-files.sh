#!/usr/bin/env bash
# The desktop entry and the AppStream metadata as the package installs them, checked by the
# freedesktop and AppStream validators, and tied to each other and to the link scheme.
#   validate-desktop-files.sh DEB_DIR
set -uo pipefail
deb="$(ls "$1"/corvane-vps_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "no package in $1"; exit 1; }
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/bootstrap.sh installs desktop-file-utils and appstream)"
        exit 77
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
desktop="$work/usr/share/applications/com.corvane.vps.desktop"
metainfo="$work/usr/share/metainfo/com.corvane.vps.metainfo.xml"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -f "$desktop" ] || fail "no desktop entry at /usr/share/applications/com.corvane.vps.desktop"
[ -f "$metainfo" ] || fail "no AppStream file at /usr/share/metainfo/com.corvane.vps.metainfo.xml"
[ "$failed" -eq 0 ] || exit 1

echo "desktop-file-validate:"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "appstreamcli validate:"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"

grep -qx 'MimeType=x-scheme-handler/corvane;' "$desktop" || fail "the entry does not claim corvane:// links"
grep -qE '^Exec=corvane-vps %u$' "$desktop" || fail "Exec does not pass the link (%u)"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$work/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"
grep -q '<launchable type="desktop-id">com.corvane.vps.desktop</launchable>' "$metainfo" \
    || fail "the AppStream file does not launch the desktop entry"
grep -q '<p xml:lang="ru">' "$metainfo" || fail "no Russian description"
grep -q '<screenshot' "$metainfo" || fail "no screenshots"
grep -q '<release version=' "$metainfo" || fail "no release"
version="$(dpkg-deb -f "$deb" Version)"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the release is not the package's version $version"

[ "$failed" -eq 0 ] && echo "desktop entry and AppStream file valid"
exit "$failed"
