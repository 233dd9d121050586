#!/usr/bin/env bash
# The web pages the application shows, to look at them and to measure them: starts the
# stand-in server on a spare port and a static server (python3) for three made pages (an
# activity page, the hostile page of 10 MB of broken character references in 50,000
# unclosed tables, and a page nested 200,000 elements deep), signs the demo account in,
# then opens each page as a push's activity page, or its screen by class name, and writes
# OUT_DIR/<name>.png. Each run is one whole process measured by /usr/bin/time: its peak
# resident memory goes to OUT_DIR/figures.txt.
#
#   scripts/webpages.sh [OUT_DIR]     (default webpages/; BUILD_DIR=build/run, built
#                                      beforehand with quvela and quvela-standin)
set -euo pipefail
out=$(mkdir -p "${1:-webpages}" && cd "${1:-webpages}" && pwd)
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/run}
BIN=$PWD/$BUILD_DIR/app/quvela

work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
pages_port=$((port + 1))
log=$work/standin.log
"$BUILD_DIR/tools/quvela-standin" --port "$port" --world "$work/world" --log "$log" >/dev/null &
server=$!
mkdir -p "$work/pages"
(cd "$work/pages" && exec python3 -m http.server --bind 127.0.0.1 "$pages_port" >/dev/null 2>&1) &
pages=$!
trap 'kill $server $pages 2>/dev/null || true; wait $server $pages 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 300); do grep -q "serving every role" "$log" 2>/dev/null && break; sleep 0.1; done

# The made pages (the same as the tests' and the benchmark's).
{
  printf '<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>夏日活动</title></head><body>'
  printf '<h1>夏日活动开始啦</h1><p><img src="http://127.0.0.1:%s/pictures/advert/1.png" alt="活动海报"></p>' "$port"
  for i in $(seq 1 40); do
    printf '<p>第%s条:活动期间每天登录Quvela,观看并分享你喜欢的短视频,即可获得<b>金币奖励</b>。' "$i"
    printf '送出礼物的用户有机会登上本周的土豪榜,榜单前十名将获得限量头像框和专属徽章。'
    printf '详情请见<a href="/help?item=%s&amp;from=activity">活动说明</a>&nbsp;&copy;Quvela</p>\n' "$i"
    [ $((i % 10)) -eq 0 ] && printf '<h2>第%s阶段</h2>' $((i / 10))
  done
  printf '<ul><li>每日签到</li><li>分享视频</li><li>赠送礼物</li></ul>'
  printf '<p>最终解释权归Quvela所有。</p></body></html>'
} >"$work/pages/normal.html"
refs='&#x110000;&#xD800;&#99999999999999999999;&amp&lt&copy &#0;&#x80;&bogus;&#;&#x;&notit; '
chunk="<table>$refs$refs"
block=""
for _ in $(seq 1 100); do block+=$chunk; done
{ printf '<title>hostile</title>'; for _ in $(seq 1 500); do printf '%s' "$block"; done; } >"$work/pages/hostile.html"
{ for _ in $(seq 1 200000); do printf '<span>'; done; printf '最深处的文字'; } >"$work/pages/deep.html"

# The resources, with every address of the configuration on this server.
. scripts/standin-resources.sh
standin_resources "$work/res" "$port"

# run NAME STEPS [APP ARGS...]: one measured run on the demo account's data root.
: >"$out/figures.txt"
run() {
  local name=$1 steps=$2
  shift 2
  (cd "$out" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$work/demo" \
    /usr/bin/time -f "$name maxrss_kb %M wall_s %e cpu_s %U+%S" -a -o "$out/figures.txt" \
    "$BIN" --headless "$@" --script-text "$steps") >"$work/app.log" 2>&1 ||
    { cat "$work/app.log" >&2; echo "webpages.sh: $name failed" >&2; exit 1; }
}
run sign-in "$(demo_sign_in_script "$log")
wait 2; settle 3
snapshot home.png"

# push NAME ADDRESS: the page opened by a push's activity alert.
push() {
  run "$1" "alert 确定; settle 10; snapshot $1.png" \
    --push "{\"aps\":{\"alert\":\"活动\"},\"extra\":\"{\\\"type\\\":\\\"activity\\\",\\\"data\\\":\\\"$2\\\"}\"}"
}
push about "http://127.0.0.1:$port/aboutMe.do?version=1.0"
push apply-help "http://127.0.0.1:$port/applyHelp.do"
push activity-advert "http://127.0.0.1:$port/activity/summer"
video=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT id FROM videos LIMIT 1").fetchone()[0])' "$work/world/world.db")
push share-page "http://127.0.0.1:$port/video/uuid/$video"
push normal "http://127.0.0.1:$pages_port/normal.html"
push hostile "http://127.0.0.1:$pages_port/hostile.html"
push deep "http://127.0.0.1:$pages_port/deep.html"
run recharge-agreement "open RechargeAgreementViewController; settle; snapshot recharge-agreement.png"
run user-agreement "open AboutViewController; settle; tap 用户协议; settle; snapshot user-agreement.png"
cat "$out/figures.txt"
echo "pictures in $out"
