#!/usr/bin/env bash
# Writes into OUT_DIR the application's resources with every server address of the
# configuration, and the push relay's port, on a stand-in server at 127.0.0.1:PORT (the
# other resources are links to the source tree's). The application takes them through
# QUVELA_RESOURCES=OUT_DIR.
#
#   scripts/standin-resources.sh OUT_DIR PORT
set -euo pipefail
cd "$(dirname "$0")/.."
res=${1:?usage: standin-resources.sh OUT_DIR PORT}
port=${2:?usage: standin-resources.sh OUT_DIR PORT}
mkdir -p "$res"
for entry in resources/*; do
  [ "$(basename "$entry")" = Config.plist ] || ln -sfn "$PWD/$entry" "$res/"
done
sed -e "s#127.0.0.1:18080#127.0.0.1:$port#g" -e "s#localhost:18080#localhost:$port#g" \
    -e "/<key>pushRelayPort<\/key>/{n;s#<integer>[0-9]*</integer>#<integer>$port</integer>#}" \
    resources/Config.plist >"$res/Config.plist"
