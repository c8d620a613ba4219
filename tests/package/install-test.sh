#!/usr/bin/env bash
# Installs the package for real with dpkg, into a root of the test's own (the machine's own
# system is never touched): the files land where they belong, the maintainer scripts run (twice,
# as an upgrade would), the program starts from the installed /usr/bin and draws its first frame,
# xdg-mime names the desktop entry for corvane:// links, and removal leaves nothing behind but
# what Debian allows (the dpkg database and the core's system user).
#   install-test.sh DEB_DIR WITH_XVFB SCREENSHOT_DIR RESOURCES_PROBE
set -uo pipefail
deb="$(ls "$1"/corvane-vps_*.deb 2>/dev/null | head -n 1)"
with_xvfb="$2"
shots="$3"
probe="$4"
[ -n "$deb" ] || { echo "no package in $1"; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: dpkg can give the files to root only when run as root"
    exit 77
fi
for tool in dpkg xdg-mime readelf python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing (scripts/bootstrap.sh installs it)"; exit 77; }
done

work="$(mktemp -d)"
root="$work/root"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The dpkg database of the new root knows what this machine has installed, so that the
# package's dependencies are checked for real. Only fully installed packages, and no trigger
# state: nothing of another package may run in the new root.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$root/etc"
touch "$root/var/lib/dpkg/available"
python3 - /var/lib/dpkg/status "$root/var/lib/dpkg" <<'PY'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
kept = []
for stanza in text.split("\n\n"):
    lines = stanza.strip("\n").split("\n")
    if "Status: install ok installed" not in lines:
        continue
    kept.append("\n".join(l for l in lines if not l.startswith(("Triggers-Pending:", "Triggers-Awaited:"))))
    # An empty file list each: their files are not in this root, and dpkg need not say so.
    fields = dict(l.split(": ", 1) for l in lines if ": " in l and not l.startswith(" "))
    name = fields.get("Package", "")
    if fields.get("Multi-Arch") == "same":
        name += ":" + fields.get("Architecture", "")
    if name:
        open(os.path.join(sys.argv[2], "info", name + ".list"), "w").close()
open(os.path.join(sys.argv[2], "status"), "w", encoding="utf-8").write("\n\n".join(kept) + "\n")
PY

# The scripts run outside the new root with DPKG_ROOT set (they must honour it).
dpkg_root() { dpkg --root="$root" --force-script-chrootless --log="$work/dpkg.log" "$@"; }

echo "== install"
if ! dpkg_root -i "$deb"; then
    echo "FAIL: dpkg could not install the package"
    exit 1
fi

echo "== files"
for path in \
    usr/bin/corvane-vps \
    usr/lib/corvane-vps/libcorvane_app.so \
    usr/lib/corvane-vps/libcorvane_tunnel_desktop.so \
    usr/lib/corvane-vps/corvane_tunnel_desktop/Resources/tun.template.json \
    usr/libexec/corvane-vps/corvane-vps-helper \
    usr/lib/systemd/system/corvane-vps-helper.service \
    usr/share/dbus-1/system-services/com.corvane.vps.Helper.service \
    usr/share/dbus-1/system.d/com.corvane.vps.Helper.conf \
    usr/share/polkit-1/actions/com.corvane.vps.policy \
    usr/lib/sysusers.d/corvane-vps.conf \
    usr/share/applications/com.corvane.vps.desktop \
    usr/share/metainfo/com.corvane.vps.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/com.corvane.vps.svg \
    usr/share/doc/corvane-vps/copyright \
    usr/share/doc/corvane-vps/changelog.gz \
    usr/share/man/man1/corvane-vps.1.gz; do
    [ -f "$root/$path" ] || fail "/$path is missing"
done
for size in 16 22 24 32 48 64 128 256 512; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/com.corvane.vps.png"
    if [ ! -f "$png" ]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$png")
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done
[ -x "$root/usr/bin/corvane-vps" ] || fail "the program is not executable"
[ -x "$root/usr/libexec/corvane-vps/corvane-vps-helper" ] || fail "the helper is not executable"
# The bus starts the helper by the path its activation file names, which must be the installed one.
grep -qx 'Exec=/usr/libexec/corvane-vps/corvane-vps-helper' "$root/usr/share/dbus-1/system-services/com.corvane.vps.Helper.service" \
    || fail "the bus activation file does not start the installed helper"
outside="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"
# Everything belongs to root, whoever built the package.
others="$(dpkg-deb -c "$deb" | awk '$2 != "root/root" {print $6}')"
[ -z "$others" ] || fail "not owned by root: $others"
runpath="$(readelf -d "$root/usr/bin/corvane-vps" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')"
[ "$runpath" = '$ORIGIN/../lib/corvane-vps' ] || fail "the program's library path is '$runpath'"

# The installed plug-in finds its resources beside itself, wherever the root is.
answer="$(LD_LIBRARY_PATH="$root/usr/lib/corvane-vps" "$probe")"
echo "$answer"
echo "$answer" | grep -qx "library $root/usr/lib/corvane-vps/libcorvane_tunnel_desktop.so" \
    || fail "the probe did not load the installed plug-in"
echo "$answer" | grep -qx "resources $root/usr/lib/corvane-vps/corvane_tunnel_desktop/Resources/x64" \
    || fail "the installed plug-in does not answer its own resources folder"

echo "== maintainer scripts, twice"
grep -q '^corvane-vps-core:' "$root/etc/passwd" || fail "postinst made no corvane-vps-core user"
# Installing the same version again runs prerm upgrade, postinst configure once more.
dpkg_root -i "$deb" >/dev/null || fail "installing a second time failed"
[ "$(grep -c '^corvane-vps-core:' "$root/etc/passwd")" = 1 ] || fail "the core's user is there $(grep -c '^corvane-vps-core:' "$root/etc/passwd") times"
shell="$(grep '^corvane-vps-core:' "$root/etc/passwd" | cut -d: -f7)"
case "$shell" in */nologin|*/false) ;; *) fail "the core's user may log in (shell $shell)" ;; esac

echo "== the installed program draws its first frame"
home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
shot="$work/first-frame.png"
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work/run" \
    CORVANE_SCREENSHOT="$shot" CORVANE_REMOTE_CONFIG_URL= CORVANE_CRASH_REPORT_URL= QT_QPA_PLATFORM=xcb \
    "$with_xvfb" bash -c '
        "$0" >"$1" 2>&1 &
        app=$!
        for _ in $(seq 1 300); do
            grep -q "host: screenshot saved" "$1" && break
            kill -0 "$app" 2>/dev/null || break
            sleep 0.1
        done
        kill -TERM "$app" 2>/dev/null
        wait "$app"' "$root/usr/bin/corvane-vps" "$work/program.log"
if [ -f "$shot" ]; then
    read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$shot")
    [ "$w" = 480 ] && [ "$h" = 820 ] || fail "the first frame is ${w}x${h}"
    mkdir -p "$shots" && cp "$shot" "$shots/package-installed-first-frame.png"
else
    fail "the installed program drew no frame:"
    cat "$work/program.log"
fi
grep -q "host: terminating" "$work/program.log" || fail "the installed program did not quit through the handshake"

echo "== the link handler"
handler="$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CONFIG_DIRS="$work/xdg" XDG_DATA_DIRS="$root/usr/share" xdg-mime query default x-scheme-handler/corvane)"
[ "$handler" = "com.corvane.vps.desktop" ] || fail "xdg-mime names '$handler' for corvane:// links"

echo "== purge"
dpkg_root --purge corvane-vps || fail "dpkg could not purge the package"
# Debian keeps the dpkg database and system users (files may still name them), with the lock
# file of the account files.
left="$(cd "$root" && find . -mindepth 1 \
    ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' \
    ! -path './etc' ! -regex './etc/\(passwd\|group\|shadow\|gshadow\)-?' ! -path './etc/.pwd.lock' | sort)"
[ -z "$left" ] || fail "left behind after purge: $left"
ls "$root/var/lib/dpkg/info" | grep -q '^corvane-vps\.' && fail "dpkg still holds the package's scripts"

[ "$failed" -eq 0 ] && echo "installed, started, found as the link handler and purged cleanly"
exit "$failed"
