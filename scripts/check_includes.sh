#!/usr/bin/env bash
# Checks that the includes of the project's own code point down the layers:
#
#   platform <- core, UtilHelper <- shell/base, shell/widgets, shell/util (and capture/kit,
#   capture/upload) <- the screen libraries <- shell/app <- app
#
# - platform/ includes only platform/;
# - core/ and UtilHelper/ include nothing above platform/, core/ and UtilHelper/;
# - shell/base, shell/widgets and shell/util include no screen library and not shell/app;
# - a screen library (feeds, capture/screens, accounts, social, wallet) includes no other
#   screen library and not shell/app: one screen opens another through the openers of
#   shell/base/Openers.h.
# Tests, benchmarks and tools may include what they link. Prints every breach with its
# file and line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The unit of a path: its layer folder.
git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
  grep -Ev '^(tests|bench|tools)/' |
  xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk -F: '
    function unit(path,   parts) {
      split(path, parts, "/")
      if (parts[1] == "shell" || parts[1] == "capture") return parts[1] "/" parts[2]
      return parts[1]
    }
    function screen(u) {
      return u == "feeds" || u == "capture/screens" || u == "accounts" || u == "social" || u == "wallet"
    }
    function base(u) { return u == "shell/base" || u == "shell/widgets" || u == "shell/util" }
    function below(u) { return u == "platform" || u == "core" || u == "UtilHelper" }
    {
      file = $1; line = $2
      text = $0; sub(/^[^:]*:[^:]*:/, "", text)
      if (!match(text, /"[^"]+"/)) next
      inc = substr(text, RSTART + 1, RLENGTH - 2)
      if (inc !~ /\//) next  # a system or same-folder header
      from = unit(file); to = unit(inc)
      if (from == to) next
      why = ""
      if (from == "platform") {
        why = "platform/ includes only platform/"
      } else if ((from == "core" || from == "UtilHelper") && !below(to)) {
        why = from "/ includes nothing above platform/, core/ and UtilHelper/"
      } else if (base(from) && (screen(to) || to == "shell/app")) {
        why = "the shell'"'"'s base library includes no screen library and not shell/app"
      } else if (screen(from) && screen(to)) {
        why = "a screen library includes no other screen library: open the screen through shell/base/Openers.h"
      } else if (screen(from) && to == "shell/app") {
        why = "a screen library does not include shell/app (the home is reached through shell/base/HomeTabs.h)"
      }
      if (why != "") {
        printf "%s:%s: includes \"%s\": %s\n", file, line, inc, why
        bad = 1
      }
    }
    END { exit bad }
  ' || { echo "check_includes.sh: includes that point up or across the layers (see DESIGN.md, Layout)" >&2; exit 1; }
echo "check_includes.sh: the includes point down the layers"
