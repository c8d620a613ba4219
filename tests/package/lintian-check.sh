#!/usr/bin/env bash
# lintian on the built package: no error at all, and every warning named in the README (where
# each one is explained). Information tags are printed, for whoever reads the log.
#   lintian-check.sh DEB_DIR README
set -uo pipefail
deb="$(ls "$1"/corvane-vps_*.deb 2>/dev/null | head -n 1)"
readme="$2"
[ -n "$deb" ] || { echo "no package in $1"; exit 1; }
if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIP: lintian is not installed (scripts/bootstrap.sh installs it)"
    exit 77
fi
report="$(lintian --info --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges')"
echo "$report" | grep -E '^[EWIPX]: ' || echo "lintian: no tags"
failed=0
errors="$(echo "$report" | grep -E '^E: ' || true)"
if [ -n "$errors" ]; then
    echo "FAIL: lintian reports errors:"
    echo "$errors"
    failed=1
fi
# The README's section on lintian lists the warnings it explains, one tag in backquotes each.
for tag in $(echo "$report" | sed -n 's/^W: [^:]*: \([a-z0-9+.-]*\).*/\1/p' | sort -u); do
    if ! grep -q "\`$tag\`" "$readme"; then
        echo "FAIL: warning $tag is not explained in README.md"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "lintian: no errors, every warning explained"
exit "$failed"
