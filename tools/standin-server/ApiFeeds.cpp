// Configuration and upgrade check; video feeds, the video page, comments, likes,
// reports, adverts, video search and moderation.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Server.h"

namespace standin {

namespace {

// Videos the feeds may show: published, not deleted and not waiting for review.
const char* const kShown = "v.deleted = 0 AND v.in_review = 0 ";

Json config(Call& call) {
    const std::string& base = call.base;
    Json reply = ok();
    // The client has a separate address for each service, and each of them leads back to this one
    // server, at the address the request itself came with.
    for (const char* key : {"http_server", "http_upload_server", "tcp_upload_server", "apns_server", "pm_server",
                            "pay_server", "flip_server", "share_server"}) {
        reply[key] = base;
    }
    reply["show_ad"] = "1";
    reply["uploadChannel"] = "quvela";
    reply["show_rank"] = "1";
    reply["videoDefinition"] = 1500000;
    reply["videoFrame"] = 30;
    reply["needFansNum"] = 10;
    reply["needFocusNum"] = 10;
    reply["needUploadVideoNum"] = 3;
    reply["minRechargeGoldBeanNum"] = 100;
    reply["iosRechargeRate"] = 0.1;
    reply["switch"] = {{"alipay", 1}, {"weixinpay", 1}, {"isfilter", 1}, {"review_new_video", 1}};
    reply["shareSina"] = "我在Quvela发现了一个有趣的视频";
    reply["shareQq"] = "快来Quvela看看这个视频";
    reply["shareQqzone"] = "快来Quvela看看这个视频";
    reply["shareWx"] = "送你一个有趣的视频";
    reply["shareWxtimeline"] = "我在Quvela发现了一个有趣的视频";
    return reply;
}

Json versionControl(Call& call) {
    // No newer version: the application asks nobody to upgrade.
    return ok({{"version_state", "0"},
               {"new_kernel_version", "1.0"},
               {"client_download_url", call.base + "/aboutMe.do?version=1.0"}});
}

// The hot lists by "type": the hot score (plays, likes and gifts) of the videos of the
// square, weighed by age for the day's and the week's list.
const char* hotScoreOf(const std::string& type) {
    // The text is SQL, not a number. 100 plays, 2 likes and a gift value of 1 give 100 + 100 + 20
    // = 220. The strings are static because the function hands out pointers into them.
    static const std::string score = "(v.play_num + 50 * v.like_num + 20 * v.gift_value)";
    // Hours since the video was made, never below zero.
    static const std::string hours = "MAX(0.0, (?2 - v.created_at) / 3600.0)";
    // Falls with the square of the age: a score of 220 counts 55 when new (220 / 4) and 2.2 after
    // eight hours (220 / 100). The + 2 avoids a division by zero and keeps the first minutes from
    // outweighing everything. ?2 is the current time, which the caller has to bind.
    static const std::string day = score + " / ((" + hours + " + 2) * (" + hours + " + 2))";
    // Falls much more slowly: 220 is halved to 110 after one day and is down to 55 after three.
    static const std::string week = score + " / (" + hours + " / 24.0 + 1)";
    if (type.empty() || type == "top_day") return day.c_str();
    if (type == "top_week") return week.c_str();
    if (type == "top_month" || type == "top_all") return score.c_str();
    // An unknown type gives a null pointer, which hotList must test before it builds any SQL.
    return nullptr;
}

// Random sessions started so far: two started in the same second differ.
std::atomic<uint64_t> randomSessions{1};

// A random session of the hot list: its seed, how many videos of the hot order lead it
// (the page the client already shows in that order), and where the next page starts.
// Written "r<seed>-<head>-<offset>"; a plain number N starts a new session after N videos
// in the hot order (0: all shuffled).
struct RandomCursor {
    uint64_t seed = 0;
    int64_t head = 0;
    int64_t offset = 0;

    static std::optional<RandomCursor> parse(const std::string& text) {
        RandomCursor c;
        unsigned long long seed = 0;
        long long head = 0, offset = 0;
        char tail = 0;
        // The %c at the end catches leftovers: "r5-20-40" fills three fields and is accepted,
        // "r5-20-40x" fills four and is not. A plain number fills none and comes back as no
        // cursor, which hotList takes as the start of a new session.
        if (std::sscanf(text.c_str(), "r%llu-%lld-%lld%c", &seed, &head, &offset, &tail) == 3 && head >= 0 &&
            offset >= 0 && head <= 100000 && offset <= 100000) {
            // The remainder keeps any number a client sends in the range hotList uses for its own
            // seeds, so the value also fits a signed 64-bit parameter.
            c.seed = seed % 2147483646ULL;
            c.head = head;
            c.offset = offset;
            return c;
        }
        return std::nullopt;
    }
    std::string text() const {
        return "r" + std::to_string(seed) + "-" + std::to_string(head) + "-" + std::to_string(offset);
    }
};

Json hotList(Call& call) {
    const char* score = hotScoreOf(call.text("type"));
    if (!score) return refuse("列表类型不正确");
    Page page = pageOf(call);
    // ROW_NUMBER starts at 1; the - 1 makes ranks start at 0, so that "rank < head" selects
    // exactly head videos. Equal scores are ordered by v.id here and in the plain list below, so
    // both agree on the order.
    const std::string rank = std::string("ROW_NUMBER() OVER (ORDER BY ") + score + " DESC, v.id) - 1";
    // A plain "cursor" wins over "rand_cursor", and a request with neither gets the hot order too.
    if (call.has("cursor") || !call.has("rand_cursor")) {
        Json list = videosWhere(call,
                                std::string(kVideoSelect) + "WHERE " + kShown + "AND v.plaza = 1 ORDER BY " + score +
                                    " DESC, v.id LIMIT ?3 OFFSET ?4",
                                call.now, page.fetch(), page.offset);
        return pagedReply("video_list", std::move(list), page);
    }
    // Random paging: the head in the hot order, then the rest in an order drawn from the seed
    // (each row's own number scrambled, times a multiplier of the seed, modulo a prime: a
    // different order for every seed).
    RandomCursor cursor;
    if (auto parsed = RandomCursor::parse(call.text("rand_cursor"))) {
        cursor = *parsed;
    } else {
        // The client has already shown the first N videos in the hot order, so the session skips
        // them by starting at offset N. With 0 there is no head and the whole list is shuffled
        // from the start.
        cursor.head = std::clamp<int64_t>(call.integer("rand_cursor", 0), 0, 100000);
        cursor.offset = cursor.head;
        // The time alone would give two sessions of the same second the same order; the counter
        // sets them apart.
        cursor.seed = (uint64_t(call.now) * 2654435761ULL + randomSessions.fetch_add(1) * 40503ULL) % 2147483646ULL;
    }
    // Head videos sort by their rank, 0 to head - 1. The others sort by head plus a number that is
    // never negative, so they always follow. Both factors of the product are below 2^31, so it
    // fits into 64 bits. The multiplier ?4 is at least 1; with 0 all keys would be equal and the
    // shuffle would fall back to the id order.
    Json list = videosWhere(
        call,
        "WITH ranked AS (SELECT v.id AS vid, v.rowid AS rid, " + rank + " AS r FROM videos v WHERE " + kShown +
            "AND v.plaza = 1) " + kVideoSelect + "JOIN ranked k ON k.vid = v.id "
            "ORDER BY CASE WHEN k.r < ?3 THEN k.r ELSE ?3 + (k.rid * 48271 % 2147483647) * ?4 % 2147483647 END, v.id "
            "LIMIT ?5 OFFSET ?6",
        call.now, cursor.head, int64_t(cursor.seed % 2147483646 + 1), page.fetch(), cursor.offset);
    Json reply = ok();
    // page.fetch() may bring more rows than the page shows. A surplus proves that there is a next
    // page; it is cut off, and without it no next_cursor is sent.
    if (int64_t(list.size()) > page.count) {
        list.erase(list.begin() + page.count, list.end());
        // Seed and head stay the same and only the offset moves on, so the next page continues in
        // the same shuffled order: with head 20 and pages of 20, "r5-20-20" is followed by
        // "r5-20-40".
        RandomCursor next = cursor;
        next.offset = cursor.offset + page.count;
        reply["next_cursor"] = next.text();
    }
    reply["video_list"] = std::move(list);
    return reply;
}

Json latestList(Call& call) {
    std::string type = call.text("type");
    // This route knows one order only; the type may be left out, but any other value is refused.
    if (!type.empty() && type != "latest") return refuse("列表类型不正确");
    Page page = pageOf(call);
    Json list = videosWhere(call,
                            std::string(kVideoSelect) + "WHERE " + kShown + "ORDER BY v.created_at DESC, v.id "
                                "LIMIT ?2 OFFSET ?3",
                            page.fetch(), page.offset);
    return pagedReply("video_list", std::move(list), page);
}

Json followList(Call& call) {
    Page page = pageOf(call);
    Json list = videosWhere(call,
                            std::string(kVideoSelect) + "WHERE " + kShown +
                                "AND v.user_id IN (SELECT to_id FROM follows WHERE from_id = ?2) "
                                "ORDER BY v.created_at DESC, v.id LIMIT ?3 OFFSET ?4",
                            call.me(), page.fetch(), page.offset);
    return pagedReply("video_list", std::move(list), page);
}

// How far around the caller the same city reaches.
constexpr double kSameCityKm = 60;

// Videos made near the caller (the position of the headers, else the user's own), the
// nearest first, each with its distance in metres.
Json nearbyList(Call& call) {
    Page page = pageOf(call);
    auto [lat, lon] = call.position();
    // A position of 0, 0 stands for "unknown". If the signed-in user has none stored either, the
    // query is skipped and the answer is an empty page.
    if (lat == 0 && lon == 0 && call.user) {
        auto s = call.db.prepare("SELECT latitude, longitude FROM users WHERE id = ?");
        s.with(call.me());
        if (s.step()) {
            lat = s.real(0);
            lon = s.real(1);
        }
    }
    std::vector<std::pair<double, Json>> near;
    if (lat != 0 || lon != 0) {
        // A box around the circle first, the exact distance after.
        const double dLat = kSameCityKm / 111.0;
        // Degrees of longitude get narrower towards the poles: at latitude 60 the cosine is 0.5
        // and the box needs about 1.08 degrees. The lower bound of 0.05 keeps the divisor away
        // from zero.
        const double dLon = kSameCityKm / (111.0 * std::max(0.05, std::cos(lat * M_PI / 180)));
        Statement s = call.db.prepare(std::string(kVideoSelect) + "WHERE " + kShown +
                                      "AND v.latitude BETWEEN ?2 AND ?3 AND v.longitude BETWEEN ?4 AND ?5");
        // ?1 belongs to kVideoSelect and is the person looking, empty for a guest.
        s.with(call.user.value_or(""), lat - dLat, lat + dLat, lon - dLon, lon + dLon);
        while (s.step()) {
            // Columns 19 and 20 are the video's latitude and longitude in kVideoSelect; a change
            // of that list has to be followed here.
            double km = distanceKm(lat, lon, s.real(19), s.real(20));
            // The corners of the box lie up to about 85 km away, so the box alone lets in videos
            // from outside the circle.
            if (km > kSameCityKm) continue;
            Json v = videoJson(call, s);
            v["videoImage"] = v["video_screenshots"];
            v["distance"] = std::to_string(int64_t(std::llround(km * 1000)));
            near.emplace_back(km, std::move(v));
        }
    }
    // Videos at the same distance are ordered by id, so the order does not depend on how the
    // database returned them and pages do not overlap.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second["video_id"] < b.second["video_id"];
    });
    Json list = Json::array();
    // The paging happens here and not in the SQL, because the exact distance is known only after
    // the rows have been read. An offset behind the end gives an empty list.
    for (int64_t i = page.offset; i < int64_t(near.size()) && i < page.offset + page.fetch(); ++i)
        list.push_back(std::move(near[size_t(i)].second));
    return pagedReply("nearByVideoList", std::move(list), page);
}

Json adverts(Call& call) {
    auto s = call.db.prepare("SELECT id, title, url, zoom FROM adverts WHERE place = ? ORDER BY id");
    // Without a type the adverts of place "1" are meant.
    s.with(call.has("type") ? call.text("type") : std::string("1"));
    Json list = Json::array();
    while (s.step()) {
        // The pages are the server's own (a path), or outside addresses kept as they are.
        std::string url = s.text(2);
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = call.address(url);
        // The picture has no column of its own: its address follows from the id, so advert 3 needs
        // pictures/advert/3.png.
        list.push_back({{"img", call.address("pictures/advert/" + std::to_string(s.integer(0)) + ".png")},
                        {"title", s.text(1)},
                        {"url", url},
                        {"link_needzoom", s.text(3)}});
    }
    return ok({{"adlist", list}});
}

Json searchVideos(Call& call) {
    std::string keyword = call.text("keyword");
    if (keyword.empty()) return refuse("请输入搜索内容");
    Page page = pageOf(call);
    // One pattern, bound once as ?2, is matched against the title and the author's nickname.
    // ESCAPE names the backslash as the sign that makes "%" and "_" ordinary characters in it.
    Json list = videosWhere(call,
                            std::string(kVideoSelect) + "WHERE " + kShown +
                                "AND (v.title LIKE ?2 ESCAPE '\\' OR u.nickname LIKE ?2 ESCAPE '\\') "
                                "ORDER BY v.created_at DESC, v.id LIMIT ?3 OFFSET ?4",
                            likePattern(keyword), page.fetch(), page.offset);
    Json reply = ok();
    finishPage(reply, "video_list", std::move(list), page);
    // Goes back one page but never below the start: with pages of 20, offset 40 gives "20" and
    // offset 15 gives "0". The first page has no previous cursor.
    if (page.offset > 0) reply["prev_cursor"] = std::to_string(std::max<int64_t>(0, page.offset - page.count));
    return reply;
}

// The guards of a video: who gave its author the most on it.
Json guardsOf(Call& call, const std::string& videoId, const std::string& authorId, int64_t limit, int64_t offset) {
    // An empty videoId switches the video condition off, so the stars are summed over all the
    // author's gifts. Each giver is one row with the sum of stars and the number of gifts; equal
    // sums are ordered by id so that pages stay stable. ?1 is the person looking and only fills
    // "is_foucs".
    auto s = call.db.prepare(
        "SELECT g.from_id, u.nickname, u.avatar, u.is_vip, SUM(g.stars) AS total, COUNT(*), "
        "EXISTS (SELECT 1 FROM follows f WHERE f.from_id = ?1 AND f.to_id = g.from_id) "
        "FROM gift_records g JOIN users u ON u.id = g.from_id "
        "WHERE g.to_id = ?2 AND (?3 = '' OR g.video_id = ?3) "
        "GROUP BY g.from_id ORDER BY total DESC, g.from_id LIMIT ?4 OFFSET ?5");
    s.with(call.user.value_or(""), authorId, videoId, limit, offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"uid", s.text(0)},
                        {"nickname", s.text(1)},
                        {"avatar", avatarAddress(call, s.text(0), s.text(2))},
                        {"is_vip", s.integer(3) ? "1" : "0"},
                        {"s_spend", std::to_string(s.integer(4))},
                        {"record", std::to_string(s.integer(5))},
                        {"is_foucs", s.integer(6) ? "1" : "0"}});
    }
    return list;
}

Json videoDetail(Call& call) {
    std::string id = call.text("blog_id");
    // The opening is a play: the answer counts it, as the server then holds it.
    call.db.prepare("UPDATE videos SET play_num = play_num + 1 WHERE id = ? AND deleted = 0").with(id).run();
    // For an unknown or deleted video the update above changes nothing and this list is empty,
    // which gives the refusal. The later access to list[0] relies on that test.
    Json list = videosWhere(call, std::string(kVideoSelect) + "WHERE v.id = ?2 AND v.deleted = 0", id);
    if (list.empty()) return refuse(kStateNotFound, "视频不存在或已被删除");
    // The author's id is taken from the finished JSON, so videosWhere must keep delivering
    // "user_id" as a string. Only the top ten guards are shown here; guardList pages through the
    // rest.
    list[0]["defender_list"] = guardsOf(call, id, list[0]["user_id"].get<std::string>(), 10, 0);
    return ok({{"video_list", list}});
}

Json commentJson(Call& call, const Statement& s) {
    // The numbers follow the column order of kCommentSelect. An empty reply user means the comment
    // answers nobody; it is sent under two names, and no avatar is built for it.
    std::string replyUser = s.text(7);
    return {{"comment_id", std::to_string(s.integer(0))},
            {"user_id", s.text(1)},
            {"user_nickname", s.text(2)},
            {"user_avatar", avatarAddress(call, s.text(1), s.text(3))},
            {"is_vip", s.integer(4) ? "1" : "0"},
            {"comment_content", s.text(5)},
            {"comment_time", std::to_string(s.integer(6))},
            {"comment_from_device", s.text(10)},
            {"replay_id", replyUser},
            {"reply_userid", replyUser},
            {"reply_nickname", s.text(8)},
            {"reply_user_avatar", replyUser.empty() ? "" : avatarAddress(call, replyUser, s.text(9))},
            {"reply_content", ""}};
}

// The LEFT JOIN keeps comments that answer nobody; a plain JOIN would drop them. COALESCE turns
// their missing columns into empty text. Callers append their own WHERE behind the trailing space.
const char* const kCommentSelect =
    "SELECT c.id, c.user_id, u.nickname, u.avatar, u.is_vip, c.content, c.created_at, "
    "COALESCE(c.reply_user_id, ''), COALESCE(r.nickname, ''), COALESCE(r.avatar, ''), c.device "
    "FROM comments c JOIN users u ON u.id = c.user_id LEFT JOIN users r ON r.id = c.reply_user_id ";

Json commentList(Call& call) {
    std::string video = call.text("blog_id");
    if (!videoExists(call, video)) return refuse(kStateNotFound, "视频不存在或已被删除");
    Page page = pageOf(call);
    // Several comments can fall into one second; the id settles their order, newest first.
    auto s = call.db.prepare(std::string(kCommentSelect) +
                             "WHERE c.video_id = ? ORDER BY c.created_at DESC, c.id DESC LIMIT ? OFFSET ?");
    s.with(video, page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) list.push_back(commentJson(call, s));
    return pagedReply("comment_list", std::move(list), page);
}

// The video's comment total as text.
std::string commentCount(Call& call, const std::string& video) {
    // reply_num is a stored counter, not a count of the rows, so each insert or delete of a
    // comment has to change it in the same transaction.
    return std::to_string(call.db.scalar("SELECT reply_num FROM videos WHERE id = ?", video));
}

Json addComment(Call& call) {
    std::string video = call.text("blog_id");
    std::string type = call.text("type");
    if (!videoExists(call, video)) return refuse(kStateNotFound, "视频不存在或已被删除");
    if (type == "delete") {
        int64_t id = call.integer("comment_id", -1);
        // The comment's author or the video's author may delete it.
        int64_t n = call.db.scalar(
            "SELECT COUNT(*) FROM comments c JOIN videos v ON v.id = c.video_id "
            "WHERE c.id = ? AND c.video_id = ? AND (c.user_id = ?3 OR v.user_id = ?3)",
            id, video, call.me());
        // One refusal covers three cases: the comment does not exist, it belongs to another video,
        // or the caller wrote neither the comment nor the video. Checking the video as well makes
        // sure the counter lowered below is the right one.
        if (n == 0) return refuse(kStateForbidden, "只能删除自己的评论");
        Transaction tx(call.db);
        call.db.prepare("DELETE FROM comments WHERE id = ?").with(id).run();
        call.db.prepare("UPDATE videos SET reply_num = MAX(0, reply_num - 1) WHERE id = ?").with(video).run();
        tx.commit();
        return ok({{"reason", "删除成功"}, {"comment_count", commentCount(call, video)}});
    }
    if (type != "add" && type != "reply") return refuse("未知的评论操作");
    std::string content = call.text("content");
    if (content.empty()) return refuse("说点什么吧!");
    // The limit is in bytes: Chinese characters take three each, so about 333 of them fit.
    if (content.size() > 1000) return refuse("评论太长了");
    // Stays empty for "add", so that reply_user_id is stored as NULL and the LEFT JOIN finds no
    // one.
    std::optional<std::string> replyTo;
    if (type == "reply") {
        // In spite of its name, reply_id is the id of the user being answered, not of a comment.
        replyTo = call.text("reply_id");
        if (!userExists(call, *replyTo)) return refuse("回复的用户不存在");
    }
    Transaction tx(call.db);
    call.db.prepare("INSERT INTO comments (video_id, user_id, content, reply_user_id, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(video, call.me(), content, replyTo, call.now)
        .run();
    // Must be read before any further INSERT on this connection; the UPDATE that follows does not
    // change it.
    int64_t id = call.db.lastInsertId();
    call.db.prepare("UPDATE videos SET reply_num = reply_num + 1 WHERE id = ?").with(video).run();
    tx.commit();
    // Reads the comment back through the same query and the same commentJson as the list, so a new
    // comment looks exactly like one loaded later.
    auto s = call.db.prepare(std::string(kCommentSelect) + "WHERE c.id = ?");
    s.with(id);
    s.step();
    // The video page reads the new id as "commentId" and the video's new total as
    // "comment_count"; "comment_id" and "comment" stay for other callers.
    return ok({{"reason", "评论成功"},
               {"comment_id", std::to_string(id)},
               {"commentId", std::to_string(id)},
               {"comment_count", commentCount(call, video)},
               {"comment", commentJson(call, s)}});
}

Json likeVideo(Call& call) {
    std::string video = call.text("blog_id");
    if (!videoExists(call, video)) return refuse(kStateNotFound, "视频不存在或已被删除");
    // Only "delete" takes the like away; any other type, or none, counts as a like.
    bool add = call.text("type") != "delete";
    Transaction tx(call.db);
    if (add) {
        // A second like of the same video is ignored instead of failing, and changes() is then 0.
        call.db.prepare("INSERT OR IGNORE INTO likes (user_id, video_id, created_at) VALUES (?, ?, ?)")
            .with(call.me(), video, call.now)
            .run();
    } else {
        call.db.prepare("DELETE FROM likes WHERE user_id = ? AND video_id = ?").with(call.me(), video).run();
    }
    // Has to stand directly behind the insert or delete, because the next write overwrites the
    // number. It keeps like_num in step when a like is repeated or one that does not exist is
    // removed.
    bool changed = call.db.changes() > 0;
    if (changed) {
        call.db.prepare("UPDATE videos SET like_num = MAX(0, like_num + ?) WHERE id = ?").with(add ? 1 : -1, video).run();
    }
    tx.commit();
    // like_state repeats what was asked for, even if nothing changed, while the number is read
    // fresh from the database.
    return ok({{"like_state", add ? "1" : "0"},
               {"video_like_num", std::to_string(call.db.scalar("SELECT like_num FROM videos WHERE id = ?", video))}});
}

Json cancelLike(Call& call) {
    // Overwrites the type in the request itself, so likeVideo takes its delete branch whatever the
    // client sent.
    call.params["type"] = "delete";
    return likeVideo(call);
}

Json likedVideos(Call& call) {
    Page page = pageOf(call);
    // Sorted by the time of the like, not of the video, so the latest like comes first.
    Json list = videosWhere(call,
                            std::string(kVideoSelect) +
                                "JOIN likes l2 ON l2.video_id = v.id AND l2.user_id = ?2 WHERE v.deleted = 0 "
                                "ORDER BY l2.created_at DESC, v.id LIMIT ?3 OFFSET ?4",
                            call.me(), page.fetch(), page.offset);
    return pagedReply("videos", std::move(list), page);
}

Json report(Call& call) {
    std::string type = call.text("type");
    if (type != "video" && type != "comment" && type != "user") return refuse("举报类型不正确");
    // The reported id must be present, but it is not looked up; the text of the report may be
    // empty.
    if (!call.has("reported")) return refuse("举报对象不能为空");
    call.db.prepare("INSERT INTO reports (user_id, type, reported, content, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(call.user.value_or(""), type, call.text("reported"), call.text("content"), call.now)
        .run();
    return ok({{"reason", "举报成功,我们会尽快处理"}});
}

Json playVideo(Call& call) {
    std::string video = call.text("blog_id");
    if (!videoExists(call, video)) return refuse(kStateNotFound, "视频不存在或已被删除");
    call.db.prepare("UPDATE videos SET play_num = play_num + 1 WHERE id = ?").with(video).run();
    return ok();
}

// Moderation: videos waiting for review in pages of five, oldest page 0; page 0 (or
// less) asks for the newest page.
constexpr int64_t kReviewPage = 5;

Json reviewMore(Call& call) {
    // Counts what is still open for this caller: not their own videos and none they have already
    // judged. The list query below repeats the conditions; if the two differ, the page numbers no
    // longer fit.
    int64_t waiting = call.db.scalar(
        "SELECT COUNT(*) FROM videos v WHERE v.in_review = 1 AND v.deleted = 0 AND v.user_id <> ?1 AND "
        "NOT EXISTS (SELECT 1 FROM reviews r WHERE r.user_id = ?1 AND r.video_id = v.id)",
        call.me());
    // The number of the last page, counted from 0: 10 waiting videos give 9 / 5 = 1, and 11 give
    // 2. Zero is handled apart, so an empty queue has page 0.
    int64_t last = waiting == 0 ? 0 : (waiting - 1) / kReviewPage;
    int64_t page = call.integer("page", 0);
    // A number behind the end also leads to the last page. That happens easily, as the queue
    // shrinks with each judgement; the answer therefore names the page actually sent.
    if (page <= 0 || page > last) page = last;
    auto s = call.db.prepare(
        "SELECT v.id, v.clip, v.file, v.cover, v.duration FROM videos v WHERE v.in_review = 1 AND v.deleted = 0 "
        "AND v.user_id <> ?1 AND NOT EXISTS (SELECT 1 FROM reviews r WHERE r.user_id = ?1 AND r.video_id = v.id) "
        "ORDER BY v.created_at, v.id LIMIT ?2 OFFSET ?3");
    s.with(call.me(), kReviewPage, page * kReviewPage);
    Json videos = Json::array();
    while (s.step()) {
        videos.push_back({{"id", s.text(0)},
                          {"poster", coverAddress(call, s.text(0), s.text(3))},
                          {"len", std::to_string(s.integer(4))},
                          {"url", videoAddress(call, s.integer(1), s.text(2))}});
    }
    return ok({{"videos", videos}, {"page", std::to_string(page)}});
}

Json reviewProcess(Call& call) {
    // The id arrives as "vid" or as "videoId"; if both are sent, "vid" counts.
    std::string video = call.has("vid") ? call.text("vid") : call.text("videoId");
    std::string op = call.text("op");
    if (op != "0" && op != "1") return refuse("审核操作不正确");
    if (call.db.scalar("SELECT COUNT(*) FROM videos WHERE id = ? AND in_review = 1", video) == 0)
        return refuse(kStateNotFound, "该视频不在审核中");
    // The vote and its effect are committed together. The count of rejections below runs after the
    // insert and so includes the vote just given: the third "0" is the one that marks the video.
    Transaction tx(call.db);
    // A second vote by the same user replaces the first, so the three rejections have to come from
    // three different people.
    call.db.prepare("INSERT OR REPLACE INTO reviews (user_id, video_id, op, created_at) VALUES (?, ?, ?, ?)")
        .with(call.me(), video, op, call.now)
        .run();
    // One approval publishes the video; three rejections mark it failed.
    if (op == "1") {
        call.db.prepare("UPDATE videos SET in_review = 0 WHERE id = ?").with(video).run();
    } else if (call.db.scalar("SELECT COUNT(*) FROM reviews WHERE video_id = ? AND op = '0'", video) >= 3) {
        call.db.prepare("UPDATE videos SET deleted = 1 WHERE id = ?").with(video).run();
    }
    tx.commit();
    return ok();
}

}  // namespace

// The handlers that use call.me() without asking first are all registered with Access::User here.
// nearbyList serves guests too and tests call.user before it does so.
void addFeedRoutes(std::vector<Route>& routes) {
    routes.push_back({"/config", Access::Anyone, true, {"uid"}, config});
    routes.push_back({"/version_control", Access::Anyone, true, {}, versionControl});
    routes.push_back({"/top_video", Access::Anyone, true, {}, hotList});
    routes.push_back({"/rank", Access::Anyone, true, {}, latestList});
    routes.push_back({"/my_follow_user_video_list", Access::User, true, {"user_id"}, followList});
    routes.push_back({"/same_city_videos", Access::Anyone, true, {}, nearbyList});
    routes.push_back({"/get_advertisement", Access::Anyone, true, {}, adverts});
    routes.push_back({"/search_video", Access::Anyone, true, {}, searchVideos});
    routes.push_back({"/user_video_list", Access::Anyone, true, {}, videoDetail});
    routes.push_back({"/blog_comment_list", Access::Anyone, true, {}, commentList});
    routes.push_back({"/blog_comment", Access::User, true, {"user_id"}, addComment});
    routes.push_back({"/like_video", Access::User, true, {"user_id"}, likeVideo});
    routes.push_back({"/cancel_like_video", Access::User, true, {}, cancelLike, /*takesUnsignedForm=*/true});
    routes.push_back({"/user/likes", Access::User, true, {}, likedVideos});
    routes.push_back({"/report", Access::User, true, {}, report});
    routes.push_back({"/play_video", Access::Anyone, true, {"user_id"}, playVideo});
    routes.push_back({"/review/more", Access::User, true, {"uid"}, reviewMore});
    routes.push_back({"/review/process", Access::User, true, {"uid"}, reviewProcess});
}

// The guard list of the wallet routes shares the video page's query.
Json guardList(Call& call, const std::string& cursorKey) {
    std::string user = call.text("uid");
    if (!userExists(call, user)) return refuse(kStateNotFound, "用户不存在");
    Page page = pageOf(call, cursorKey);
    // "vid" may be missing; guardsOf then ranks the givers over all gifts to this user. cursorKey
    // lets the calling route choose the name of its paging parameter.
    Json list = guardsOf(call, call.text("vid"), user, page.fetch(), page.offset);
    return pagedReply("defender_list", std::move(list), page);
}

}  // namespace standin
