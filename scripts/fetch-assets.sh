#!/usr/bin/env bash
# Fetches third-party assets (fonts, flag images) from the npm registry into third_party/npm.
# Nothing fetched here is committed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/npm"
mkdir -p "$dest"
cd "$dest"
want=("@fontsource/montserrat@5" "@fontsource/museomoderno@5" "flag-icons@7")
need=0
for pkg in montserrat museomoderno; do
  [ -d "node_modules/@fontsource/$pkg" ] || need=1
done
[ -d node_modules/flag-icons ] || need=1
if [ "$need" -eq 1 ]; then
  [ -f package.json ] || echo '{"name":"corvane-assets","private":true}' > package.json
  npm install --no-audit --no-fund --silent "${want[@]}"
fi
