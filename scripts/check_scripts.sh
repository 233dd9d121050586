#!/usr/bin/env bash
# Checks that every script README.md and the notes in docs/ name (`scripts/NAME.sh`,
# `scripts/NAME.py`, also below scripts/) can be called the way they call it: the file exists, starts
# with "#!" and has its run bit, in the working tree and in git's index (a fresh clone,
# as CI makes, takes the bit from the index). Prints every script that cannot and exits 1
# when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

bad=0
while read -r path; do
  why=""
  if [ ! -f "$path" ]; then
    why="no such file"
  elif [ "$(head -c 2 "$path")" != "#!" ]; then
    why="its first line is no #! line"
  elif [ ! -x "$path" ]; then
    why="it has no run bit (chmod +x, git update-index --chmod=+x)"
  elif git ls-files --error-unmatch -- "$path" >/dev/null 2>&1 &&
    [ "$(git ls-files --stage -- "$path" | cut -c1-6)" != 100755 ]; then
    why="git keeps it without the run bit (git update-index --chmod=+x)"
  fi
  if [ -n "$why" ]; then
    echo "$(grep -l -- "$path" README.md docs/*.md | head -1) names $path, which cannot be called directly: $why" >&2
    bad=1
  fi
done < <(grep -hoE '(^|[^A-Za-z0-9_./-])scripts/[A-Za-z0-9_./-]+\.(sh|py)' README.md docs/*.md |
  sed -E 's/^[^s]*//' | sort -u)

if [ $bad -ne 0 ]; then
  echo "check_scripts.sh: scripts the README or the notes call are not callable as they show" >&2
  exit 1
fi
echo "check_scripts.sh: every script the README and the notes name can be called directly"
