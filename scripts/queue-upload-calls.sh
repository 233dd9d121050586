#!/usr/bin/env bash
# The system calls and the caller's wait of a `queue-upload` step (the road of the
# publish screen's 发布 into QVDBUploadService::insertOrReplaceTask).
#
#   scripts/queue-upload-calls.sh [--build DIR] [--with LABEL=BIN]... [--rounds N] [--cpu C]
#
# Against a stand-in server of its own, each application (DIR's, default build/run, and
# each BIN, another build's: `--with before=<worktree>/build/run/app/quvela`) signs the
# world's demo account in on a data root of its own; then each run copies that root afresh
# and runs `wait 2; queue-upload CLIP COVER; queue-upload CLIP COVER; quit` headless
# (pinned with taskset to CPU C when given), the applications in turns, N rounds (9). The
# first step of a run may open the store on a worker the records' queue had not used yet.
# Run as root: it needs perf and its uprobes. A step is marked by uprobes on
# upload_dev::queueUpload (its entry and its return, on the main thread) and on the work of
# the records' queue (keepQueued, or recordQueuedTask before it, on its worker), and the
# store's openings of a thread's connection by DBHelper's Connection::open (its folder
# held, what stands at its names looked at, the file opened, its journal mode set and its
# schema read). While the step waits for its answer the main loop turns: the main
# thread's calls include what it runs meanwhile (an upload queued before starting). Prints, for each application and each of
# the two steps:
#   - its calls ("LABEL, RUN.STEP"), from two runs that record every system call
#     (raw_syscalls:sys_enter): the main thread's from the step's entry to its return and
#     the records' queue's within its work, by name and by kind, whether a connection of
#     the store was opened meanwhile (*) and how many of the calls its opening made;
#   - the caller's wait, from the step's entry to its return, in the other runs (only the
#     uprobes recorded): the median of the rounds and their range, apart for the steps
#     within which the store opened a connection.
# CLIP is 1 MB of bytes, COVER a small PNG, both made here. KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/run
rounds=9
cpu=
withs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --with) withs+=("${2:?}"); shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --cpu) cpu=${2:?}; shift 2 ;;
    *) echo "queue-upload-calls.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v perf >/dev/null || { echo "queue-upload-calls.sh: perf is missing" >&2; exit 2; }
. scripts/standin-resources.sh
standin_binaries "$build" queue-upload-calls.sh

work=$(mktemp -d)
probes=()
cleanup() {
  standin_stop
  local probe
  for probe in "${probes[@]}"; do perf probe -q -d "probe_quvela:$probe" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "queue-upload-calls.sh: the work folder is kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
standin_serve "$work" queue-upload-calls.sh
export QUVELA_RESOURCES=$work/res
python3 - "$work" <<'EOF'
import os, struct, sys, zlib
work = sys.argv[1]
open(os.path.join(work, "clip.mp4"), "wb").write(os.urandom(1 << 20))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\0" + b"\x80\x40\x20" * 64 for _ in range(64))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(os.path.join(work, "cover.png"), "wb").write(png)
EOF

labels=() bins=()
for with in "${withs[@]}"; do labels+=("${with%%=*}"); bins+=("${with#*=}"); done
labels+=("this-build"); bins+=("$BIN")

# probe LABEL BIN: uprobes named q_LABEL and q_LABEL__return (its return), w_LABEL and
# w_LABEL__return, o_LABEL and o_LABEL__return on the step, on the records' queue's work
# and on the store's openings of BIN.
probe() {
  local label=${1//-/_} bin=$2 step work open
  step=$(nm "$bin" | sed -n 's/^\([0-9a-f]*\) T _ZN10upload_dev11queueUpload.*/\1/p' | head -n 1)
  open=$(nm "$bin" | sed -n 's/^\([0-9a-f]*\) t _ZN12_GLOBAL__N_110Connection4open[^.]*$/\1/p' | head -n 1)
  work=$(nm "$bin" | sed -n 's/^\([0-9a-f]*\) T _ZN17QVDBUploadService\(10keepQueued\|16recordQueuedTask\).*/\1/p' | head -n 1)
  [ -n "$step" ] && [ -n "$work" ] && [ -n "$open" ] || { echo "queue-upload-calls.sh: $bin has no symbols of the step" >&2; exit 1; }
  perf probe -q -x "$bin" -a "q_$label=0x$step" -a "q_$label=0x$step%return" \
    -a "w_$label=0x$work" -a "w_$label=0x$work%return" -a "o_$label=0x$open" -a "o_$label=0x$open%return"
  probes+=("q_$label" "q_${label}__return" "w_$label" "w_${label}__return" "o_$label" "o_${label}__return")
}

# once LABEL BIN OUT [EVENTS...]: one run of the step on a fresh copy of LABEL's signed-in
# root, its events recorded in OUT.
once() {
  local label=$1 bin=$2 out=$3 home=$work/run
  shift 3
  local p=${label//-/_} events=()
  for e in "q_$p" "q_${p}__return" "w_$p" "w_${p}__return" "o_$p" "o_${p}__return"; do events+=(-e "probe_quvela:$e"); done
  rm -rf "$home"
  cp -a "$work/signed-$label" "$home"
  QUVELA_HOME=$home perf record -q -o "$out" "${events[@]}" "$@" -- ${cpu:+taskset -c "$cpu"} "$bin" --headless \
    --script-text "wait 2; queue-upload $work/clip.mp4 $work/cover.png 一; queue-upload $work/clip.mp4 $work/cover.png 二; quit" >"$work/run.log" 2>&1 || {
    tail -n 5 "$work/run.log" | cut -c 1-300 >&2
    echo "queue-upload-calls.sh: a run of $bin failed" >&2
    exit 1
  }
  perf script -i "$out" -F tid,time,event,trace 2>/dev/null >"$out.txt"
}

for i in "${!labels[@]}"; do
  QUVELA_HOME=$work/signed-${labels[$i]} "${bins[$i]}" --headless --script-text "$(demo_sign_in_script "$work/standin.log")" \
    >"$work/sign-in.log" 2>&1 || { cat "$work/sign-in.log" >&2; echo "queue-upload-calls.sh: the sign-in failed" >&2; exit 1; }
  probe "${labels[$i]}" "${bins[$i]}"
done
for run in 1 2; do
  for i in "${!labels[@]}"; do once "${labels[$i]}" "${bins[$i]}" "$work/calls-${labels[$i]}-$run" -e raw_syscalls:sys_enter; done
done
for round in $(seq 1 "$rounds"); do
  for i in "${!labels[@]}"; do once "${labels[$i]}" "${bins[$i]}" "$work/wait-${labels[$i]}-$round"; done
done

python3 - "$work" "${labels[@]}" <<'EOF'
import collections, glob, re, statistics, sys
work, labels = sys.argv[1], sys.argv[2:]
names = {}
for line in open("/usr/include/x86_64-linux-gnu/asm/unistd_64.h"):
    m = re.match(r"#define __NR_(\w+) (\d+)", line)
    if m: names[int(m.group(2))] = m.group(1)
# The kinds the totals are given by; every call is also counted by its own name.
kinds = [("stat", {"newfstatat", "fstat", "stat", "lstat", "statx"}), ("open", {"openat", "open"}),
         ("close", {"close"}), ("mkdir", {"mkdirat", "mkdir"})]
def events(path):
    for line in open(path):
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+(\S+):\s*(.*)", line)
        if m: yield int(m.group(1)), float(m.group(2)), m.group(3).split(":")[-1], m.group(4)
def windows(evs, label):
    p = label.replace("-", "_")
    open_at, spans = {}, {"q": [], "w": [], "o": []}
    for tid, t, name, _ in evs:
        for kind in ("q", "w", "o"):
            if name == f"{kind}_{p}": open_at[(kind, tid)] = t
            if name == f"{kind}_{p}__return" and (kind, tid) in open_at: spans[kind].append((tid, open_at.pop((kind, tid)), t))
    return spans
# Each step of the runs that recorded the calls: its calls by name, and on which thread.
steps = []
for label, run in [(label, run) for label in labels for run in (1, 2)]:
    evs = list(events(f"{work}/calls-{label}-{run}.txt"))
    spans = windows(evs, label)
    p = label.replace("-", "_")
    for step, (main, start, end) in enumerate(spans["q"]):
        mine = [(main, start, end)] + [w for w in spans["w"] if start <= w[1] <= end]
        within = lambda tid, t: any(s[0] == tid and s[1] <= t <= s[2] for s in mine)
        openings = [o for o in spans["o"] if within(o[0], o[1])]
        opened = bool(openings)
        by_name, by_thread = collections.Counter(), collections.Counter()
        for tid, t, name, trace in evs:
            if name != "sys_enter" or not within(tid, t): continue
            m = re.match(r"NR (\d+)", trace)
            by_name[names.get(int(m.group(1)), "nr" + m.group(1)) if m else "?"] += 1
            by_thread["main" if tid == main else "queue"] += 1
            if any(o[0] == tid and o[1] <= t <= o[2] for o in openings): by_thread["opening"] += 1
        steps.append(("%s %d.%d" % (label, run, step + 1), by_name, by_thread, opened))
width = max(12, max(len(s[0]) for s in steps) + 2)
def row(title, values):
    print("%-22s" % title + "".join("%*s" % (width, v) for v in values))
print("System calls of a queue-upload step (the main thread's and the records' queue's), "
      "by application, run and step; * the store opened a connection within it")
row("", [s[0] + ("*" if s[3] else "") for s in steps])
for call in sorted(set(c for s in steps for c in s[1])):
    row(call, [s[1][call] for s in steps])
for kind, calls in kinds:
    row("= " + kind, [sum(s[1][c] for c in calls) for s in steps])
row("= total", [sum(s[1].values()) for s in steps])
row("  main thread", [s[2]["main"] for s in steps])
row("  records' queue", [s[2]["queue"] for s in steps])
row("  the store's opening", [s[2]["opening"] for s in steps])
print()
for label in labels:
    waits = []
    for path in glob.glob(f"{work}/wait-{label}-*.txt"):
        spans = windows(list(events(path)), label)
        for step, span in enumerate(spans["q"][:2]):
            mine = [span] + [w for w in spans["w"] if span[1] <= w[1] <= span[2]]
            opened = any(m[0] == o[0] and m[1] <= o[1] <= m[2] for o in spans["o"] for m in mine)
            waits.append((step, opened, (span[2] - span[1]) * 1000))
    for step in (0, 1):
        for opened in (False, True):
            ms = [w for s, o, w in waits if s == step and o == opened]
            if ms:
                print("%-22s the caller's wait%s: median %.2f ms of %d runs (%.2f to %.2f)" %
                      ("%s, step %d" % (label, step + 1), ", the store opened" if opened else "",
                       statistics.median(ms), len(ms), min(ms), max(ms)))
EOF
