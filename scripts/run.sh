#!/usr/bin/env bash
# Builds and runs the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "run: the application binary does not exist yet; scripts/test.sh builds and tests what there is." >&2
exit 1
