#!/usr/bin/env bash
# Writes app/startup-order.txt: the code sections of every function of our own that a start
# of the application runs, which the release link of app/quvela lays side by side at the
# head of its code, so that a start maps about a megabyte of the binary's code instead of
# nearly all of it. Run it after large code changes (a stale list only costs memory:
# names that no longer exist are skipped by the link).
#
#   scripts/startup-order.sh [--build DIR] [--keep]
#
# DIR is a release build folder (default build/run) holding app/quvela and
# tools/quvela-standin, compiled with a section per function (the release configuration
# does it). Against a stand-in server of its own on a spare port, callgrind runs two
# headless starts to the first settled screen: on a fresh data root, then on the root the
# first left. Every function of the binary that ran is looked up in the symbol tables of
# the build's archives to find its section; the list is sorted by the function's address in
# the binary, so that code of one file stays together. The C++ runtime's archive is read
# too: where the program carries the runtime, the runtime's start is laid with ours. --keep
# keeps the work folder (the callgrind profiles and the snapshots) and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/run
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "startup-order.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
. scripts/standin-resources.sh
standin_binaries "$build" startup-order.sh
for tool in valgrind objdump nm python3 cc; do
  command -v "$tool" >/dev/null || { echo "startup-order.sh: $tool is needed (Debian packages valgrind, binutils, python3, gcc)" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  standin_stop
  if [ "$keep" = 1 ]; then echo "startup-order.sh: work folder kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
port=$((20000 + RANDOM % 20000))
standin_start "$STANDIN" "$port" "$work/world" "$work/standin.log" \
  || { echo "startup-order.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"

# Under callgrind a start takes some fifty times as long, so that timers of the settled
# application fire before the snapshot: the media libraries' preload two seconds in would
# load FFmpeg (and a library whose start-up code valgrind cannot run). No start loads a
# library by hand before that, so every dlopen fails here.
cat >"$work/nodlopen.c" <<'C'
#include <stddef.h>
void* dlopen(const char* file, int mode) { (void)file; (void)mode; return NULL; }
C
cc -shared -fPIC -o "$work/nodlopen.so" "$work/nodlopen.c"

for run in fresh existing; do
  echo "startup-order.sh: a $run start under callgrind"
  LD_PRELOAD=$work/nodlopen.so valgrind --tool=callgrind --callgrind-out-file="$work/$run.callgrind" --compress-strings=no \
    --compress-pos=no --demangle=no --log-file="$work/$run.valgrind.log" \
    "$BIN" --headless --snapshot "$work/$run.png" --data "$work/data" --resources "$work/res" \
    >"$work/$run.log" 2>&1 || { echo "startup-order.sh: the $run start failed; see $work/$run.log" >&2; keep=1; exit 1; }
done

# Our archives, and the C++ runtime's for a program that carries it (-static-libstdc++).
archives=()
while IFS= read -r -d '' a; do archives+=("$a"); done < <(find "$build" -name '*.a' -print0)
runtime=$("${CXX:-c++}" -print-file-name=libstdc++.a)
[ -f "$runtime" ] && archives+=("$runtime")
objdump -t "${archives[@]}" >"$work/archives.sym"
objdump -t "$build/app/CMakeFiles/quvela.dir/main.cpp.o" >>"$work/archives.sym"
nm --defined-only "$BIN" >"$work/binary.sym"

python3 - "$BIN" "$work" app/startup-order.txt <<'EOF'
import re, sys
binary, work, out = sys.argv[1:]

# The functions of the binary that ran (callgrind marks recursion levels with 'N). Valgrind
# places only the output section .text in the binary: the code an earlier list laid ahead of
# it is named, but its object is "???".
ran = set()
for run in ("fresh", "existing"):
    ob = None
    with open(f"{work}/{run}.callgrind", errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                ob = line[3:].strip()
            elif line.startswith("fn=") and ob in (binary, "???"):
                ran.add(re.sub(r"'\d+$", "", line[3:].strip()))

# Section of each function (and ifunc resolver) in the objects linked in (locals of one
# name may be in several).
sections = {}
sym = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ (?:\.hidden )?(\S+)$")
with open(f"{work}/archives.sym", errors="replace") as f:
    for line in f:
        m = sym.match(line)
        if m and ("F" in m.group(1) or "i" in m.group(1)) and m.group(2).startswith(".text."):
            sections.setdefault(m.group(3), set()).add(m.group(2))

address = {}
with open(f"{work}/binary.sym") as f:
    for line in f:
        parts = line.split()
        if len(parts) == 3:
            address.setdefault(parts[2], int(parts[0], 16))

order = {}
for name in ran:
    for section in sections.get(name, ()):
        order[section] = min(order.get(section, 1 << 64), address.get(name, 1 << 63))
found = sum(1 for name in ran if name in sections)  # "???" holds some of other objects too
with open(out, "w") as f:
    f.write("# The code sections a start runs, laid first in app/quvela (scripts/startup-order.sh).\n")
    for section in sorted(order, key=lambda s: (order[s], s)):
        f.write(section + "\n")
print(f"startup-order.sh: {found} functions of ours ran; {len(order)} sections written to {out}")
EOF
