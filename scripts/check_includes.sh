#!/usr/bin/env bash
# Checks that every include of the project's own code is one its library may make: the
# table of libraries, their sources and what each links is the one of docs/layers.md,
# read by scripts/check_includes.py (which says how each form of include is resolved).
# Prints every breach with its file and line and exits 1 when there is one.
#
#   scripts/check_includes.sh [--root DIR] [--table FILE]
set -euo pipefail
exec python3 "$(dirname "$0")/check_includes.py" "$@"
