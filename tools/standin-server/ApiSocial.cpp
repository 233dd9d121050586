// The social graph and messages: follows, user lists, recommendations, the black
// list, user search, contacts, private messages (world users answer after a short
// delay), video messages and the badge counts.

#include <array>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Server.h"

namespace standin {

namespace {

// Canned replies for sendMessage, which picks one by the message id modulo the array size. With
// eight entries id 10 takes index 2, the third line, so consecutive ids walk through the list in
// order. Adding an entry needs the size in the type changed too.
const std::array<const char*, 8> kAnswers = {"哈哈,谢谢你的关注~", "你好呀!最近在忙什么呢?", "收到啦,有空一起拍视频吧",
                                             "嗯嗯,我也这么觉得", "好开心认识你!", "刚看到消息,晚点聊~",
                                             "你的视频也很棒哦", "周末愉快!"};

// True when owner has put target on their black list. The relation is one-way, so argument order
// matters: callers that ask whether the other side has blocked the caller pass the other user
// first and call.me() second.
bool blocked(Call& call, const std::string& owner, const std::string& target) {
    return call.db.scalar("SELECT COUNT(*) FROM blacklist WHERE owner_id = ? AND target_id = ?", owner, target) > 0;
}

// Handles both directions of one follow: "add" inserts the pair, "delete" removes it. The black
// list is checked for "add" alone, so unfollowing works whatever the other side has done. The
// follow_state in the reply is the state after the call.
Json followUser(Call& call) {
    std::string target = call.text("to_user_id");
    std::string type = call.text("type");
    if (type != "add" && type != "delete") return refuse("关注操作不正确");
    if (!userExists(call, target)) return refuse(kStateNotFound, "用户不存在");
    if (target == call.me()) return refuse("不能关注自己");
    if (type == "add") {
        if (blocked(call, target, call.me())) return refuse("对方已将你拉黑,无法关注");
        // OR IGNORE lets a repeated follow end as a success instead of a constraint error, and the
        // earlier row keeps its created_at.
        call.db.prepare("INSERT OR IGNORE INTO follows (from_id, to_id, created_at) VALUES (?, ?, ?)")
            .with(call.me(), target, call.now)
            .run();
        return ok({{"follow_state", "1"}, {"reason", "关注成功"}});
    }
    call.db.prepare("DELETE FROM follows WHERE from_id = ? AND to_id = ?").with(call.me(), target).run();
    return ok({{"follow_state", "0"}, {"reason", "已取消关注"}});
}

// Follows a comma-separated list of ids. Entries that are empty, unknown, the caller's own or that
// have blocked the caller are skipped silently; the request is refused only when no entry
// qualifies.
Json followUsers(Call& call) {
    std::string ids = call.text("to_user_ids");
    int followed = 0;
    Transaction tx(call.db);
    size_t start = 0;
    // The limit of 100 counts accepted ids, not entries read. For "5,,8" the passes see "5", then
    // an empty piece that is skipped, then "8", where find returns npos and the loop breaks.
    while (start < ids.size() && followed < 100) {
        size_t end = ids.find(',', start);
        std::string id = ids.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!id.empty() && id != call.me() && userExists(call, id) && !blocked(call, id, call.me())) {
            call.db.prepare("INSERT OR IGNORE INTO follows (from_id, to_id, created_at) VALUES (?, ?, ?)")
                .with(call.me(), id, call.now)
                .run();
            // Counts ids that passed the checks, not rows added: someone already followed still
            // counts, so a request naming only such users succeeds.
            ++followed;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    tx.commit();
    if (followed == 0) return refuse("请选择要关注的用户");
    return ok({{"reason", "关注成功"}});
}

// Shared by the user lists here. The where and order texts are spliced into the SQL, so they must
// be fixed strings from this code; a value from the request may travel only through bound, which
// fills ?2. The page fills ?3 and ?4, and ?1 is left to usersWhere, so conditions must number
// their parameters to match.
Json userList(Call& call, const std::string& where, const std::string& order, const std::string& bound,
              const char* key = "user_list") {
    Page page = pageOf(call);
    Json list = usersWhere(call, std::string(kUserSelect) + "WHERE " + where + " " + order + " LIMIT ?3 OFFSET ?4",
                           bound, page.fetch(), page.offset);
    return pagedReply(key, std::move(list), page);
}

// Whose list to show: the uid parameter if the request has one, otherwise the signed-in user. A
// signed-out request without uid yields an empty string, which the callers put through userExists
// like any other id.
std::string listOwner(Call& call) { return call.has("uid") ? call.text("uid") : call.user.value_or(""); }

// Fans are the from_id side of the rows that point at the owner; followsList reads the same table
// from the other side. The id after the nickname in the ordering keeps users with equal nicknames
// in a fixed order, so pages neither repeat nor skip them.
Json fansList(Call& call) {
    std::string owner = listOwner(call);
    if (!userExists(call, owner)) return refuse(kStateNotFound, "用户不存在");
    return userList(call, "u.id IN (SELECT from_id FROM follows WHERE to_id = ?2)", "ORDER BY u.nickname, u.id", owner);
}

Json followsList(Call& call) {
    std::string owner = listOwner(call);
    if (!userExists(call, owner)) return refuse(kStateNotFound, "用户不存在");
    return userList(call, "u.id IN (SELECT to_id FROM follows WHERE from_id = ?2)", "ORDER BY u.nickname, u.id", owner);
}

// Most followed first. The subquery refers to the outer alias u, so it fits only queries that name
// the users table that way. Equal counts fall back to the id to keep paging stable.
const char* const kByFans = "ORDER BY (SELECT COUNT(*) FROM follows WHERE to_id = u.id) DESC, u.id";

// There is nothing to filter by, so ?2 = ?2 merely gives the bound argument a place in the query;
// it holds for any value that is not NULL.
Json hotUsers(Call& call) { return userList(call, "u.is_system = 0 AND ?2 = ?2", kByFans, ""); }

// The route is open to signed-out callers, hence value_or instead of call.me().
Json recommendedUsers(Call& call) {
    // People the caller does not follow yet.
    return userList(call,
                    "u.is_system = 0 AND u.id <> ?2 AND u.id NOT IN (SELECT to_id FROM follows WHERE from_id = ?2)",
                    kByFans, call.user.value_or(""));
}

Json blackList(Call& call) {
    return userList(call, "u.id IN (SELECT target_id FROM blacklist WHERE owner_id = ?2)", "ORDER BY u.nickname, u.id",
                    call.me());
}

// Action "1" blocks and "0" unblocks. Unblocking removes only the black list row: follows dropped
// by the block are not restored, and either side has to follow again.
Json blackAction(Call& call) {
    std::string target = call.text("target_userid");
    std::string action = call.text("action");
    if (!userExists(call, target)) return refuse(kStateNotFound, "用户不存在");
    if (target == call.me()) return refuse("不能拉黑自己");
    if (action == "1") {
        // Keeps the block and the removal of follows together, so no reader finds a blocked pair
        // that still follows each other.
        Transaction tx(call.db);
        // The numbered parameters of the DELETE below let two bound values serve both directions;
        // this insert uses plain positional ones.
        call.db.prepare("INSERT OR IGNORE INTO blacklist (owner_id, target_id, created_at) VALUES (?, ?, ?)")
            .with(call.me(), target, call.now)
            .run();
        // A blocked user stops following, and is no longer followed.
        call.db.prepare("DELETE FROM follows WHERE (from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND to_id = ?1)")
            .with(call.me(), target)
            .run();
        tx.commit();
        return ok({{"reason", "已加入黑名单"}});
    }
    if (action == "0") {
        call.db.prepare("DELETE FROM blacklist WHERE owner_id = ? AND target_id = ?").with(call.me(), target).run();
        return ok({{"reason", "已移出黑名单"}});
    }
    return refuse("操作不正确");
}

// Matches the keyword against nicknames only and leaves out system accounts. The doubled backslash
// in the C++ literal reaches SQL as a single one, the escape character that likePattern's output
// has to agree with.
Json searchUsers(Call& call) {
    std::string keyword = call.text("keyword");
    if (keyword.empty()) return refuse("请输入搜索内容");
    Json reply = userList(call, "u.is_system = 0 AND (u.nickname LIKE ?2 ESCAPE '\\')", kByFans, likePattern(keyword));
    // userList keeps its page to itself, so it is worked out again here. Both calls must use the
    // same pageOf arguments, or prev_cursor would not fit the list returned.
    Page page = pageOf(call);
    // The first page gets no prev_cursor. With 20 per page, offset 40 gives "20", while offset 10
    // would give -10 and is clamped to "0".
    if (page.offset > 0) reply["prev_cursor"] = std::to_string(std::max<int64_t>(0, page.offset - page.count));
    return reply;
}

// The people the caller follows, with mutual follows first: EXISTS yields 1 or 0, and DESC puts
// the ones ahead. The video count leaves out deleted videos and those still in review.
Json contacts(Call& call) {
    Page page = pageOf(call, "cursor", 200);
    auto s = call.db.prepare(
        "SELECT u.id, u.nickname, u.avatar, u.gender, u.intro, u.latitude, u.longitude, "
        "(SELECT COUNT(*) FROM videos v WHERE v.user_id = u.id AND v.deleted = 0 AND v.in_review = 0) "
        "FROM follows f JOIN users u ON u.id = f.to_id WHERE f.from_id = ?1 "
        "ORDER BY EXISTS (SELECT 1 FROM follows b WHERE b.from_id = u.id AND b.to_id = ?1) DESC, u.nickname, u.id "
        "LIMIT ?2 OFFSET ?3");
    s.with(call.me(), page.fetch(), page.offset);
    Json list = Json::array();
    // Numbering continues across pages because it starts at the offset: a page at offset 200
    // begins with index 200.
    int64_t index = page.offset;
    while (s.step()) {
        list.push_back({{"user_id", s.text(0)},
                        {"nickname", s.text(1)},
                        {"avatar_url", avatarAddress(call, s.text(0), s.text(2))},
                        {"gender", s.text(3)},
                        {"intro", s.text(4)},
                        {"video_num", std::to_string(s.integer(7))},
                        {"index", index++},
                        {"gps", {{"lat", s.real(5)}, {"lon", s.real(6)}}}});
    }
    return pagedReply("user_list", std::move(list), page);
}

// Stores a private message and, for a world user nobody signs in as, queues the reply in the same
// transaction. Each refusal comes before the first write, so a refused message leaves nothing
// behind.
Json sendMessage(Call& call) {
    std::string to = call.text("to_userid");
    std::string content = call.text("pm_content");
    int64_t type = call.integer("pm_type", 0);
    if (type < 0 || type > 2) return refuse("消息类型不正确");
    if (content.empty()) return refuse("消息不能为空");
    // The size is in bytes, not characters. A common Chinese character takes three bytes in UTF-8,
    // so the limit is about 1000 of them.
    if (content.size() > 3000) return refuse("消息太长了");
    if (to == call.me()) return refuse("不能给自己发消息");
    // World users answer by themselves, unless someone signs in as them (the demo
    // account): their messages wait in their inbox like anyone's.
    Transaction tx(call.db);
    bool world = false, system = false;
    {
        auto s = call.db.prepare(
            "SELECT is_world AND phone IS NULL AND email IS NULL "
            "AND NOT EXISTS (SELECT 1 FROM outside_accounts o WHERE o.user_id = users.id), is_system "
            "FROM users WHERE id = ?");
        s.with(to);
        if (!s.step()) return refuse(kStateNotFound, "用户不存在");
        world = s.integer(0) != 0;
        system = s.integer(1) != 0;
    }
    if (blocked(call, to, call.me())) return refuse("对方已将你拉黑,无法发送消息");

    // Both times are now, which makes the message due at once for the recipient's next newMessages
    // call.
    queueMessage(call.db, call.me(), to, content, int(type), call.now, call.now);
    // Must be read before any other insert: the feedback row and the queued answer below would
    // each replace the last insert id. The id is used for the delay, the answer, the delivered
    // mark and the reply.
    int64_t id = call.db.lastInsertId();
    // A message to the system account is feedback: kept with the contact and the device
    // report the application adds (a JSON object; anything else is kept as it came).
    if (system && call.has("userinfo")) {
        const std::string report = call.text("userinfo");
        // A report over 4096 bytes is not parsed and one that is not valid JSON gives a discarded
        // value instead of an exception. Either way device is not an object and contact stays
        // empty, while the report text is still stored whole.
        Json device = report.size() <= 4096 ? Json::parse(report, nullptr, false) : Json();
        std::string contact = device.is_object() && device.contains("Phone") && device["Phone"].is_string()
                                  ? device["Phone"].get<std::string>()
                                  : std::string();
        call.db.prepare("INSERT INTO feedback (user_id, content, contact, device, created_at) VALUES (?, ?, ?, ?, ?)")
            .with(call.me(), content, contact, report, call.now)
            .run();
    }
    // The world's users and the system account answer a little later.
    if (world) {
        const auto& o = call.server.options();
        // The number of possible delays, both ends included, and at least 1 so the modulo below
        // never divides by zero. With a minimum of 2 and a maximum of 5 the span is 4, and id 10
        // gives 2 + 10 % 4 = 4.
        int64_t span = std::max<int64_t>(1, o.answerDelayMax - o.answerDelayMin + 1);
        int64_t delay = o.answerDelayMin + id % span;
        // The system flag chooses only the wording; whether an answer is queued at all depends on
        // world.
        std::string answer = system ? "感谢您的反馈,我们会尽快处理~" : kAnswers[size_t(id) % kAnswers.size()];
        // No timer is involved. The answer is written now with a later delivery time, and
        // newMessages and badges pass over it until that time has come.
        queueMessage(call.db, to, call.me(), answer, 0, call.now, call.now + delay);
        // The caller's own message is not delivered back to the world user's inbox.
        call.db.prepare("UPDATE messages SET delivered = 1 WHERE id = ?").with(id).run();
    }
    tx.commit();
    return ok({{"pm_id", std::to_string(id)}, {"pm_time", std::to_string(call.now)}});
}

// The caller's inbox: messages to the caller that are due and not yet delivered. The
// caller's own sends are never among them (the application stores those when sending).
Json newMessages(Call& call) {
    // A count outside 1 to 200 is clamped, not refused. Messages beyond it stay undelivered and
    // come with the next call, oldest first.
    int64_t count = std::clamp<int64_t>(call.integer("count", 100), 1, 200);
    // Reading and marking belong together: the messages returned are exactly the ones marked, and
    // each is handed out once.
    Transaction tx(call.db);
    auto s = call.db.prepare(
        "SELECT id, from_id, to_id, content, pm_type, deliver_at FROM messages "
        "WHERE to_id = ? AND delivered = 0 AND deliver_at <= ? ORDER BY deliver_at, id LIMIT ?");
    s.with(call.me(), call.now, count);
    Json list = Json::array();
    // Ids are gathered first and marked after the loop, so the table is not changed while the
    // SELECT is still stepping through it.
    std::vector<int64_t> ids;
    while (s.step()) {
        ids.push_back(s.integer(0));
        list.push_back({{"pm_id", std::to_string(s.integer(0))},
                        {"from_userid", s.text(1)},
                        {"to_userid", s.text(2)},
                        {"pm_content", s.text(3)},
                        {"pm_type", s.integer(4)},
                        {"pm_time", std::to_string(s.integer(5))}});
    }
    auto mark = call.db.prepare("UPDATE messages SET delivered = 1 WHERE id = ?");
    for (int64_t id : ids) {
        mark.with(id);
        mark.run();
        // SQLite takes new parameters only on a statement that has been reset, so the next pass
        // depends on this.
        mark.reset();
    }
    tx.commit();
    return ok({{"pm_list", list}});
}

// Video messages: what others did to the caller's videos (comments, likes, gifts).
const char* const kVideoMessages =
    "SELECT m.id, m.kind, m.content, m.created_at, m.actor, m.video, u.nickname, u.avatar, v.cover, "
    "EXISTS (SELECT 1 FROM follows f WHERE f.from_id = ?1 AND f.to_id = m.actor) FROM ("
    "  SELECT 'c' || c.id AS id, 'comment' AS kind, c.content AS content, c.created_at AS created_at, "
    "         c.user_id AS actor, c.video_id AS video FROM comments c JOIN videos v ON v.id = c.video_id "
    "         WHERE v.user_id = ?1 AND c.user_id <> ?1 "
    "  UNION ALL SELECT 'l' || l.rowid, 'like', '赞了你的视频', l.created_at, l.user_id, l.video_id "
    "         FROM likes l JOIN videos v ON v.id = l.video_id WHERE v.user_id = ?1 AND l.user_id <> ?1 "
    "  UNION ALL SELECT 'g' || g.id, 'gift', '送了你' || gi.descript, g.created_at, g.from_id, g.video_id "
    "         FROM gift_records g JOIN gifts gi ON gi.gid = g.gid WHERE g.to_id = ?1 AND g.from_id <> ?1"
    ") m JOIN users u ON u.id = m.actor JOIN videos v ON v.id = m.video "
    "WHERE m.created_at > (SELECT messages_cleared_at FROM users WHERE id = ?1) AND m.created_at <= ?2 "
    "AND m.id NOT IN (SELECT message_id FROM hidden_video_messages WHERE user_id = ?1) ";

// Lists comments, likes and gifts merged by kVideoMessages, newest first. That query binds ?1 to
// the caller and ?2 to the current time, and ends inside its WHERE clause, so a user of it can
// append an ordering, as here, or a further condition, as badges does. The prefixes c, l and g
// keep ids from the three tables apart, so comment 12 and gift 12 become "c12" and "g12".
Json videoMessages(Call& call) {
    Page page = pageOf(call);
    auto s = call.db.prepare(std::string(kVideoMessages) + "ORDER BY m.created_at DESC, m.id LIMIT ?3 OFFSET ?4");
    s.with(call.me(), call.now, page.fetch(), page.offset);
    Json list = Json::array();
    while (s.step()) {
        list.push_back({{"message_id", s.text(0)},
                        {"message_type", s.text(1)},
                        {"message_content", s.text(2)},
                        {"message_time", std::to_string(s.integer(3))},
                        {"user_id", s.text(4)},
                        {"blog_id", s.text(5)},
                        {"message_vid", s.text(5)},
                        {"user_nickname", s.text(6)},
                        {"user_avatar", avatarAddress(call, s.text(4), s.text(7))},
                        {"message_video", coverAddress(call, s.text(5), s.text(8))},
                        {"follow_state", s.integer(9) ? "1" : "0"}});
    }
    // Fetching any page moves the read mark to now, which is the mark badges counts from. It comes
    // after the query and does not affect which messages are listed.
    call.db.prepare("UPDATE users SET messages_read_at = ? WHERE id = ?").with(call.now, call.me()).run();
    return pagedReply("messages_list", std::move(list), page);
}

// Nothing is deleted from the comments, likes or gifts themselves; messages are only hidden from
// this caller. A single id is the prefixed form that videoMessages returned, such as "c12".
Json deleteVideoMessages(Call& call) {
    std::string id = call.text("messageid");
    if (id.empty()) return refuse("请选择要删除的消息");
    // One timestamp hides the whole backlog without a row per message. The query wants created_at
    // strictly later than it, so after clearing at 1000 an event stamped 1000 is gone and one
    // stamped 1001 appears.
    if (id == "all") {
        call.db.prepare("UPDATE users SET messages_cleared_at = ? WHERE id = ?").with(call.now, call.me()).run();
    } else {
        call.db.prepare("INSERT OR IGNORE INTO hidden_video_messages (user_id, message_id) VALUES (?, ?)")
            .with(call.me(), id)
            .run();
    }
    return ok({{"reason", "删除成功"}});
}

// Signed-out callers may ask too; they get the same four entries with every count at zero, and
// call.me() is reached only inside the check.
Json badges(Call& call) {
    int64_t chat = 0, hi = 0, system = 0, video = 0;
    if (call.user) {
        const std::string& me = call.me();
        const std::string& sys = call.settings.systemAccountUserId;
        // Uses the same test as newMessages, so fetching messages lowers these counts and a queued
        // answer is not announced before it is due. The trailing space lets each count append its
        // own condition.
        const char* pending = "SELECT COUNT(*) FROM messages WHERE to_id = ? AND delivered = 0 AND deliver_at <= ? ";
        chat = call.db.scalar(std::string(pending) + "AND pm_type IN (0, 2) AND from_id <> ?", me, call.now, sys);
        hi = call.db.scalar(std::string(pending) + "AND pm_type = 1", me, call.now);
        system = call.db.scalar(std::string(pending) + "AND from_id = ?", me, call.now, sys);
        // Counts what videoMessages would list, narrowed to events after the last reading. The
        // closing parenthesis ends the subquery opened before kVideoMessages, and reusing ?1 means
        // no further value has to be bound.
        auto s = call.db.prepare("SELECT COUNT(*) FROM (" + std::string(kVideoMessages) +
                                 "AND m.created_at > (SELECT messages_read_at FROM users WHERE id = ?1))");
        s.with(me, call.now);
        video = s.step() ? s.integer(0) : 0;
    }
    // The fourth count is the video messages'.
    Json list = Json::array();
    for (auto [id, count] : {std::pair{"chat", chat}, {"hi", hi}, {"system", system}, {"video", video}}) {
        list.push_back({{"badge_id", id}, {"count", count}, {"img", ""}});
    }
    return ok({{"badge_list", list}});
}

}  // namespace

// Handlers that call call.me() without checking call.user are registered with Access::User; those
// open to anyone use value_or, test call.user or do not need the caller. Keep that pairing when
// adding a route or loosening access. None of these handlers reads the parameter named in the
// braces: they take the acting user from the call.
void addSocialRoutes(std::vector<Route>& routes) {
    routes.push_back({"/follow_user", Access::User, true, {"from_user_id"}, followUser});
    routes.push_back({"/follow_users", Access::User, true, {}, followUsers});
    routes.push_back({"/user_fans_list", Access::Anyone, true, {}, fansList});
    routes.push_back({"/user_follow_list", Access::Anyone, true, {}, followsList});
    routes.push_back({"/top_user", Access::Anyone, true, {}, hotUsers});
    routes.push_back({"/recomment_hot_user", Access::Anyone, true, {}, recommendedUsers});
    routes.push_back({"/blacklist/list", Access::User, true, {"quvela_userid"}, blackList});
    routes.push_back({"/blacklist/black", Access::User, true, {"quvela_userid"}, blackAction});
    routes.push_back({"/search_user", Access::Anyone, true, {}, searchUsers});
    routes.push_back({"/pm/contact", Access::User, true, {"quvela_userid"}, contacts});
    routes.push_back({"/pm/send", Access::User, true, {"from_userid"}, sendMessage});
    routes.push_back({"/pm/new", Access::User, true, {"quvela_userid"}, newMessages});
    routes.push_back({"/my_messages", Access::User, true, {}, videoMessages});
    routes.push_back({"/delete_messages", Access::User, true, {}, deleteVideoMessages});
    routes.push_back({"/badges", Access::Anyone, true, {}, badges});
}

}  // namespace standin
