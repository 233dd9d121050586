#!/usr/bin/env bash
# Walks the recharge road (scripts/walks/recharge.txt) through the application against
# the stand-in server, signed in as the world's demo account:
#
#   scripts/walks/recharge.sh [run.sh options]
#
# The world (default ~/.local/share/quvela-standin, or --world DIR) is made first when it
# does not exist yet, so that the demo account's password can be filled in. The data root
# is a fresh one (QUVELA_HOME), so the walk starts signed out after the guide. Snapshots
# go to shots/ under the calling directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
world=${QUVELA_HOME:-${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/quvela}-standin
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --world) world=$2; shift 2 ;;
    --world=*) world=${1#--world=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The guide of a first launch, passed once, and a world for the password.
QUVELA_HOME=$home "$here/../run.sh" --world "$world" \
  --script-text 'settle; swipe 320 400 40 400; settle 2; swipe 320 400 40 400; settle 2; tap-at 187 520; settle' \
  ${args[@]+"${args[@]}"} >/dev/null
password=$(sed -n 's#^[0-9]* / \(.*\)$#\1#p' "$world/demo-account.txt")
mkdir -p shots
QUVELA_HOME=$home "$here/../run.sh" --world "$world" \
  --script-text "$(sed "s#@PASSWORD@#$password#g" "$here/recharge.txt")" ${args[@]+"${args[@]}"}
