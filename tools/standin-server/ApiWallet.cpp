// Gifts, guards and ranks; prices, VIP and the bill centre's records; the payment
// server (vendor and chat-platform orders, purchase receipts, vendor notifications)
// and the chat platform's prepay endpoint.

#include <cctype>
#include <cmath>
#include <cstdio>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Pictures.h"
#include "tools/standin-server/Server.h"

namespace standin {

namespace {

// Seconds in a day, the unit of the rank periods and of VIP time.
constexpr int64_t kDay = 86400;
// The smallest exchange, 100 beans, is 1000 fen or 10 yuan at the rate below.
constexpr int64_t kMinExchangeBeans = 100;
// The exchange rate the configuration announces ("iosRechargeRate": 0.1 yuan a bean):
// the application sends the amount of money in fen, 10 fen a bean.
constexpr int64_t kFenPerBean = 10;

// Writes cents as yuan, without decimals when the amount is whole: 600 gives "6", 1250 gives
// "12.50" and 1205 gives "12.05".
std::string yuanText(int64_t cents) {
    char text[32];
    if (cents % 100 == 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(cents / 100));
    } else {
        std::snprintf(text, sizeof text, "%.2f", double(cents) / 100);
    }
    return text;
}

// Cents of a decimal text ("6", "6.00", "12.5"); none when it is not one.
std::optional<int64_t> centsOf(const std::string& text) {
    // At most 15 characters keeps the whole part under 10^15, so the multiplication by 100 at the
    // end fits in 64 bits.
    if (text.empty() || text.size() > 15) return std::nullopt;
    int64_t whole = 0, cents = 0;
    size_t i = 0;
    // Stops at the first '.', so ".5" has a whole part of 0 and is accepted as 50 cents.
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < text.size()) {
        std::string fraction = text.substr(i + 1);
        // One or two digits must follow the point; "6." and "6.005" are refused rather than
        // rounded.
        if (fraction.empty() || fraction.size() > 2 || fraction.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        // A single digit means tenths: "12.5" gives 50 here and 1250 in all, the same as "12.50".
        cents = std::stoll(fraction) * (fraction.size() == 1 ? 10 : 1);
    }
    return whole * 100 + cents;
}

// A secret of the world, made on first use and kept in its meta table.
std::string worldSecret(Call& call, const std::string& key, const std::function<std::string()>& make) {
    auto read = [&] {
        auto s = call.db.prepare("SELECT value FROM meta WHERE key = ?");
        s.with(key);
        return s.step() ? s.text(0) : std::string();
    };
    std::string value = read();
    if (!value.empty()) return value;
    // Another request may have stored its own value since the first read. OR IGNORE keeps that
    // one, and reading again returns what the table holds, so both requests work with the same
    // secret.
    call.db.prepare("INSERT OR IGNORE INTO meta (key, value) VALUES (?, ?)").with(key, make()).run();
    return read();
}

// ---- gifts -----------------------------------------------------------------------------

Json giftList(Call& call) {
    auto s = call.db.prepare("SELECT gid, descript, value, price, tag FROM gifts ORDER BY seq");
    Json groups = Json::array();
    Json gifts = Json::array();
    while (s.step()) {
        gifts.push_back({{"gid", s.text(0)},
                         {"descript", s.text(1)},
                         {"value", std::to_string(s.integer(2))},
                         {"price", s.text(3)},
                         {"tag", s.text(4)},
                         {"image", call.address("pictures/gift/" + s.text(0) + ".png")}});
        if (gifts.size() == 6) {
            groups.push_back({{"gifts", gifts}});
            // Starting afresh after a full group means that 12 gifts give two groups, and the test
            // after the loop adds no empty third.
            gifts = Json::array();
        }
    }
    if (!gifts.empty()) groups.push_back({{"gifts", gifts}});
    return ok({{"gift_list", groups}});
}

// Moves a gift's value from the sender's coins to the author's beans, one for one. The signature
// is checked first, then the video, the receiver and the gift, and the balance last. A value of 30
// sent from 100 coins leaves 70, and the author gains 30 beans.
Json sendGift(Call& call) {
    const std::string uid = call.text("uid"), vid = call.text("vid"), tid = call.text("tid"),
                      stars = call.text("stars");
    std::string code = uid + vid + tid + stars + call.settings.giftCodeConstant;
    // The text is the four request values and the configured constant with no separators, hashed
    // three times, each round over the previous hex digest. The client has to build it in exactly
    // this order.
    for (int round = 0; round < 3; ++round) code = md5Hex(code);
    if (!equalsConstantTime(code, call.text("scode"))) return refuse("礼物校验失败,请重试");
    // The write lock first: what is read below stays true until the gift is written.
    Transaction tx(call.db);
    std::string author, gid;
    {
        auto s = call.db.prepare("SELECT user_id FROM videos WHERE id = ? AND deleted = 0");
        s.with(vid);
        if (!s.step()) return refuse(kStateNotFound, "视频不存在或已被删除");
        author = s.text(0);
    }
    // The client names the receiver itself, so the name must match the video's owner as stored.
    if (tid != author) return refuse("礼物接收者不正确");
    if (author == call.me()) return refuse("不能给自己送礼物");
    {
        // The value must be the price of a gift of the catalogue.
        auto g = call.db.prepare("SELECT gid FROM gifts WHERE value = ? AND value > 0");
        // A missing or unreadable "stars" becomes -1, which the query cannot match since it wants
        // a value above 0.
        g.with(call.integer("stars", -1));
        if (!g.step()) return refuse("礼物不存在");
        gid = g.text(0);
    }
    const int64_t value = call.integer("stars", 0);
    int64_t coins = call.db.scalar("SELECT coins FROM users WHERE id = ?", call.me());
    // Read under the same transaction as the subtraction below, so the balance cannot shrink
    // between the test and the update.
    if (coins < value) return refuse("金币不足,请先充值");
    call.db.prepare("UPDATE users SET coins = coins - ? WHERE id = ?").with(value, call.me()).run();
    call.db.prepare("UPDATE users SET beans = beans + ? WHERE id = ?").with(value, author).run();
    call.db.prepare("INSERT INTO gift_records (from_id, to_id, video_id, gid, stars, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .with(call.me(), author, vid, gid, value, call.now)
        .run();
    // The totals kept on the video change together with the gift record; gift_num counts gifts,
    // and gift_value adds up their worth.
    call.db.prepare("UPDATE videos SET gift_num = gift_num + 1, gift_value = gift_value + ? WHERE id = ?")
        .with(value, vid)
        .run();
    tx.commit();
    // `coins` was read before the update, so the value is taken off here as well.
    return ok({{"reason", "赠送成功"}, {"left", std::to_string(coins - value)}});
}

// ---- ranks --------------------------------------------------------------------------

// The rank period of "type": 1 or "day", 2 or "week", 3 or "month", anything else 4
// (all time).
int64_t periodOf(const Call& call) {
    const std::string type = call.text("type");
    if (type == "day") return 1;
    if (type == "week") return 2;
    if (type == "month") return 3;
    return call.integer("type", 4);
}

// The start of a rank period: 1 a day, 2 a week, 3 a month, anything else all time.
int64_t periodStart(const Call& call) {
    switch (periodOf(call)) {
        case 1: return call.now - kDay;
        case 2: return call.now - 7 * kDay;
        case 3: return call.now - 30 * kDay;
        default: return 0;
    }
}

// Sums gift values per user, grouped by `column`: "to_id" ranks those who received, "from_id"
// those who gave. The column name is joined into the SQL text, so it must be a literal from this
// code and not come from a request. Equal totals are ordered by user id, which keeps pages
// consistent.
Json userRank(Call& call, const char* column, const char* listKey) {
    Page page = pageOf(call, "next_cursor");
    auto s = call.db.prepare(std::string("SELECT g.") + column +
                             ", u.nickname, u.avatar, SUM(g.stars) AS total, "
                             "EXISTS (SELECT 1 FROM follows f WHERE f.from_id = ?1 AND f.to_id = g." +
                             column + ") FROM gift_records g JOIN users u ON u.id = g." + column +
                             " WHERE g.created_at >= ?2 GROUP BY g." + column +
                             " ORDER BY total DESC, g." + column + " LIMIT ?3 OFFSET ?4");
    // Without a signed-in caller the viewer id is empty. ?1 is used for the "isFocused" test
    // alone, so the ranking itself is the same for everyone.
    s.with(call.user.value_or(""), periodStart(call), page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"userId", s.text(0)},
                        {"userName", s.text(1)},
                        {"userImg", avatarAddress(call, s.text(0), s.text(2))},
                        {"coinsNum", std::to_string(s.integer(3))},
                        {"isFocused", s.integer(4) ? "1" : "0"}});
    }
    return pagedReply(listKey, std::move(list), page);
}

// The home's rank tab ("type" "day", "week" or "month", 10 rows a page, "next_cursor" the
// offset): "ranking" rows of "uid", "nickname", "profile_img", "is_vip" and "score".
Json tabRank(Call& call, const char* column) {
    Page page = pageOf(call, "next_cursor", 10);
    auto s = call.db.prepare(std::string("SELECT g.") + column +
                             ", u.nickname, u.avatar, u.is_vip AND u.vip_expire > ?1, SUM(g.stars) AS total "
                             "FROM gift_records g JOIN users u ON u.id = g." +
                             column + " WHERE g.created_at >= ?2 GROUP BY g." + column + " ORDER BY total DESC, g." +
                             column + " LIMIT ?3 OFFSET ?4");
    // ?1 is the current time: a VIP flag whose expiry has passed shows as 0.
    s.with(call.now, periodStart(call), page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"uid", s.text(0)},
                        {"nickname", s.text(1)},
                        {"profile_img", avatarAddress(call, s.text(0), s.text(2))},
                        {"is_vip", s.integer(3) ? 1 : 0},
                        {"score", std::to_string(s.integer(4))}});
    }
    return pagedReply("ranking", std::move(list), page);
}

// Tells the two users of "/top_stars" apart: a period's name asks for the tab's rows, a number for
// the rank centre's.
bool isTabPeriod(const Call& call) {
    const std::string type = call.text("type");
    return type == "day" || type == "week" || type == "month";
}

// "/top_stars" serves the rank centre's star ranking ("type" 1 to 4) and the rank tab's
// stars ("type" a period's name).
Json starRank(Call& call) { return isTabPeriod(call) ? tabRank(call, "to_id") : userRank(call, "to_id", "hotList"); }
Json richRank(Call& call) { return userRank(call, "from_id", "billionaireList"); }

// A ranking of videos: "userId", "userName", "videoId" and "videoImg" from the first four
// columns of `sql` (bound: the period's start, then the page), the rest from `more`.
Json videoRankList(Call& call, const std::string& sql, const char* listKey,
                   const std::function<void(Json&, const Statement&)>& more) {
    Page page = pageOf(call, "next_cursor");
    auto s = call.db.prepare(sql);
    s.with(periodStart(call), page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        Json row = {{"userId", s.text(0)},
                    {"userName", s.text(1)},
                    {"videoId", s.text(2)},
                    {"videoImg", coverAddress(call, s.text(2), s.text(3))}};
        more(row, s);
        list.push_back(std::move(row));
    }
    return pagedReply(listKey, std::move(list), page);
}

// The period applies to when the gifts were sent, not to the video's age, so an old video can lead
// the day's ranking.
Json giftRank(Call& call) {
    return videoRankList(
        call,
        "SELECT v.user_id, u.nickname, v.id, v.cover, SUM(g.stars) AS total FROM gift_records g "
        "JOIN videos v ON v.id = g.video_id JOIN users u ON u.id = v.user_id "
        "WHERE g.created_at >= ? AND v.deleted = 0 GROUP BY v.id ORDER BY total DESC, v.id LIMIT ? OFFSET ?",
        "giftList", [](Json& row, const Statement& s) { row["coinsNum"] = std::to_string(s.integer(4)); });
}

// Here the period applies to the video's creation time. play_num is its running total, so a week's
// ranking orders videos made in that week by all their plays.
Json videoRank(Call& call) {
    return videoRankList(call,
                         "SELECT v.user_id, u.nickname, v.id, v.cover, v.play_num, v.gift_num FROM videos v "
                         "JOIN users u ON u.id = v.user_id WHERE v.created_at >= ? AND v.deleted = 0 AND "
                         "v.in_review = 0 ORDER BY v.play_num DESC, v.id LIMIT ? OFFSET ?",
                         "videoList", [](Json& row, const Statement& s) {
                             row["playNum"] = std::to_string(s.integer(4));
                             row["giftNum"] = std::to_string(s.integer(5));
                         });
}

// Builds one reply from the first row of four rankings by rewriting the request's parameters and
// calling their handlers directly. The rewritten values stay in call.params afterwards.
Json rankFirsts(Call& call) {
    // The number matters: with "week", isTabPeriod would send starRank to tabRank, whose reply has
    // "ranking" and no "hotList".
    call.params["type"] = "2";  // the week's first places
    call.params["count"] = "1";
    // A cursor left over from the request would make every ranking start further down than its
    // first place.
    call.params.erase("next_cursor");
    Json reply = ok();
    // An empty ranking gives an empty object, so the value() calls below fall back to "" instead
    // of failing on something that is not an object.
    auto first = [](const Json& list) { return list.empty() ? Json::object() : list[0]; };
    Json video = first(videoRank(call)["videoList"]);
    Json rich = first(richRank(call)["billionaireList"]);
    Json star = first(starRank(call)["hotList"]);
    Json gift = first(giftRank(call)["giftList"]);
    reply["videoFirstId"] = video.value("videoId", "");
    reply["videoFirstImg"] = video.value("videoImg", "");
    reply["billionaireFirstUserId"] = rich.value("userId", "");
    reply["billionaireFirstUserImg"] = rich.value("userImg", "");
    reply["hotFirstUserId"] = star.value("userId", "");
    reply["hotFirstUserImg"] = star.value("userImg", "");
    reply["giftFirstVideoId"] = gift.value("videoId", "");
    reply["giftFirstVideoImg"] = gift.value("videoImg", "");
    return reply;
}

// ---- prices, VIP and the bill centre -------------------------------------------------------

Json priceList(Call& call) {
    auto s = call.db.prepare("SELECT pid, kind, price_cents, amount, descript FROM products ORDER BY seq");
    Json coins = Json::array(), vip = Json::array();
    while (s.step()) {
        Json row = {{"pid", s.text(0)}, {"price", yuanText(s.integer(2))}, {"descript", s.text(4)}};
        if (s.text(1) == "vip") {
            row["number"] = std::to_string(s.integer(3));
            vip.push_back(row);
        } else {
            coins.push_back(row);
        }
    }
    return ok({{"star_price", coins}, {"vip_price", vip}});
}

Json vipInfo(Call& call) {
    auto s = call.db.prepare("SELECT coins, is_vip, vip_expire FROM users WHERE id = ?");
    s.with(call.me());
    s.step();
    // The flag alone is not enough: it can stay 1 after the time has run out, so the expiry must
    // also lie ahead.
    bool vip = s.integer(1) && s.integer(2) > call.now;
    return ok({{"s_account", std::to_string(s.integer(0))},
               {"is_vip", vip ? "1" : "0"},
               {"vip_expire", vip ? zonedDateTimeText(s.integer(2)) : ""}});
}

// Serves the coin and the VIP history from one table. `kind` is bound as a value, while listKey
// and amountKey name the reply's fields; "amount" is coins in one case and units of 30 days in the
// other.
Json rechargeRecords(Call& call, const char* kind, const char* listKey, const char* amountKey) {
    Page page = pageOf(call);
    auto s = call.db.prepare(
        "SELECT created_at, amount, channel, status FROM recharges WHERE user_id = ? AND kind = ? "
        "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    // The order ends with id so that records of the same second keep their places between pages.
    s.with(call.me(), kind, page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"rechargeDate", dateTimeText(s.integer(0))},
                        {amountKey, std::to_string(s.integer(1))},
                        {"channel", s.text(2)},
                        {"status", s.text(3)}});
    }
    return pagedReply(listKey, std::move(list), page);
}

// Gifts come with the sender and the catalogue's description. The LEFT JOIN keeps a gift in the
// list even when no row of videos matches it; the other two joins need a match.
Json receivedGifts(Call& call) {
    Page page = pageOf(call);
    auto s = call.db.prepare(
        "SELECT g.created_at, gi.descript, u.nickname, g.from_id, u.avatar, g.stars, g.video_id, v.cover "
        "FROM gift_records g JOIN users u ON u.id = g.from_id JOIN gifts gi ON gi.gid = g.gid "
        "LEFT JOIN videos v ON v.id = g.video_id WHERE g.to_id = ? ORDER BY g.created_at DESC, g.id DESC "
        "LIMIT ? OFFSET ?");
    s.with(call.me(), page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"receivedDate", dateTimeText(s.integer(0))},
                        {"giftDesc", s.text(1)},
                        {"sendUserName", s.text(2)},
                        {"sendUserId", s.text(3)},
                        {"sendUserImg", avatarAddress(call, s.text(3), s.text(4))},
                        {"receivedGoldBeanNum", std::to_string(s.integer(5))},
                        {"videoId", s.text(6)},
                        {"videoImg", coverAddress(call, s.text(6), s.text(7))}});
    }
    return pagedReply("receivedGiftList", std::move(list), page);
}

Json withdrawals(Call& call) {
    Page page = pageOf(call);
    auto s = call.db.prepare(
        "SELECT created_at, beans, rmb, disposed_at, status FROM withdrawals WHERE user_id = ? "
        "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    s.with(call.me(), page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"withDrawDate", dateTimeText(s.integer(0))},
                        {"jinDouNum", std::to_string(s.integer(1))},
                        {"rmbRevenue", s.text(2)},
                        {"disposeDate", s.integer(3) ? dateTimeText(s.integer(3)) : ""},
                        {"disposeStatus", s.text(4)}});
    }
    return pagedReply("jinDouWithDrawList", std::move(list), page);
}

// "goldBeanNum" is the money asked for, in fen, as the exchange form shows it (beans ×
// 100 × the rate); the beans it takes follow from the rate. Only signed authors exchange.
// The withdrawal waits to be processed ("disposeStatus" "0", no "disposeDate").
Json exchangeBeans(Call& call) {
    // A missing amount becomes -1 and is refused with zero and negative ones.
    int64_t fen = call.integer("goldBeanNum", -1);
    if (fen <= 0) return refuse("请输入要兑换的金豆数");
    // Only whole beans can be taken: 1005 fen would be 100.5 beans and is refused, while 1000 fen
    // is 100 beans, exactly the minimum.
    if (fen % kFenPerBean != 0) return refuse("兑换金额不正确");
    const int64_t beans = fen / kFenPerBean;
    if (beans < kMinExchangeBeans) return refuse("至少兑换" + std::to_string(kMinExchangeBeans) + "金豆");
    // Covers the balance test, the subtraction and the withdrawal record, so beans do not leave an
    // account without a record of the payout.
    Transaction tx(call.db);
    if (!call.db.scalar("SELECT signed_author FROM users WHERE id = ?", call.me())) return refuse("您未签约,不能兑换");
    if (call.db.scalar("SELECT beans FROM users WHERE id = ?", call.me()) < beans) return refuse("金豆不足");
    call.db.prepare("UPDATE users SET beans = beans - ? WHERE id = ?").with(beans, call.me()).run();
    call.db.prepare("INSERT INTO withdrawals (user_id, beans, rmb, created_at) VALUES (?, ?, ?, ?)")
        .with(call.me(), beans, yuanText(fen), call.now)
        .run();
    tx.commit();
    return ok({{"reason", "兑换申请已提交"}});
}

Json rechargeAccount(Call& call) {
    auto s = call.db.prepare("SELECT account_name, alipay_account, bank, card_num FROM users WHERE id = ?");
    s.with(call.me());
    s.step();
    // "accountType" is a constant; the other fields come from the user's row.
    return ok({{"username", s.text(0)},
               {"accountType", "0"},
               {"alipayAccount", s.text(1)},
               {"bank", s.text(2)},
               {"cardNum", s.text(3)}});
}

// "userAccumulatedAmount" is what the user's gold beans are worth, in yuan (what an
// exchange can pay out).
Json signInfo(Call& call) {
    auto s = call.db.prepare("SELECT beans, signed_author FROM users WHERE id = ?");
    s.with(call.me());
    s.step();
    // Uses the same rate as exchangeBeans: 250 beans are 2500 fen, shown as "25", and 255 beans
    // show as "25.50".
    return ok({{"userAccumulatedAmount", yuanText(s.integer(0) * kFenPerBean)},
               {"userGoldBeanNum", std::to_string(s.integer(0))},
               {"isSign", s.integer(1) ? "1" : "0"}});
}

// Reports the figures and makes no decision itself. "focusNum" counts those the user follows,
// "fansNum" those who follow the user, and deleted videos are left out of the upload count.
Json signCondition(Call& call) {
    const std::string& me = call.me();
    return ok({{"isPhoneBind", call.db.scalar("SELECT phone IS NOT NULL FROM users WHERE id = ?", me) ? "1" : "0"},
               {"focusNum", std::to_string(call.db.scalar("SELECT COUNT(*) FROM follows WHERE from_id = ?", me))},
               {"fansNum", std::to_string(call.db.scalar("SELECT COUNT(*) FROM follows WHERE to_id = ?", me))},
               {"uploadVideoNum",
                std::to_string(call.db.scalar("SELECT COUNT(*) FROM videos WHERE user_id = ? AND deleted = 0", me))}});
}

// Clearing the flag makes exchangeBeans refuse from then on; the beans already earned stay in the
// account.
Json terminateAgreement(Call& call) {
    call.db.prepare("UPDATE users SET signed_author = 0 WHERE id = ?").with(call.me()).run();
    return ok({{"reason", "已解除签约"}});
}

// The cover page's marks: image stickers first, then marks that place a one-line text
// label ("editStatus" other than "0"; they have no full image).
Json waterMarks(Call& call) {
    Json list = Json::array();
    // Ids run from 1 to kWaterMarkCount and double as picture names. Those above
    // kWaterMarkStickers are the text marks.
    for (int i = 1; i <= kWaterMarkCount; ++i) {
        std::string picture = call.address("pictures/mark/" + std::to_string(i) + ".png");
        const bool text = i > kWaterMarkStickers;
        list.push_back({{"waterId", std::to_string(i)},
                        {"editStatus", text ? "1" : "0"},
                        {"img", text ? std::string() : picture},
                        {"littleImg", picture},
                        {"waterType", 1}});
    }
    return ok({{"warterMarkList", list}});
}

// ---- payments -----------------------------------------------------------------------

struct Product {
    std::string pid, kind, descript;
    // The price is in cents. `amount` is coins for a coin product and units of 30 days for a VIP
    // one, as credit applies it.
    int64_t cents = 0, amount = 0;
};

std::optional<Product> productOf(Call& call, const std::string& pid) {
    auto s = call.db.prepare("SELECT pid, kind, price_cents, amount, descript FROM products WHERE pid = ?");
    s.with(pid);
    if (!s.step()) return std::nullopt;
    // The values follow the order of the struct's fields, not of the columns, so column 4, the
    // description, comes third.
    return Product{s.text(0), s.text(1), s.text(4), s.integer(2), s.integer(3)};
}

// Gives the user what the product buys and writes the recharge record.
void credit(Call& call, const std::string& user, const Product& p, const std::string& channel,
            const std::optional<std::string>& transaction) {
    if (p.kind == "vip") {
        // New time is added to the later of now and the present expiry, so time left is kept. With
        // 10 days left and an amount of 3, the expiry moves to 100 days from now; after a lapse it
        // is 90 days from now.
        call.db.prepare("UPDATE users SET is_vip = 1, vip_expire = MAX(vip_expire, ?1) + ?2 WHERE id = ?3")
            .with(call.now, p.amount * 30 * kDay, user)
            .run();
    } else {
        call.db.prepare("UPDATE users SET coins = coins + ? WHERE id = ?").with(p.amount, user).run();
    }
    // The transaction id written here is what appleCharge looks up to tell that a purchase has
    // been credited.
    call.db.prepare(
            "INSERT INTO recharges (user_id, kind, amount, channel, status, created_at, transaction_id) "
            "VALUES (?, ?, ?, ?, '1', ?, ?)")
        .with(user, p.kind, p.amount, channel, call.now, transaction)
        .run();
}

// Records an order after checking that its amount is the product's price.
std::optional<Json> placeOrder(Call& call, const std::string& channel, const std::string& pid, int64_t cents,
                               const std::string& tradeNo) {
    auto product = productOf(call, pid);
    if (!product) return refuse("商品不存在");
    if (cents != product->cents) return refuse("订单金额与商品价格不符");
    if (tradeNo.empty() || tradeNo.size() > 64) return refuse("订单号不正确");
    // The search for the trade number and the insert belong to one transaction, so two requests
    // cannot both find the number free.
    Transaction tx(call.db);
    auto s = call.db.prepare("SELECT user_id FROM orders WHERE trade_no = ?");
    s.with(tradeNo);
    if (s.step()) {
        // A trade number belongs to the first user who places an order with it. The same user may
        // ask again, for instance to get a new signature, and no second row is written.
        if (s.text(0) != call.me()) return refuse("订单号已被使用");
        return std::nullopt;  // the same order signed again
    }
    call.db.prepare(
            "INSERT INTO orders (trade_no, user_id, pid, channel, amount_cents, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .with(tradeNo, call.me(), pid, channel, cents, call.now)
        .run();
    tx.commit();
    return std::nullopt;
}

// Records the order, then signs the order text that the client hands to the vendor's SDK.
// "total_fee" is decimal yuan here, unlike in wechatPackage, where it is a whole number of cents.
Json alipaySign(Call& call) {
    auto cents = centsOf(call.text("total_fee"));
    if (!cents) return refuse("订单金额不正确");
    if (auto refused = placeOrder(call, "alipay", call.text("pid"), *cents, call.text("out_trade_no"))) return *refused;
    // The order text as the application writes it, signed with the payment server's key.
    std::string text;
    // The order of the keys is part of what is signed: a client that puts its own text together in
    // another order would hold a signature that does not match. Absent fields are skipped, not
    // written empty.
    for (const char* key : {"partner", "seller_id", "out_trade_no", "subject", "body", "total_fee", "notify_url",
                            "service", "payment_type", "_input_charset", "it_b_pay", "show_url", "return_url"}) {
        if (!call.has(key)) continue;
        if (!text.empty()) text += "&";
        text += std::string(key) + "=\"" + call.text(key) + "\"";
    }
    std::string key = worldSecret(call, "vendor_rsa_key", newRsaPrivateKeyPem);
    std::string sign = rsaSha1SignBase64(text, key);
    // An empty signature means that signing failed. The order is already recorded then, and
    // placeOrder accepts the same number on the next try.
    if (sign.empty()) return refuse("签名失败,请稍后再试");
    return ok({{"alipay_sign", sign}});
}

// The text a store receipt's "signature" signs: its type, transaction, buyer, product,
// quantity and date, one a line; none when a field is missing or of another kind.
std::optional<std::string> receiptSigningText(const Json& receipt) {
    if (!receipt.is_object()) return std::nullopt;
    auto text = [&](const char* key) { return receipt.contains(key) && receipt[key].is_string(); };
    auto whole = [&](const char* key) { return receipt.contains(key) && receipt[key].is_number_integer(); };
    // Kinds are checked as well as presence, because the get calls below throw when a value has
    // another type.
    if (!text("receipt-type") || !text("transaction_id") || !text("buyer") || !text("product_id") ||
        !whole("quantity") || !whole("purchase_date"))
        return std::nullopt;
    return receipt["receipt-type"].get<std::string>() + "\n" + receipt["transaction_id"].get<std::string>() + "\n" +
           receipt["buyer"].get<std::string>() + "\n" + receipt["product_id"].get<std::string>() + "\n" +
           std::to_string(receipt["quantity"].get<int64_t>()) + "\n" +
           std::to_string(receipt["purchase_date"].get<int64_t>());
}

// The store's server, as the store's own would: the signed-in buyer of a product of the
// price list ("product_id", "quantity") gets a transaction number and a receipt that names
// them, signed with the store's key; the payment server checks it, for that buyer, before
// it credits anything, and credits each receipt once.
Json issueReceipt(Call& call) {
    const std::string product = call.text("product_id");
    const int64_t quantity = call.integer("quantity", 1);
    if (product.empty() || product.size() > 64 || !productOf(call, product)) return refuse("商品不正确");
    if (quantity < 1 || quantity > 10) return refuse("数量不正确");
    // Reduced to at most 15 digits to match the width used below.
    const uint64_t number = std::stoull(randomHex(8), nullptr, 16) % 1000000000000000ULL;
    char transaction[20];
    // A leading 2 and 15 digits padded with zeros make 16 characters, which fit the buffer with
    // the terminator: 42 becomes "2000000000000042".
    std::snprintf(transaction, sizeof transaction, "2%015llu", static_cast<unsigned long long>(number));
    Json receipt = {{"receipt-type", "stand-in"},
                    {"transaction_id", transaction},
                    {"buyer", call.me()},
                    {"product_id", product},
                    {"quantity", quantity},
                    {"purchase_date", call.now}};
    // The optional can be read without a test because all six fields were set just above with the
    // kinds that receiptSigningText wants.
    receipt["signature"] = hmacSha256Hex(call.settings.storeReceiptKey, *receiptSigningText(receipt));
    // The receipt is also kept on the server's side. appleCharge needs this row as well as a good
    // signature, and marks it when the purchase is credited.
    call.db.prepare("INSERT INTO store_receipts (transaction_id, buyer, product_id, quantity, issued_at) "
                    "VALUES (?, ?, ?, ?, ?)")
        .with(std::string(transaction), call.me(), product, quantity, call.now)
        .run();
    call.log("store: receipt " + std::string(transaction) + " for " + product + " bought by " + call.me());
    return ok({{"transaction_id", transaction}, {"receipt", receipt.dump()}});
}

// Credits a purchase in three stages: decode the receipt, check its signature and that it names
// this caller, product and transaction, then find the issued row under a transaction and use it
// up. A receipt failing either of the first two stages gets one answer, whatever the reason.
Json appleCharge(Call& call) {
    if (call.text("charge_type") != "apple") return refuse("不支持的充值方式");
    auto product = productOf(call, call.text("product"));
    if (!product) return refuse("商品不存在");
    // The application sends the receipt as Base64 in lines of 64 characters; the raw
    // receipt text is taken too.
    std::string receiptText = call.text("receipt");
    // JSON text starts with '{', which is not a Base64 character, so the first character tells the
    // two forms apart. The larger limit allows for the encoding: 2048 bytes become 2732
    // characters, plus line breaks.
    if (receiptText.size() <= 4096 && !receiptText.empty() && receiptText.front() != '{') {
        if (auto decoded = base64Decode(receiptText)) receiptText = *decoded;
    }
    // With exceptions turned off, bad JSON gives a discarded value and overlong text a null one.
    // Neither is an object, so receiptSigningText answers nothing and the receipt is refused
    // below.
    Json receipt = receiptText.size() <= 2048 ? Json::parse(receiptText, nullptr, false) : Json();
    // A receipt of the store's server, signed with its key, for the caller, the product
    // and the transaction named.
    const auto signedText = receiptSigningText(receipt);
    const std::string transaction = call.text("transcationid");
    // The order of these tests matters: signedText must exist before it is read, and "signature"
    // must be present and a string before get. The later value() calls rely on receiptSigningText
    // having found those fields to be strings.
    bool valid = signedText && receipt.contains("signature") && receipt["signature"].is_string() &&
                 equalsConstantTime(hmacSha256Hex(call.settings.storeReceiptKey, *signedText),
                                    receipt["signature"].get<std::string>()) &&
                 receipt.value("receipt-type", "") == "stand-in" && receipt.value("product_id", "") == product->pid &&
                 receipt.value("buyer", "") == call.me() && receipt.value("transaction_id", "") == transaction &&
                 !transaction.empty();
    if (!valid) return refuse("购买凭证无效");
    Transaction tx(call.db);
    // Issued by the store to this buyer for this product, and not credited yet.
    int64_t creditedAt = 0;
    {
        auto issued = call.db.prepare(
            "SELECT credited_at FROM store_receipts WHERE transaction_id = ? AND buyer = ? AND product_id = ?");
        issued.with(transaction, call.me(), product->pid);
        if (!issued.step()) return refuse("购买凭证无效");
        creditedAt = issued.integer(0);
    }
    // A receipt counts as used when its own row is marked or a recharge already carries its
    // transaction id.
    if (creditedAt != 0 ||
        call.db.scalar("SELECT COUNT(*) FROM recharges WHERE transaction_id = ?", transaction) > 0)
        return refuse("该交易已处理");
    // The mark and the credit are in one transaction: either the receipt is used up and the user
    // has the goods, or neither happened.
    call.db.prepare("UPDATE store_receipts SET credited_at = ? WHERE transaction_id = ?").with(call.now, transaction).run();
    credit(call, call.me(), *product, "App Store", transaction);
    tx.commit();
    // Read after the commit, so the reply shows the balance with the purchase included.
    auto s = call.db.prepare("SELECT coins, is_vip, vip_expire FROM users WHERE id = ?");
    s.with(call.me());
    s.step();
    return ok({{"reason", "充值成功"},
               {"coins", std::to_string(s.integer(0))},
               {"is_vip", s.integer(1) ? "1" : "0"},
               {"vip_expire", s.integer(1) ? zonedDateTimeText(s.integer(2)) : ""}});
}

Json wechatToken(Call& call) {
    if (call.text("appid") != call.settings.wechatAppId) return refuse("应用标识不正确");
    std::string token = randomHex(16);
    // The token lives for 7200 seconds, two hours, the same time the reply announces; wechatPrepay
    // tests the expiry.
    call.db.prepare("INSERT INTO pay_tokens (token, expires_at) VALUES (?, ?)").with(token, call.now + 7200).run();
    return ok({{"access_token", token}, {"expires_in", 7200}});
}

// Records the order, then returns the package text with its signature at the end. "total_fee" is
// taken as whole cents; a missing one becomes -1 and is refused.
Json wechatPackage(Call& call) {
    int64_t cents = call.integer("total_fee", -1);
    if (cents < 0) return refuse("订单金额不正确");
    if (auto refused = placeOrder(call, "wechat", call.text("product"), cents, call.text("out_trade_no"))) return *refused;
    std::string text;
    // Keys are in alphabetical order, and an absent one is still written with an empty value,
    // unlike in alipaySign, so the text has all nine fields.
    for (const char* key : {"bank_type", "body", "fee_type", "input_charset", "notify_url", "out_trade_no", "partner",
                            "spbill_create_ip", "total_fee"}) {
        if (!text.empty()) text += "&";
        text += std::string(key) + "=" + call.text(key);
    }
    std::string key = worldSecret(call, "wechat_partner_key", [] { return randomHex(16); });
    // The key takes part in the digest only; the returned package carries the text and the digest,
    // not the key.
    std::string sign = md5Hex(text + "&key=" + key);
    for (char& c : sign) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ok({{"weixin_package", text + "&sign=" + sign}});
}

Json wechatSign(Call& call) {
    if (call.text("appid") != call.settings.wechatAppId) return refuse("应用标识不正确");
    std::map<std::string, std::string> fields;
    for (const char* key : {"appid", "noncestr", "package", "timestamp", "traceid", "prepayid", "partnerid"})
        if (call.has(key)) fields[key] = call.text(key);
    // Joins the signed fields but is not sent back. The map sorts by name, so it lands between
    // "appid" and "noncestr" whatever the order of insertion.
    fields["appkey"] = worldSecret(call, "wechat_app_key", [] { return randomHex(32); });
    std::string text;
    for (const auto& [k, v] : fields) text += (text.empty() ? "" : "&") + k + "=" + v;
    return ok({{"weixin_sign", sha1Hex(text)}});
}

// The chat platform's prepay endpoint (not an envelope: "errcode" and "prepayid").
Json wechatPrepay(Call& call) {
    // Counts a token only while its expiry lies ahead, so an unknown and an expired token get the
    // same answer.
    if (call.db.scalar("SELECT COUNT(*) FROM pay_tokens WHERE token = ? AND expires_at > ?", call.text("access_token"),
                       call.now) == 0)
        return {{"errcode", 40001}, {"errmsg", "invalid credential"}};
    if (call.text("appid") != call.settings.wechatAppId || !call.has("package") || !call.has("app_signature"))
        return {{"errcode", 40002}, {"errmsg", "invalid parameter"}};
    // A new id for each call, tied below to the trade number; vendorNotification follows it back
    // to the order.
    std::string prepay = "wx" + randomHex(14);
    std::string package = call.text("package");
    std::string tradeNo;
    if (auto at = package.find("out_trade_no="); at != std::string::npos) {
        // 13 is the length of "out_trade_no=". From "...&out_trade_no=A1&partner=..." this takes
        // "A1"; when no '&' follows, it takes the rest of the text.
        tradeNo = package.substr(at + 13, package.find('&', at) == std::string::npos ? std::string::npos
                                                                                       : package.find('&', at) - at - 13);
    }
    call.db.prepare("INSERT INTO prepays (prepay_id, trade_no, created_at) VALUES (?, ?, ?)")
        .with(prepay, tradeNo, call.now)
        .run();
    return {{"errcode", 0}, {"errmsg", "Success"}, {"prepayid", prepay}};
}

// A vendor's payment notification: "out_trade_no", "trade_status" and "sign", the
// HMAC-SHA256 of "out_trade_no=<n>&trade_status=<s>" with the server's own
// "paymentNotifyKey", which only the vendors' servers that this server plays know. The
// chat platform names the order by its prepay id instead: "prepay_id=<p>&trade_status=<s>"
// is signed then.
Json vendorNotification(Call& call) {
    // An order number takes precedence; the prepay id is used only when no order number was sent.
    const bool byPrepay = !call.has("out_trade_no") && call.has("prepay_id");
    std::string tradeNo = call.text("out_trade_no"), status = call.text("trade_status");
    const std::string& key = call.settings.paymentNotifyKey;
    std::string signedText = byPrepay ? "prepay_id=" + call.text("prepay_id") + "&trade_status=" + status
                                      : "out_trade_no=" + tradeNo + "&trade_status=" + status;
    std::string expected = hmacSha256Hex(key, signedText);
    // Tested before the status or any order is looked at, so an unsigned request learns nothing
    // about orders.
    if (!equalsConstantTime(expected, call.text("sign"))) return refuse(kStateBadSignature, "签名错误");
    // Other statuses are acknowledged and change nothing; the order stays pending for a later
    // success.
    if (status != "TRADE_SUCCESS" && status != "SUCCESS") return ok();
    // The search for a pending order, the credit and the change to 'paid' form one step, so two
    // notifications arriving together cannot both credit it.
    Transaction tx(call.db);
    if (byPrepay) {
        auto p = call.db.prepare("SELECT trade_no FROM prepays WHERE prepay_id = ?");
        p.with(call.text("prepay_id"));
        if (!p.step()) return ok();  // no such prepay id: nothing to pay
        tradeNo = p.text(0);
    }
    std::string user, pid, channel;
    {
        auto s = call.db.prepare("SELECT user_id, pid, channel FROM orders WHERE trade_no = ? AND status = 'pending'");
        s.with(tradeNo);
        if (!s.step()) return ok();  // unknown or already paid: nothing to do again
        user = s.text(0);
        pid = s.text(1);
        channel = s.text(2);
    }
    auto product = productOf(call, pid);
    // The "order-" prefix keeps these ids apart from the store's transaction numbers, which share
    // the transaction_id column.
    if (product) credit(call, user, *product, channel == "alipay" ? "支付宝" : "微信支付", "order-" + tradeNo);
    call.db.prepare("UPDATE orders SET status = 'paid', paid_at = ? WHERE trade_no = ?").with(call.now, tradeNo).run();
    tx.commit();
    call.log("order " + tradeNo + " paid");
    return ok();
}

// The vendor's server tells the payment server of a paid order (`fields` in the order
// they are signed), as its notification would.
Json notifyPaid(Call& call, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string signedText;
    // Everything from the paying request goes. A leftover "out_trade_no" would otherwise make a
    // prepay notification look like one by order number.
    call.params.clear();
    for (const auto& [k, v] : fields) {
        signedText += (signedText.empty() ? "" : "&") + k + "=" + v;
        call.params[k] = v;
    }
    call.params["sign"] = hmacSha256Hex(call.settings.paymentNotifyKey, signedText);
    return vendorNotification(call);
}

// "%XX" escapes undone (an escaped order signature).
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands, so "a%2" is unchanged,
        // while "%2B" becomes "+". A plain '+' is kept and does not turn into a space, as Base64
        // needs.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of `key="..."` in an order text, "" when none.
std::string orderValue(const std::string& order, const std::string& key) {
    const std::string needle = key + "=\"";
    for (size_t at = order.find(needle); at != std::string::npos; at = order.find(needle, at + 1)) {
        // A match counts only at the start or right after '&'. Looking for "trade_no" in
        // out_trade_no="5" hits the middle of the longer key, after '_', and goes on searching.
        if (at != 0 && order[at - 1] != '&') continue;
        size_t end = order.find('"', at + needle.size());
        return end == std::string::npos ? "" : order.substr(at + needle.size(), end - at - needle.size());
    }
    return "";
}

// The payment vendor's server, as the vendor's own would: pays "order", the order text
// handed to its SDK, when it carries the payment server's signature of that text
// ('&sign="<escaped Base64>"&sign_type="RSA"' after it), then notifies the payment server.
Json vendorAlipayPay(Call& call) {
    const std::string order = call.text("order");
    const std::string marker = "&sign=\"";
    // Searches from the end, so an earlier '&sign="' within a value stays part of the text. The
    // '&sign_type=' that follows does not match the marker, which needs '=' right after "sign".
    const size_t at = order.rfind(marker);
    const size_t end = at == std::string::npos ? at : order.find('"', at + marker.size());
    if (order.size() > 8192 || end == std::string::npos) return refuse("订单格式不正确");
    const std::string text = order.substr(0, at);
    const std::string sign = percentDecoded(order.substr(at + marker.size(), end - at - marker.size()));
    const std::string key = worldSecret(call, "vendor_rsa_key", newRsaPrivateKeyPem);
    // Signs the text again with the stored key and compares the results. This holds only while
    // alipaySign uses the same key name and the client has passed the text on unchanged.
    if (!equalsConstantTime(rsaSha1SignBase64(text, key), sign)) return refuse(kStateBadSignature, "订单签名错误");
    return notifyPaid(call, {{"out_trade_no", orderValue(text, "out_trade_no")}, {"trade_status", "TRADE_SUCCESS"}});
}

// The chat platform's server: pays a prepay id that its prepay endpoint issued (to a
// caller with a valid access token), then notifies the payment server.
Json vendorWechatPay(Call& call) {
    if (call.text("appid") != call.settings.wechatAppId) return refuse("应用标识不正确");
    const std::string prepay = call.text("prepayid");
    if (prepay.empty() || call.db.scalar("SELECT COUNT(*) FROM prepays WHERE prepay_id = ?", prepay) == 0)
        return refuse(kStateNotFound, "预支付交易不存在");
    return notifyPaid(call, {{"prepay_id", prepay}, {"trade_status", "SUCCESS"}});
}

}  // namespace

// Lambdas fix the column, kind or field names where one handler serves several routes. The two
// callbacks share vendorNotification and are open to anyone, as a vendor has no user session; the
// signature stands in for it. The receipt route needs a signed-in user because the receipt names
// the buyer.
void addWalletRoutes(std::vector<Route>& routes) {
    routes.push_back({"/gift_list", Access::Anyone, true, {}, giftList});
    routes.push_back({"/gift", Access::User, true, {"uid"}, sendGift});
    routes.push_back({"/top_defender", Access::Anyone, true, {},
                      [](Call& call) { return guardList(call, call.has("next_cur") ? "next_cur" : "next_cursor"); }});
    routes.push_back({"/top_stars", Access::Anyone, true, {}, starRank});
    routes.push_back({"/getBillionaireRank", Access::Anyone, true, {}, richRank});
    routes.push_back({"/top_tuhaos", Access::Anyone, true, {}, [](Call& call) { return tabRank(call, "from_id"); }});
    routes.push_back({"/getGiftRank", Access::Anyone, true, {}, giftRank});
    routes.push_back({"/getVideoRank", Access::Anyone, true, {}, videoRank});
    routes.push_back({"/getFirstDetail", Access::Anyone, true, {}, rankFirsts});
    routes.push_back({"/price_list", Access::Anyone, true, {}, priceList});
    routes.push_back({"/vip_info", Access::User, true, {"uid"}, vipInfo});
    routes.push_back({"/getUserReChargeCoinsHistory", Access::User, true, {},
                      [](Call& call) { return rechargeRecords(call, "coins", "rechargeCoinsList", "coinNum"); }});
    routes.push_back({"/getUserReChargeVipHistory", Access::User, true, {},
                      [](Call& call) { return rechargeRecords(call, "vip", "rechargeVipList", "times"); }});
    routes.push_back({"/getUserReceivedGiftHistory", Access::User, true, {}, receivedGifts});
    routes.push_back({"/getUserJinDouWithDrawHistory", Access::User, true, {}, withdrawals});
    routes.push_back({"/convertIntoRenMinBi", Access::User, true, {}, exchangeBeans});
    routes.push_back({"/getUserRechargeAccountInfo", Access::User, true, {}, rechargeAccount});
    routes.push_back({"/getSignInfo", Access::User, true, {}, signInfo});
    routes.push_back({"/getCurrentSignCondition", Access::User, true, {}, signCondition});
    routes.push_back({"/terminateAnAgreement", Access::User, true, {}, terminateAgreement});
    routes.push_back({"/water_mark_list", Access::Anyone, true, {}, waterMarks});
    routes.push_back({"/zfb_genSign", Access::User, true, {"uid"}, alipaySign});
    routes.push_back({"/charge", Access::User, true, {"uid"}, appleCharge});
    routes.push_back({"/wx_gettoken", Access::User, true, {}, wechatToken});
    routes.push_back({"/wx_genPackage", Access::User, true, {"uid"}, wechatPackage});
    routes.push_back({"/wx_genSign", Access::User, true, {}, wechatSign});
    routes.push_back({"/pay/genprepay", Access::Anyone, false, {}, wechatPrepay});
    routes.push_back({"/zfb_Callback", Access::Anyone, false, {}, vendorNotification});
    routes.push_back({"/wx_Callback", Access::Anyone, false, {}, vendorNotification});
    // The outside vendors' own servers, which the SDK stand-ins ask.
    routes.push_back({"/vendor/alipay/pay", Access::Anyone, false, {}, vendorAlipayPay});
    routes.push_back({"/vendor/wechat/pay", Access::Anyone, false, {}, vendorWechatPay});
    routes.push_back({"/vendor/store/receipt", Access::User, false, {}, issueReceipt});
}

}  // namespace standin
