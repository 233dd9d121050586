#!/usr/bin/env bash
# Walks scripts/walks/wallet.txt headless against a fresh stand-in world, with a fresh
# data root for the application:  scripts/walks/wallet.sh [BUILD_DIR] [SHOTS_DIR]
# BUILD_DIR holds app/quvela and tools/quvela-standin (default build/run, which
# scripts/run.sh builds); the pictures go to SHOTS_DIR (default ./wallet-walk).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/run}" && pwd)
shots=$(mkdir -p "${2:-wallet-walk}" && cd "${2:-wallet-walk}" && pwd)
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(sed -n '/<key>defaultConfigServer<\/key>/{n;s/.*:\([0-9]*\)<\/string>.*/\1/p}' "$root/resources/Config.plist")
"$build/tools/quvela-standin" --port "$port" --world "$work/world" --log "$work/standin.log" >/dev/null &
server=$!
for _ in $(seq 1 300); do [ -s "$work/world/demo-account.txt" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done
password=$(sed 's/.* \/ //' "$work/world/demo-account.txt")
sed -e "s|@PASSWORD@|$password|" -e "s|@SHOTS@|$shots|g" "$root/scripts/walks/wallet.txt" > "$work/walk.txt"
cd "$root"
QUVELA_HOME="$work/home" "$build/app/quvela" --headless --data "$work/home" --script "$work/walk.txt"
echo "wallet walk: pictures in $shots"
