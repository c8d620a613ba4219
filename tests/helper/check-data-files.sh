#!/usr/bin/env bash
# Checks the helper's shipped files as the tools that read them would: the polkit actions and
# the bus policy parse (the policy against polkit's DTD when polkitd is installed), each action
# has the defaults and Russian texts it should, the activation file names the unit, systemd
# accepts the unit without a single complaint, and systemd-sysusers makes the core's user.
# Usage: check-data-files.sh <data/linux folder> <built helper>
set -euo pipefail

data="$(cd "$1" && pwd)"
helper="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; }

if ! command -v xmllint >/dev/null 2>&1; then
  echo "xmllint is not installed (Debian package libxml2-utils)"
  exit 77
fi

policy="$data/com.corvane.vps.policy"
busconf="$data/com.corvane.vps.Helper.conf"

xmllint --noout --nonet "$busconf" || fail "the bus policy is not well-formed"
xmllint --noout --nonet "$policy" || fail "the polkit actions are not well-formed"
dtd=/usr/share/polkit-1/policyconfig-1.dtd
if [ -f "$dtd" ]; then
  xmllint --noout --nonet --dtdvalid "$dtd" "$policy" || fail "the polkit actions do not follow polkit's DTD"
else
  skip "polkit's DTD ($dtd, package polkitd) is not installed"
fi

value() { xmllint --nonet --xpath "string($2)" "$1"; }
expect() { # file xpath expected
  local got
  got="$(value "$1" "$2")"
  [ "$got" = "$3" ] || fail "$2 is '$got', not '$3'"
}
for action in connect disconnect configure; do
  a="//action[@id='com.corvane.vps.$action']"
  case "$action" in
    configure) any=auth_admin_keep; inactive=auth_admin_keep; active=auth_admin_keep ;;
    *) any=auth_admin; inactive=auth_admin; active=yes ;;
  esac
  expect "$policy" "$a/defaults/allow_any" "$any"
  expect "$policy" "$a/defaults/allow_inactive" "$inactive"
  expect "$policy" "$a/defaults/allow_active" "$active"
  for element in description message; do
    [ -n "$(value "$policy" "$a/$element[not(@xml:lang)]")" ] || fail "$action has no English $element"
    ru="$(value "$policy" "$a/$element[@xml:lang='ru']")"
    echo "$ru" | LC_ALL=C.UTF-8 grep -qP '\p{Cyrillic}' || fail "$action has no Russian $element"
  done
done
[ "$(value "$policy" 'count(//action)')" = 3 ] || fail "the policy should declare exactly three actions"

expect "$busconf" "count(//policy[@user='root']/allow[@own='com.corvane.vps.Helper'])" 1
[ "$(value "$busconf" "count(//allow[@own and not(ancestor::policy[@user='root'])])")" = 0 ] \
  || fail "someone other than root may own a name"

service="$data/com.corvane.vps.Helper.service"
for line in '[D-BUS Service]' 'Name=com.corvane.vps.Helper' 'Exec=/usr/libexec/corvane-vps/corvane-vps-helper' \
            'User=root' 'SystemdService=corvane-vps-helper.service'; do
  grep -qxF "$line" "$service" || fail "the activation file lacks '$line'"
done

unit="$data/corvane-vps-helper.service"
grep -qx 'Type=dbus' "$unit" || fail "the unit is not Type=dbus"
grep -qx 'BusName=com.corvane.vps.Helper' "$unit" || fail "the unit has the wrong BusName"
grep -qx 'ExecStart=/usr/libexec/corvane-vps/corvane-vps-helper' "$unit" || fail "the unit starts something else"
caps="$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")"
for cap in CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_SETUID CAP_SETGID CAP_SETPCAP CAP_KILL; do
  echo " $caps " | grep -q " $cap " || fail "the unit takes away $cap"
done
echo " $(sed -n 's/^RestrictAddressFamilies=//p' "$unit") " | grep -q ' AF_NETLINK ' || fail "the unit forbids netlink"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if command -v systemd-analyze >/dev/null 2>&1; then
  # The same unit, starting the helper as built, must draw no warning at all.
  sed "s#^ExecStart=.*#ExecStart=$helper#" "$unit" > "$work/corvane-vps-helper.service"
  out="$(cd "$work" && systemd-analyze verify --man=no ./corvane-vps-helper.service 2>&1)" || fail "systemd-analyze refuses the unit"
  [ -z "$out" ] || fail "systemd-analyze complains: $out"
else
  skip "systemd-analyze (package systemd) is not installed"
fi

if command -v systemd-sysusers >/dev/null 2>&1; then
  mkdir -p "$work/root/etc"
  systemd-sysusers --root="$work/root" "$data/corvane-vps.sysusers" >/dev/null 2>&1 || fail "systemd-sysusers refuses the file"
  grep -q '^corvane-vps-core:x:[0-9]*:[0-9]*:Corvane VPS core:/nonexistent:' "$work/root/etc/passwd" \
    || fail "systemd-sysusers did not make the core's user"
else
  skip "systemd-sysusers (package systemd) is not installed"
fi

# The helper runs the core as the user the sysusers file makes, by the name the backend knows.
user="$(awk '$1 == "u" { print $2 }' "$data/corvane-vps.sysusers")"
backend="$data/../../src/privileged/realbackend.h"
if [ -f "$backend" ]; then
  grep -q "coreUser = QStringLiteral(\"$user\")" "$backend" || fail "the backend does not run the core as $user"
else
  skip "the backend's source ($backend) is not here"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the helper's data files are fine"
