#!/usr/bin/env bash
# Walks the application's roads as a new user would, headless, against a stand-in server
# of its own (a fresh world on a spare port), and writes a picture of each step:
#
#   scripts/walks.sh [OUT_DIR] [ROAD...]      roads: sign-in square messages video people
#                                             wallet recharge profiles ownvideos settings account
#                                             guards capture errors
#                                             (default: all)
#
# Each road is a developer script (`quvela --script-text`); where a road needs what only
# the server knows (a texted code, the demo account's password) it is read from the
# server's log between two runs of the application, as a user reads a text message.
# The layout check (`--check-layout`) follows every step: a cut, clashing, covered or
# unreadable text, or drawing outside, fails the walk with the findings listed.
# Uses the build of scripts/run.sh (BUILD_DIR, default build/run); WALKS_NO_BUILD=1 walks
# the binaries already built there without configuring or building.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-walks}" && cd "${1:-walks}" && pwd)
shift || true
roads=("$@")
[ ${#roads[@]} -gt 0 ] || roads=(sign-in square messages video people wallet recharge profiles ownvideos settings account guards capture errors)

BUILD_DIR=${BUILD_DIR:-build/run}
if [ "${WALKS_NO_BUILD:-0}" != 1 ]; then  # 1: walk an existing build of BUILD_DIR as it is
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target quvela quvela-standin -j "${JOBS:-$(nproc)}" >/dev/null
fi
BIN=$PWD/$BUILD_DIR/app/quvela

work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
log=$work/standin.log
"$BUILD_DIR/tools/quvela-standin" --port "$port" --world "$work/world" --log "$log" >/dev/null &
server=$!
eserver=
trap 'kill $server $eserver 2>/dev/null || true; wait $server $eserver 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 300); do grep -q "serving every role" "$log" 2>/dev/null && break; sleep 0.1; done

# The resources, with every address of the configuration on this server.
. scripts/standin-resources.sh
standin_resources "$work/res" "$port"

# run HOME STEPS: one run of the application on the data root HOME.
run() {
  echo "  -- $(echo "$2" | grep -c .) steps on $(basename "$1")"
  (cd "$out" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$1" "$BIN" --headless --check-layout --script-text "$2") \
    >"$work/app.log" 2>&1 || { cat "$work/app.log" >&2; echo "walks.sh: a step failed" >&2; exit 1; }
}
code_for() { sed -n "s/.*verification code for $1 ($2): //p" "$log" | tail -n 1; }
guide='settle
swipe 320 400 40 400; settle 2
swipe 320 400 40 400; settle 2
tap-at 187 520
settle'
on_home='wait-for-text 热门 10; wait 2; settle 3'
demo_phone=$(sed -n 's#.*demo account (phone / password): \([0-9]*\) / .*#\1#p' "$log" | tail -n 1)
demo_password=$(sed -n 's#.*demo account (phone / password): [0-9]* / ##p' "$log" | tail -n 1)
sign_in() {  # phone password
  printf '%s\n' "tap 手机登录; settle" "tap-outlet phoneNumberTextfield; type $1" \
    "tap-outlet passwordTextfield; type $2" "tap \"登 录\"" "$on_home"
}

for road in "${roads[@]}"; do
  echo "road: $road"
  case "$road" in
    sign-in)
      phone=13911112222
      # Registration: the code is asked for, then read from the server's log.
      run "$work/a" "$guide
snapshot sign-in-01-landing.png
tap 手机登录; settle
tap 注册; settle
tap-outlet phoneNumberTextfield; type $phone
tap 获取验证码; wait 2
snapshot sign-in-02-code-sent.png"
      run "$work/a" "settle
tap 手机登录; settle
tap 注册; settle
tap-outlet phoneNumberTextfield; type $phone
tap-outlet codeTextfield; type $(code_for $phone reg)
tap-outlet passwordTextfield; type first-secret
tap \"注 册\"
$on_home
snapshot sign-in-03-home-registered.png"
      # Another device: the password; then an outside account.
      run "$work/b" "$guide
$(sign_in $phone first-secret)
snapshot sign-in-04-home-password.png"
      run "$work/c" "$guide
tap-tag 102
tap Success
$on_home
snapshot sign-in-05-home-outside-account.png"
      # A forgotten password: reset with a texted code, the old one refused, the new one taken.
      run "$work/d" "$guide
tap 手机登录; settle
tap 忘记密码?; settle
tap-outlet phoneNumberTextfield; type $phone
tap 获取验证码; wait 2"
      run "$work/d" "settle
tap 手机登录; settle
tap 忘记密码?; settle
tap-outlet phoneNumberTextfield; type $phone
tap-outlet codeTextfield; type $(code_for $phone forget)
tap-outlet passwordTextfield; type second-secret
tap \"确 认\"
wait 0.5
snapshot sign-in-06-password-reset.png
wait 3
tap-outlet phoneNumberTextfield; type $phone
tap-outlet passwordTextfield; type first-secret
tap \"登 录\"
wait-for-text 用户名或密码不正确! 5
wait 2
back; settle
$(sign_in $phone second-secret)
snapshot sign-in-07-home-new-password.png"
      ;;
    square)
      run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")
snapshot square-01-hot.png
swipe 187 300 187 600 0.5; wait 2; settle
snapshot square-02-pulled.png
swipe 187 600 187 100 0.3; swipe 187 600 187 100 0.3; swipe 187 600 187 100 0.3
swipe 187 600 187 100 0.3; wait 3; settle
snapshot square-03-paged.png
tap 最新; wait 2; settle
snapshot square-04-latest.png
tap 关注; wait 2; settle
snapshot square-05-following.png
tap 热门; wait 1; settle
tap-at 90 300; wait 2; settle
snapshot square-06-video.png"
      ;;
    settings)
      # The settings from the mine tab, feedback to the service, the moderation screen
      # (no live road opens it: opened by class name) judging a video, and sign-out.
      run "$work/settings" "$guide
$(sign_in "$demo_phone" "$demo_password")
tap-at 337 645; settle
open New_SettingViewController; settle
snapshot settings-01-settings.png
tap 关于
wait-for-text 这是本地替身服务器上的关于页面。; settle
snapshot settings-01-about.png
back; settle
tap 视频设置; settle
snapshot settings-02-video.png
back; settle
tap 用户反馈; settle
tap-outlet textView; type 审核页的按钮可以再大一点
tap-outlet textField; type 13800001234
snapshot settings-03-feedback.png
tap 发送
wait-for-text 退出登录 10; settle
open ReviewVideoViewController; wait 3; settle
snapshot settings-04-moderation.png
tap-tag 1001; wait 1; settle
snapshot settings-05-judged.png
tap-outlet backBt; settle
open New_SettingViewController; settle
tap 退出登录; wait 2; settle
expect-no-text 退出登录
snapshot settings-06-signed-out.png"
      ;;
    messages)
      # The world's users answer a chat; the poller brings the answers within a minute.
      [ -d "$work/demo" ] || run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/demo" "settle 3
tap-at 262 645; wait 2; settle
snapshot messages-01-centre.png
tap 好友; wait 1; settle
tap 好友列表; wait 2; settle
snapshot messages-02-contacts.png
tap 晚风君; wait 2; settle
tap-outlet contentTf
type 你好呀,周末一起拍视频吗?
tap 发送; wait 2
snapshot messages-03-sent.png
wait 70
snapshot messages-04-answered.png
tap-at 22 40; wait 1; settle
tap-at 22 40; wait 1; settle
snapshot messages-05-conversations.png
tap-at 22 40; wait 1; settle
tap 视频; wait 2; settle
snapshot messages-06-video-notices.png
tap-at 22 40; wait 1; settle
snapshot messages-07-centre-read.png"
      ;;
    people)
      # Search a nickname, open the user's page, follow, find yourself among the fans,
      # greet, then search a title (the search opens from the home's current tab).
      [ -d "$work/demo" ] || run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/demo" "settle
open SearchViewController
wait-for-text 热门用户; settle
snapshot people-01-search.png
tap-at 200 42; type 星河; return
wait-for-text 查看全部; settle 2
snapshot people-02-nickname.png
tap 星河同学
wait-for-text 个人Quvela; settle 2
snapshot people-03-user-page.png
tap 关注
wait-for-text 已关注; settle
snapshot people-04-followed.png
tap-at 312 222
wait-for-text 粉丝列表; settle 2
expect-text 星河少女
snapshot people-05-fans.png
back; settle
tap 打招呼
wait-for-text 发送
tap-at 187 200; type 你好,很高兴认识你
snapshot people-06-greet.png
tap 发送
wait-for-text 个人Quvela; settle
back; settle
tap-at 200 42; backspace 2; type 夕阳; return
wait-for-text 今天的夕阳好美; settle 2
snapshot people-07-title.png"
      ;;
    wallet)
      # The rank tab, the rank centre (the side menu's entry) and a ranking; the bill
      # centre of the demo account, a signed author, and an exchange of 300 gold beans.
      [ -d "$work/demo" ] || run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/demo" "settle 3
tap-at 112 642; wait-for-text \"日 榜\"; wait 2; settle
snapshot wallet-01-rank-tab.png
tap \"日 榜\"; wait 1; tap 富豪榜; wait 2; settle
snapshot wallet-02-rank-tab-rich-week.png
open RankViewController
wait-for-text 排行榜单; wait 2; settle
snapshot wallet-03-rank-centre.png
tap 红人总榜; wait 2; settle
tap-at 146 96; wait 2; settle
snapshot wallet-04-stars-week.png
tap-at 27 43; settle
tap-at 27 43; settle
open BillCenterViewController
wait-for-text 帐单中心; wait 2; settle
expect-text 2600
snapshot wallet-05-bill-centre.png
tap 金豆提现记录; wait-for-text 处理中; settle
snapshot wallet-06-withdrawals.png
back; settle
tap 金豆兑换
tap-outlet exChangeCount; type 300
snapshot wallet-07-exchange-form.png
tap 确定兑换; wait-for-text 支付宝
snapshot wallet-08-exchange-confirm.png
tap 确认; wait-for-text 兑换成功; settle
snapshot wallet-09-exchanged.png
tap 知道了; expect-text 2300
snapshot wallet-10-balances.png"
      ;;
    recharge)
      # Coins three ways (the vendor's web page, the chat platform's pay, in-app purchase),
      # each confirmed by the vendor's server (the stand-in's) or a receipt its store
      # signed, then a month of VIP; balance and expiry are the server's.
      [ -d "$work/demo" ] || run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/demo" "settle 3
open RechargeViewController
wait-for-text 60金币; settle
snapshot recharge-01-packages.png
tap 60金币
wait-for-text 支付中心; settle
snapshot recharge-02-pay-screen.png
tap 支付宝支付
tap Success; settle 3
snapshot recharge-03-paid-by-vendor.png
tap 微信支付
tap Success; settle 3
alert 确认; settle 2
snapshot recharge-04-paid-by-chat-platform.png
tap \"App Store 支付\"
tap Buy
wait-for-text 支付成功; settle 3
snapshot recharge-05-paid-in-app.png
open VIPCenterViewController
wait-for-text 开通会员; settle 2
snapshot recharge-06-vip-centre.png
tap 开通会员
wait-for-text 1个月; settle
tap 1个月
wait-for-text 支付中心; settle
tap 支付宝支付
tap Success; settle 3
expect-no-text 未开通
snapshot recharge-07-vip-paid.png
back; back
wait-for-text 续费; settle 2
expect-no-text 普通用户
snapshot recharge-08-vip-centre-as-vip.png"
      ;;
    video)
      # A video of the square: its tutorial, playing, a comment, a like, a gift, a follow,
      # a share by copying the link, the author's page from the avatar.
      # A data root of its own: the page's tutorial shows on the first video opened there.
      [ -d "$work/video" ] || run "$work/video" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/video" "settle 3
tap-at 280 360; wait 2; settle
snapshot video-01-tutorial.png
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
wait 2
snapshot video-02-playing.png
tap-outlet contentTf
type 这个视频真好看
tap 发送; wait 2; settle
snapshot video-03-commented.png
tap 这个视频真好看; settle
type 谢谢捧场
snapshot video-03-reply-typed.png
tap 发送; wait 2; settle
snapshot video-03-replied.png
wait 3
tap-at 187 120; tap-at 187 120; wait 1
snapshot video-04-liked.png
wait 3
tap-outlet giftBt; wait 2; settle
snapshot video-05-gift-panel.png
tap 鲜花; wait 1
snapshot video-06-gift-sent.png
tap-tag 5001; wait 3
swipe 187 540 187 660 0.3; wait 1; settle
expect-no-text 已关注
tap-outlet logoBt; wait 2; settle
tap-outlet attentionButton; wait 2; settle
snapshot video-06-author-followed.png
back; wait 2; settle
wait-for-text 已关注 5
snapshot video-06-followed-on-return.png
tap-outlet shareBt; settle
snapshot video-07-share.png
tap-outlet mCopyBt
wait 0.5
snapshot video-08-shared.png
wait 3
tap-outlet logoBt; wait 2; settle
snapshot video-09-author.png"
      # The reply reached the server, and the author's page's follow was sent once.
      world_count() { sqlite3 "$work/world/world.db" "$1"; }
      demo_id=$(world_count "SELECT id FROM users WHERE phone = '$demo_phone'")
      [ "$(world_count "SELECT COUNT(*) FROM comments WHERE user_id = '$demo_id' AND content LIKE '回复@%:谢谢捧场'")" = 1 ] ||
        { echo "walks.sh: the reply was not posted" >&2; exit 1; }
      ;;
    profiles)
      # The mine tab, the editor with a photo from the album, a new nickname and mood;
      # the change is there after a restart.
      mkdir -p "$work/p/PhotoAlbum"
      ffmpeg -loglevel error -y -f lavfi -i "gradients=s=800x600:c0=3aa0e8:c1=f7b267" -frames:v 1 \
        "$work/p/PhotoAlbum/sunset.png"
      run "$work/p" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/p" "$(cat scripts/walks/profiles.txt)"
      run "$work/p" "settle 3
tap-tag 104; settle 3
expect-text 海边的鹿
snapshot shots/profiles-9-after-restart.png"
      ;;
    account)
      # The demo account's account page (scripts/walks/account.txt); a user signed in with
      # an outside account reaches the page from the bill centre's sign-up conditions and
      # follows recommended users from there; a new user registers in a video's sign-in
      # popup, sets an avatar and a name in the first profile set-up and lands on the home.
      [ -d "$work/demo" ] || run "$work/demo" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/demo" "$(cat scripts/walks/account.txt)"
      run "$work/w" "$guide
tap-tag 102
tap Success
$on_home
open BillCenterViewController
wait-for-text 申请认证签约 10; settle
tap 申请认证签约
wait-for-text 未完成 10; settle
snapshot shots/account-06-conditions.png
tap 未完成
wait-for-text 退出登录 10; wait 2; settle
snapshot shots/account-07-from-bill-centre.png
back; settle
tap-outlet conditionFollow
wait-for-text 一键关注 10; wait 2; settle
snapshot shots/account-08-recommended.png
tap-at 60 200; tap-at 187 200; tap-at 312 200
tap 一键关注; wait 2; settle
snapshot shots/account-09-followed.png"
      phone=13922223333
      video='settle 3
tap-at 90 300; wait 3; settle'
      popup='tap-outlet focusBt; settle
tap 注册; settle
tap-outlet phoneUtf; type '$phone
      mkdir -p "$work/r/PhotoAlbum"
      ffmpeg -loglevel error -y -f lavfi -i "gradients=s=3000x2000:c0=ff7aa8:c1=7ad0ff" -frames:v 1 \
        "$work/r/PhotoAlbum/portrait.png"
      # A hot video of the landing (its tutorial the first time), its follow button: the
      # sign-in popup, whose registration panel asks for a code, then registers.
      run "$work/r" "$guide
$video
wait-for-text 双击视频,喜欢这个视频 10
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; wait 2
$popup
tap 获取验证码; wait 2"
      run "$work/r" "$video
$popup
tap-outlet validateCodeUtf; type $(code_for $phone reg)
tap-outlet passwordUtf; type first-secret
tap \"注 册\"
wait-for-text 完善资料 10; wait 2; settle
snapshot shots/account-10-first-set-up.png
tap-outlet userAvatarWrap
sheet 从相册中选取
tap portrait.png
settle 2
snapshot shots/account-11-cropper.png
tap 确定
wait 3; settle
tap-at 300 253; backspace 12; type 新来的鹿; return
snapshot shots/account-12-set-up-filled.png
tap 保存
$on_home
tap-tag 104; settle 3
expect-text 新来的鹿
snapshot shots/account-13-home-mine.png"
      ;;
    ownvideos)
      # An upload of a generated clip (large enough to be paused on the way) queued by the
      # developer step, watched, paused, resumed and published; a video deleted; a like
      # taken back.
      ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=540x960:r=30" -t 2 -vf "noise=alls=40:allf=t" \
        -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "$work/beach.mp4"
      ffmpeg -loglevel error -y -i "$work/beach.mp4" -frames:v 1 -q:v 3 "$work/beach.jpg"
      run "$work/o" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/o" "$(sed -e "s#@CLIP@#$work/beach.mp4#" -e "s#@COVER@#$work/beach.jpg#" scripts/walks/ownvideos.txt)"
      ;;
    guards)
      # The guard list of a video (the page's strip of guards) and of a user (the author's
      # page, its "守护榜单" row).
      run "$work/g" "$guide
$(sign_in "$demo_phone" "$demo_password")
tap-at 280 360; wait 2; settle
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
wait 1; settle
tap-at 352 521
wait-for-text 守护列表 10; wait 2; settle
snapshot shots/guards-1-video.png
back; settle
tap-at 30 529; wait 2; settle
wait-for-text 守护榜单 10
tap 守护榜单
wait-for-text 守护列表 10; wait 2; settle
snapshot shots/guards-2-user.png"
      ;;
    capture)
      # The recording road: the home's camera button, a look on the stand-in camera and
      # some thirteen recorded seconds, the edit screen's filter and a song of the music
      # library, the cover with a sticker, the publish screen; then the upload finishing
      # and the clip first in the square's latest list, opened and playing.
      mkdir -p "$work/cap/MusicLibrary"
      ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=523:duration=20" -f lavfi -i "sine=frequency=659:duration=20" \
        -filter_complex amix=inputs=2 -c:a aac -b:a 96k "$work/cap/MusicLibrary/海边的风.m4a"
      run "$work/cap" "$guide
$(sign_in "$demo_phone" "$demo_password")"
      run "$work/cap" "$(cat scripts/walks/capture.txt)"
      ;;
    errors)
      # The square's two failures as a user meets them, on a server of the road's own: a
      # sign-in that has expired (the server's sessions last 20 s), then 关注; the server
      # gone, then a pull-down. Each toast must be readable: the layout check follows
      # every step.
      eport=$((port + 1))
      elog=$work/errors-standin.log
      "$BUILD_DIR/tools/quvela-standin" --port "$eport" --world "$work/errors-world" --log "$elog" \
        --session-seconds 20 >/dev/null &
      eserver=$!
      for _ in $(seq 1 300); do grep -q "serving every role" "$elog" 2>/dev/null && break; sleep 0.1; done
      standin_resources "$work/errors-res" "$eport"
      ephone=$(sed -n 's#.*demo account (phone / password): \([0-9]*\) / .*#\1#p' "$elog" | tail -n 1)
      epassword=$(sed -n 's#.*demo account (phone / password): [0-9]* / ##p' "$elog" | tail -n 1)
      erun() {  # HOME STEPS, against the road's server
        echo "  -- $(echo "$2" | grep -c .) steps on $(basename "$1")"
        (cd "$out" && QUVELA_RESOURCES="$work/errors-res" QUVELA_HOME="$1" "$BIN" --headless --check-layout \
          --script-text "$2") >"$work/app.log" 2>&1
      }
      erun "$work/err-a" "$guide
$(sign_in "$ephone" "$epassword")
snapshot errors-01-square.png
wait 21
tap 关注; wait 0.5
snapshot errors-02-login-expired.png
expect-text 亲,登录过期,请重新登录" || { cat "$work/app.log" >&2; echo "walks.sh: a step failed" >&2; exit 1; }
      # The server stops once the square has loaded (the picture of that step is the sign).
      rm -f "$out/errors-03-square.png"
      erun "$work/err-b" "$guide
$(sign_in "$ephone" "$epassword")
snapshot errors-03-square.png
wait 4
swipe 187 300 187 600 0.5; wait 0.5
snapshot errors-04-server-gone.png
expect-text 亲,网络异常,请重试" &
      app=$!
      for _ in $(seq 1 600); do [ -f "$out/errors-03-square.png" ] && break; sleep 0.1; done
      kill "$eserver"; wait "$eserver" 2>/dev/null || true
      wait "$app" || { cat "$work/app.log" >&2; echo "walks.sh: a step failed" >&2; exit 1; }
      ;;
    *) echo "walks.sh: no road $road" >&2; exit 2 ;;
  esac
done
echo "walks.sh: pictures in $out"
