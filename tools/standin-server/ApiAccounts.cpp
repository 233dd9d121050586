// Accounts: verification codes (printed in the log: there is no SMS), registration,
// sign-in with a password or an outside account, password recovery, bound accounts,
// profiles, avatars and the city list.

#include <filesystem>
#include <fstream>

#include <openssl/rand.h>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Server.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

// Times here are in seconds, on the clock of call.now. A code issued at 1000 is refused from 1600
// on, because takeCode tests expires_at <= now. Another code for the same phone and kind is
// refused up to 1059 and granted from 1060.
constexpr int64_t kCodeLifetime = 600;
constexpr int64_t kCodeInterval = 60;
// Counts wrong tries only. After five of them even the right code is refused, until
// verificationCode writes a new row with attempts back at 0.
constexpr int kCodeAttempts = 5;
constexpr int64_t kOutsideTokenLifetime = 30 * 86400;
// The values isOutsideType accepts as third_type. login and bindAccount deal with "phone" before
// they consult this list; if "phone" stood here, unbindAccount would take it for an outside
// account.
const char* const kOutsideTypes[] = {"wechat", "sina", "qq", "facebook", "blank"};

bool isMobileNumber(const std::string& phone) {
    // The size test comes first so that phone[0] exists. The fixed length of 11 also lets
    // registration take substr(7) as the last four digits.
    if (phone.size() != 11 || phone[0] != '1') return false;
    for (char c : phone)
        if (c < '0' || c > '9') return false;
    return true;
}

// A plain e-mail address: something, "@", a domain with a dot inside it.
bool isEmailAddress(const std::string& text) {
    auto at = text.find('@');
    // Refuses an empty local part, a missing "@" and a second "@". The limit of 100 is in bytes,
    // not characters.
    if (at == 0 || at == std::string::npos || text.find('@', at + 1) != std::string::npos || text.size() > 100)
        return false;
    auto dot = text.find('.', at + 2);
    return dot != std::string::npos && dot + 1 < text.size();
}

bool isOutsideType(const std::string& type) {
    for (const char* t : kOutsideTypes)
        if (type == t) return true;
    return false;
}

// The length of a UTF-8 text in characters.
size_t characters(const std::string& text) {
    // Counts the bytes that start a character. Continuation bytes look like 10xxxxxx and are
    // skipped, so "密码" has six bytes and counts as 2. The loop variable is unsigned so that the
    // mask works on the plain byte value.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string issueSession(Call& call, const std::string& userId) {
    // Only the hash of the token reaches the database; the token itself exists in the reply alone
    // and cannot be read back later. Callers that run inside a transaction must commit after this,
    // or the client holds a token without a session.
    std::string token = randomHex(32);
    call.db.prepare("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
        .with(sha256Hex(token), userId, call.now, call.now + call.server.options().sessionSeconds)
        .run();
    call.db.prepare("UPDATE users SET last_active = ? WHERE id = ?").with(call.now, userId).run();
    return token;
}

Json signedIn(Call& call, const std::string& userId) {
    // Opens the session before it reads the nickname. The result of step is not tested, so the
    // caller must pass the id of an existing user; login and registration pass one they have just
    // looked up or created.
    std::string token = issueSession(call, userId);
    auto s = call.db.prepare("SELECT nickname FROM users WHERE id = ?");
    s.with(userId);
    s.step();
    return ok({{"quvela_userid", userId}, {"quvela_token", token}, {"quvela_nickname", s.text(0)}});
}

// "" when `code` is the live code of `phone` for `kind` (the code is then used up),
// else the reason it is not.
std::string takeCode(Call& call, const std::string& phone, const std::string& kind, const std::string& code);

// Uses up the code within `tx`: none when it was the live code, else the refusal (with
// the wrong attempt committed, so that it counts).
std::optional<Json> spendCode(Call& call, Transaction& tx, const std::string& phone, const std::string& kind,
                              const std::string& code) {
    // On success the deletion of the code is still uncommitted. The caller's own commit seals it
    // together with the new user, password or phone number, so a failure in between does not cost
    // the person their code. After a refusal the transaction is finished and the caller has to
    // return at once.
    std::string why = takeCode(call, phone, kind, code);
    if (why.empty()) return std::nullopt;
    tx.commit();
    return refuse(why);
}

bool acceptablePassword(const std::string& password) {
    // The lower limit is in characters and the upper one in bytes: six Chinese characters (18
    // bytes) pass, while 22 of them (66 bytes) are too long.
    return characters(password) >= 6 && password.size() <= 64;
}

std::string takeCode(Call& call, const std::string& phone, const std::string& kind, const std::string& code) {
    auto s = call.db.prepare("SELECT code, expires_at, attempts FROM codes WHERE phone = ? AND kind = ?");
    s.with(phone, kind);
    // step has to come first, because the columns can be read only when there is a row. No code,
    // an expired code and a code with five wrong tries get the same answer, and none of the three
    // changes the row.
    if (!s.step() || s.integer(1) <= call.now || s.integer(2) >= kCodeAttempts) return "验证码已失效,请重新获取";
    // The comparison takes the same time wherever the first difference lies, so the time of the
    // answer does not tell how many digits were right.
    if (!equalsConstantTime(s.text(0), code)) {
        // This lasts only because spendCode commits after a refusal; dropped with the transaction,
        // it would leave the limit of five without effect.
        call.db.prepare("UPDATE codes SET attempts = attempts + 1 WHERE phone = ? AND kind = ?").with(phone, kind).run();
        return "验证码不正确";
    }
    // A code works once. Its created_at goes with the row, so the sixty-second wait ends too and a
    // new code can be requested straight away.
    call.db.prepare("DELETE FROM codes WHERE phone = ? AND kind = ?").with(phone, kind).run();
    return "";
}

// An outside account's token as the outside platforms' server issues it:
// "sdk1.<expiry>.<mac>" with mac = HMAC-SHA256(key, "<uid>\n<expiry>"), the key being the
// server's own "outsideAccountTokenKey".
std::string outsideAccountToken(const std::string& key, const std::string& uid, int64_t expiry) {
    // The expiry stands in the token in the clear and is also part of the signed text, so changing
    // it spoils the MAC. For uid "amy" and expiry 5000 the signed text is "amy", a line break,
    // "5000"; the break keeps "a1" with "2" apart from "a" with "12".
    return "sdk1." + std::to_string(expiry) + "." + hmacSha256Hex(key, uid + "\n" + std::to_string(expiry));
}

// Whether `token` is one that the outside platforms' server issued for the outside
// account `thirdId` and that has not expired.
bool outsideTokenValid(const Call& call, const std::string& thirdId, const std::string& token) {
    // Nothing is looked up in the database: the token is checked by computing its MAC again. While
    // no key is set, every outside token is refused here, before any MAC is computed.
    const std::string& key = call.settings.outsideAccountTokenKey;
    if (thirdId.empty() || token.empty() || key.empty()) return false;
    if (token.rfind("sdk1.", 0) != 0) return false;
    // Position 5 is just behind "sdk1.". In "sdk1.5000.ab" the next dot is at 9, so the expiry is
    // the four characters from 5 and the MAC starts at 10.
    auto dot = token.find('.', 5);
    if (dot == std::string::npos) return false;
    std::string expiry = token.substr(5, dot - 5);
    // These tests protect the std::stoll below, which throws on text without digits and on numbers
    // out of range. Twelve digits always fit into 64 bits.
    if (expiry.empty() || expiry.size() > 12 || expiry.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoll(expiry) <= call.now) return false;
    // The MAC is made over thirdId as the request names it, so a token issued for one uid is
    // refused when it is sent with another.
    return equalsConstantTime(token.substr(dot + 1), hmacSha256Hex(key, thirdId + "\n" + expiry));
}

// The user an outside account is linked to, "" when none.
std::string outsideAccountUser(Call& call, const std::string& type, const std::string& thirdId) {
    // login and bindAccount call this inside their transaction, so that the lookup and the insert
    // that depends on it see the same state.
    auto s = call.db.prepare("SELECT user_id FROM outside_accounts WHERE third_type = ? AND third_id = ?");
    s.with(type, thirdId);
    return s.step() ? s.text(0) : "";
}

// The outside platforms' server, as their own servers would: the share SDK stand-in has
// the account "uid" authorised (the person chose it on the platform's page) and gets its
// token, valid for thirty days.
Json authorizeOutsideAccount(Call& call) {
    const std::string uid = call.text("uid");
    // A list of allowed characters rather than of forbidden ones. It has no line break, which
    // outsideAccountToken uses as the separator in the signed text.
    const bool plain = !uid.empty() && uid.size() <= 64 &&
                       uid.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@") ==
                           std::string::npos;
    if (!plain) return refuse("第三方账号不正确");
    const int64_t expiry = call.now + kOutsideTokenLifetime;
    return ok({{"uid", uid}, {"token", outsideAccountToken(call.settings.outsideAccountTokenKey, uid, expiry)},
               {"expires", expiry}});
}

std::string httpAddressOrEmpty(const std::string& text) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. The test is
    // case-sensitive. login uses the function as a filter, photoAddresses to tell outside
    // addresses from stored paths.
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0 ? text : "";
}

Json login(Call& call) {
    std::string type = call.text("third_type");
    std::string password = call.text("pwd");
    if (type == "phone" || type == "noThirdLogin") {
        // A column name cannot be bound as a parameter, so it is chosen from two literals and
        // never taken from the request.
        const char* column = type == "phone" ? "phone" : "email";
        std::string account = call.text(type == "phone" ? "phone" : "email");
        if (account.empty() || password.empty()) return refuse("用户名密码不能为空!");
        std::string user;
        {
            // The statement has a block of its own, so the read is over before signedIn writes the
            // session. Users who signed up through an outside account have no password; isNull
            // catches them before verifyPassword is called.
            auto s = call.db.prepare(std::string("SELECT id, password FROM users WHERE ") + column + " = ?");
            s.with(account);
            // The same answer for an unknown account and a wrong password.
            if (!s.step() || s.isNull(1) || !verifyPassword(password, s.text(1))) return refuse("用户名或密码不正确!");
            user = s.text(0);
        }
        return signedIn(call, user);
    }
    if (!isOutsideType(type)) return refuse("不支持的登录方式");
    std::string thirdId = call.text("third_id");
    if (!outsideTokenValid(call, thirdId, call.text("third_token"))) return refuse("第三方授权无效,请重新授权");
    Transaction tx(call.db);  // two first sign-ins of one account make one user
    // A known account only gets a new session. Its nickname, picture and other details from the
    // platform are used at the first sign-in and ignored here, so that they do not overwrite what
    // the user has edited since.
    if (std::string linked = outsideAccountUser(call, type, thirdId); !linked.empty()) {
        Json reply = signedIn(call, linked);
        tx.commit();
        return reply;
    }
    std::string nickname = call.text("third_nickname");
    // A name that is missing or longer than 20 characters is replaced as a whole, not cut. The
    // limit is the one updateProfile sets for nicknames.
    if (nickname.empty() || characters(nickname) > 20) nickname = "Quvela用户" + randomHex(2);
    // The user starts without phone and password, so the outside account is the only way in. That
    // is the case unbindAccount guards against.
    std::string id = call.world.addUser(call.db, nickname, std::nullopt, std::nullopt);
    call.db.prepare("INSERT INTO outside_accounts (third_type, third_id, user_id) VALUES (?, ?, ?)")
        .with(type, thirdId, id)
        .run();
    // Only "1" in third_sex gives "f"; any other value, a missing one included, becomes "m". A
    // head image that is not an http or https address is stored as empty.
    call.db.prepare("UPDATE users SET gender = ?, intro = ?, avatar = ? WHERE id = ?")
        .with(call.text("third_sex") == "1" ? "f" : "m", call.text("third_userdesc").substr(0, 600),
              httpAddressOrEmpty(call.text("third_headimage")), id)
        .run();
    Json reply = signedIn(call, id);
    tx.commit();
    call.log("outside account " + type + " signed up as " + id);
    return reply;
}

Json registration(Call& call) {
    std::string phone = call.text("tid");
    std::string password = call.text("pwd");
    // The checks that need no code come first and the code is spent last, so a short password or a
    // number already in use does not use it up.
    if (phone.empty() || password.empty() || call.text("verify_code").empty()) return refuse("请输入完整");
    if (!isMobileNumber(phone)) return refuse("请输入正确手机号码");
    if (!acceptablePassword(password)) return refuse("密码输入至少6位");
    if (call.db.scalar("SELECT COUNT(*) FROM users WHERE phone = ?", phone) > 0) return refuse("该手机号已注册");
    Transaction tx(call.db);
    if (auto refused = spendCode(call, tx, phone, "reg", call.text("verify_code"))) return *refused;
    std::string hash = hashPassword(password, call.server.options().passwordCost);
    // The default nickname ends in the last four digits of the number: 10000001234 gives "1234".
    std::string id = call.world.addUser(call.db, "Quvela用户" + phone.substr(7), phone, hash);
    // The user, the first session and the used code are committed together, so there is no moment
    // at which the code is gone but the account is missing.
    Json reply = signedIn(call, id);
    tx.commit();
    call.log("registered " + id + " with phone " + phone);
    return reply;
}

Json verificationCode(Call& call) {
    std::string phone = call.text("phone_number");
    std::string kind = call.text("type");
    // An account that signs in with an e-mail address gets the code of a forgotten
    // password by mail (printed in the log as well).
    bool byMail = kind == "forget" && isEmailAddress(phone);
    if (!byMail && !isMobileNumber(phone)) return refuse("请输入正确手机号码");
    if (kind != "reg" && kind != "forget" && kind != "bind") return refuse("验证码类型不正确");
    // Looks in the column that fits the kind of account. "reg" and "bind" need a number nobody
    // has, "forget" needs one that exists. The e-mail address is later stored in the phone column
    // of codes, which is where resetPassword finds it.
    bool registered =
        call.db.scalar(byMail ? "SELECT COUNT(*) FROM users WHERE email = ?" : "SELECT COUNT(*) FROM users WHERE phone = ?",
                       phone) > 0;
    if ((kind == "reg" || kind == "bind") && registered) return refuse("该手机号已注册");
    if (kind == "forget" && !registered) return refuse(byMail ? "该邮箱未注册" : "该手机号未注册");
    // The wait holds for each phone and kind separately: a "reg" code does not hold up a "forget"
    // code for the same number.
    if (call.db.scalar("SELECT COUNT(*) FROM codes WHERE phone = ? AND kind = ? AND created_at > ?", phone, kind,
                       call.now - kCodeInterval) > 0)
        return refuse("验证码已发送,请稍后再试");
    unsigned char bytes[4];
    RAND_bytes(bytes, sizeof bytes);
    // Joins four random bytes into one 32-bit number and keeps its last six decimal digits.
    uint32_t n = (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]) % 1000000;
    char code[8];
    // The padding keeps leading zeros, so 4217 becomes "004217". takeCode compares text, so a
    // shorter form would not match. Six digits and the closing zero fit into the eight bytes.
    std::snprintf(code, sizeof code, "%06u", n);
    // A repeated request replaces the earlier code: the old digits stop working, the ten minutes
    // start again and the wrong tries go back to 0.
    call.db.prepare("INSERT OR REPLACE INTO codes (phone, kind, code, created_at, expires_at, attempts) "
                    "VALUES (?, ?, ?, ?, ?, 0)")
        .with(phone, kind, std::string(code), call.now, call.now + kCodeLifetime)
        .run();
    call.log("verification code for " + phone + " (" + kind + "): " + code);
    return ok({{"reason", "验证码发送成功!"}});
}

// The user with this phone number or e-mail address, "" when none.
std::string accountUser(Call& call, const std::string& account) {
    // ?1 appears twice but is bound once; the same text is compared with both columns.
    auto s = call.db.prepare("SELECT id FROM users WHERE phone = ?1 OR email = ?1");
    s.with(account);
    return s.step() ? s.text(0) : "";
}

Json forgetPassword(Call& call) {
    std::string account = call.text("account");
    // An unknown account is a normal answer here, not a refusal: the client has to read "type",
    // where "0" means unknown and "1" means found.
    if (account.empty() || accountUser(call, account).empty()) return ok({{"type", "0"}, {"msg", "该账号不存在"}});
    return ok({{"type", "1"}});
}

Json resetPassword(Call& call) {
    std::string account = call.text("account");
    std::string password = call.text("password");
    std::string user = accountUser(call, account);
    if (user.empty()) return refuse("该账号不存在");
    if (!acceptablePassword(password)) return refuse("密码输入至少6位");
    Transaction tx(call.db);
    // The code is looked up under the account exactly as typed. A user with both a phone and an
    // e-mail address must therefore reset with the one the code was requested for.
    if (auto refused = spendCode(call, tx, account, "forget", call.text("validate_code"))) return *refused;
    // This also gives a first password to a user who came through an outside account and has bound
    // a phone since; from then on login accepts that number.
    call.db.prepare("UPDATE users SET password = ? WHERE id = ?")
        .with(hashPassword(password, call.server.options().passwordCost), user)
        .run();
    // A new password ends every session of the account.
    call.db.prepare("DELETE FROM sessions WHERE user_id = ?").with(user).run();
    tx.commit();
    return ok({{"reason", "密码重置成功"}});
}

std::string photoAddresses(const Call& call, const std::string& stored) {
    std::string out;
    size_t start = 0;
    // The "<=" allows one round with start at the very end, which happens for an empty list or
    // after a trailing comma. substr accepts that position and returns an empty item, which is
    // skipped.
    while (start <= stored.size()) {
        size_t end = stored.find(',', start);
        std::string item = stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) {
            if (!out.empty()) out += ",";
            // Stored paths become full addresses, http and https addresses stay as they are. Two
            // paths with an empty item between them come out joined by a single comma.
            out += httpAddressOrEmpty(item).empty() ? call.address(item) : item;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

Json profile(Call& call) {
    // Without an id in the request the caller's own profile is meant. The route is open to guests,
    // so call.user may be empty here and call.me() must not be used before that is known.
    std::string id = call.has("quvela_userid") ? call.text("quvela_userid") : call.user.value_or("");
    if (id.empty()) return refuse(kStateLoginExpired, "登录已过期,请重新登录");
    bool own = call.user && *call.user == id;
    // The columns are read by position below, from 0 (nickname) to 26 (beans). A new column
    // belongs at the end; one put in the middle shifts the later numbers without any error.
    auto s = call.db.prepare(
        "SELECT u.nickname, u.avatar, u.photos, COALESCE(u.phone, ''), u.age, u.intro, u.gender, u.birthday, u.city, "
        "u.constellation, u.is_vip, u.vip_expire, u.coins, u.level, u.last_active, u.attribute, u.interest, "
        "u.appearance, u.character, u.rowid, "
        "(SELECT COUNT(*) FROM follows WHERE to_id = u.id), (SELECT COUNT(*) FROM follows WHERE from_id = u.id), "
        "(SELECT COALESCE(SUM(stars), 0) FROM gift_records WHERE to_id = u.id), "
        "(SELECT COALESCE(SUM(stars), 0) FROM gift_records WHERE from_id = u.id), "
        "(SELECT COUNT(*) FROM videos WHERE user_id = u.id AND deleted = 0 AND in_review = 0), "
        "EXISTS (SELECT 1 FROM follows WHERE from_id = ?2 AND to_id = u.id), u.beans "
        "FROM users u WHERE u.id = ?1");
    // ?2 is the person looking, and serves only to find out whether they follow this user. A guest
    // is bound as an empty id.
    s.with(id, call.user.value_or(""));
    if (!s.step()) return refuse(kStateNotFound, "用户不存在");
    // The flag alone is not enough: it can still be set after vip_expire has passed, so the date
    // decides as well.
    bool vip = s.integer(10) && s.integer(11) > call.now;
    Json p = ok();
    p["quvela_userid"] = id;
    p["user_id"] = id;
    p["nickname"] = s.text(0);
    p["avatar"] = avatarAddress(call, id, s.text(1));
    p["photos"] = photoAddresses(call, s.text(2));
    p["age"] = std::to_string(s.integer(4));
    p["intro"] = s.text(5);
    p["self_intro"] = s.text(5);
    p["user_intro"] = s.text(5);
    p["gender"] = s.text(6);
    p["birthday"] = s.text(7);
    p["city"] = s.text(8);
    p["constellation"] = s.text(9);
    p["is_vip"] = vip ? "1" : "0";
    // Row 7 gets the number "100007".
    p["pid"] = std::to_string(100000 + s.integer(19));
    p["level"] = std::to_string(s.integer(13));
    p["last_active_time"] = std::to_string(s.integer(14));
    p["last_active_location"] = s.text(8);
    p["attribute"] = s.text(15);
    p["interest"] = s.text(16);
    p["appearance"] = s.text(17);
    p["character"] = s.text(18);
    p["fans_num"] = std::to_string(s.integer(20));
    p["follow_num"] = std::to_string(s.integer(21));
    // Stars received plus ten for each follower: 50 stars and 3 followers give "80".
    p["hotNum"] = std::to_string(s.integer(22) + 10 * s.integer(20));
    p["send"] = std::to_string(s.integer(23));
    p["video_num"] = std::to_string(s.integer(24));
    p["relation"] = s.integer(25) ? "1" : "0";
    // Another user's page counts the coins of the gifts they received.
    p["coin_num"] = std::to_string(s.integer(22));
    // The phone number, the balances and the VIP date go to the owner only. coin_num changes its
    // meaning here: it is overwritten with the owner's own coins. Private columns added later
    // belong in this block too.
    if (own) {
        p["mobile"] = s.text(3);
        p["vipExpire"] = vip ? s.integer(11) : 0;
        p["coins"] = std::to_string(s.integer(12));
        p["coin_num"] = std::to_string(s.integer(12));
        p["beans"] = std::to_string(s.integer(26));
        // The read ends first: a write inside a read that another connection has
        // overtaken fails at once ("database is locked") instead of waiting.
        s.reset();
        call.db.prepare("UPDATE users SET last_active = ? WHERE id = ?").with(call.now, id).run();
    }
    return p;
}

// A picture address of this server, kept as its path under the server ("" otherwise).
std::string ownPicturePath(const Call& call, const std::string& address) {
    for (const char* prefix : {"/uploads/avatars/", "/pictures/"}) {
        std::string full = call.base + prefix;
        // Cuts off the base and the slash behind it, which leaves "uploads/avatars/x.png", the
        // form uploadAvatar stores. An address containing ".." is refused, so that a stored path
        // cannot lead out of the two folders.
        if (address.rfind(full, 0) == 0 && address.find("..") == std::string::npos) return address.substr(call.base.size() + 1);
    }
    return "";
}

Json updateProfile(Call& call) {
    // Ties a request parameter to its column and its limit. The column goes into the SQL text, so
    // it must come from the table below and never from the request. The names differ only for
    // "self_intro", which is kept in "intro".
    struct Field {
        const char* param;
        const char* column;
        size_t maxCharacters;
    };
    const Field fields[] = {{"nickname", "nickname", 20},       {"birthday", "birthday", 10},
                            {"city", "city", 40},               {"constellation", "constellation", 10},
                            {"self_intro", "intro", 200},       {"interest", "interest", 100},
                            {"character", "character", 100},    {"attribute", "attribute", 100},
                            {"appearance", "appearance", 100}};
    // One transaction covers all fields. A refusal further down returns without a commit, so
    // fields already written in this call are dropped and the profile is saved whole or not at
    // all.
    Transaction tx(call.db);
    for (const auto& f : fields) {
        if (!call.has(f.param)) continue;
        std::string value = call.text(f.param);
        if (characters(value) > f.maxCharacters) return refuse(std::string("内容太长了: ") + f.param);
        call.db.prepare(std::string("UPDATE users SET ") + f.column + " = ? WHERE id = ?").with(value, call.me()).run();
    }
    if (call.has("gender")) {
        std::string g = call.text("gender");
        if (g != "f" && g != "m") return refuse("性别不正确");
        call.db.prepare("UPDATE users SET gender = ? WHERE id = ?").with(g, call.me()).run();
    }
    if (call.has("age")) {
        // The default of -1 lies outside the accepted range, so falling back on it leads to the
        // refusal and not to a stored age.
        int64_t age = call.integer("age", -1);
        if (age < 0 || age > 120) return refuse("年龄不正确");
        call.db.prepare("UPDATE users SET age = ? WHERE id = ?").with(age, call.me()).run();
    }
    if (call.params.count("photos") && call.text("photos").empty()) {
        // An emptied photo wall: no photos, and the drawn avatar again.
        call.db.prepare("UPDATE users SET photos = '', avatar = '' WHERE id = ?").with(call.me()).run();
    } else if (call.has("photos")) {
        // Only pictures of this server: the first becomes the avatar.
        std::string stored, first;
        std::string list = call.text("photos");
        size_t start = 0, count = 0;
        // At most nine pictures are kept. Items that ownPicturePath turns down are passed over
        // without an error and do not count towards the nine.
        while (start <= list.size() && count < 9) {
            size_t end = list.find(',', start);
            std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string path = ownPicturePath(call, item);
            if (!path.empty()) {
                if (!stored.empty()) stored += ",";
                stored += path;
                if (first.empty()) first = path;
                ++count;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // If no item was accepted, the wall becomes empty but the avatar stays as it was, unlike
        // in the branch for an empty list above.
        call.db.prepare("UPDATE users SET photos = ? WHERE id = ?").with(stored, call.me()).run();
        if (!first.empty()) call.db.prepare("UPDATE users SET avatar = ? WHERE id = ?").with(first, call.me()).run();
    }
    tx.commit();
    return ok({{"reason", "保存成功"}});
}

Json uploadAvatar(Call& call) {
    auto it = call.files.find("avatar_file");
    if (it == call.files.end() || it->second.empty()) return refuse("没有收到图片");
    std::string extension;
    // The file content decides whether the picture is accepted and which extension it gets; the
    // name sent by the client is not used at all.
    if (auto refusal = pictureRefusal(it->second, "图片", &extension)) return refuse(*refusal);
    std::string name = call.me() + "-" + randomHex(4) + "." + extension;
    fs::path folder = fs::path(call.world.folder()) / "uploads" / "avatars";
    fs::create_directories(folder);
    if (!it->second.copyTo((folder / name).string())) return refuse("保存图片失败");
    // folder is the place on disk, path the same place as seen from the server's address. The
    // database stores the second form, which does not depend on where the data folder lies.
    std::string path = "uploads/avatars/" + name;
    // The avatar is the first photo of the wall: a new picture becomes it at once only for
    // a user without photos (the first set-up); otherwise it is one more photo until the
    // wall is saved.
    if (call.text("is_new") == "1")
        call.db.prepare("UPDATE users SET avatar = ? WHERE id = ? AND COALESCE(photos, '') = ''")
            .with(path, call.me())
            .run();
    return ok({{"avatar_url", call.address(path)}});
}

Json thirdPartyStatus(Call& call) {
    auto s = call.db.prepare("SELECT nickname, COALESCE(phone, '') FROM users WHERE id = ?");
    s.with(call.me());
    s.step();
    Json list = Json::array();
    // The client always gets these four entries, bound or not. The phone is read from the user's
    // own row, the other three from outside_accounts.
    for (const char* name : {"sina", "qq", "wechat", "phone"}) {
        bool bound = std::string(name) == "phone"
                         ? !s.text(1).empty()
                         : call.db.scalar("SELECT COUNT(*) FROM outside_accounts WHERE user_id = ? AND third_type = ?",
                                          call.me(), std::string(name)) > 0;
        list.push_back({{"socialName", name},
                        {"socialStatus", bound ? "1" : "0"},
                        {"socialIsShow", "1"},
                        {"socialUrl", ""},
                        {"socialNickName", std::string(name) == "phone" ? s.text(1) : ""},
                        {"socialIcon", ""}});
    }
    return ok({{"socialList", list}, {"nickname", s.text(0)}});
}

Json bindPhone(Call& call, const std::string& phone, const std::string& code) {
    if (!isMobileNumber(phone)) return refuse("请输入正确手机号码");
    // Serves both /bind_phone and /bind_account with type "phone". The number is checked before
    // the code, so a number already in use does not cost the code.
    if (call.db.scalar("SELECT COUNT(*) FROM users WHERE phone = ?", phone) > 0) return refuse("该手机号已绑定其他账号");
    Transaction tx(call.db);
    if (auto refused = spendCode(call, tx, phone, "bind", code)) return *refused;
    // Replaces any number bound earlier. No password is set here.
    call.db.prepare("UPDATE users SET phone = ? WHERE id = ?").with(phone, call.me()).run();
    tx.commit();
    return ok({{"reason", "手机号绑定成功"}});
}

Json bindAccount(Call& call) {
    std::string type = call.text("third_type");
    if (type == "phone") return bindPhone(call, call.text("third_id"), call.text("verification_code"));
    if (!isOutsideType(type)) return refuse("不支持的账号类型");
    std::string thirdId = call.text("third_id");
    if (!outsideTokenValid(call, thirdId, call.text("third_token"))) return refuse("第三方授权无效,请重新授权");
    Transaction tx(call.db);
    // An account linked to somebody else is never moved. One already linked to the caller is a
    // success without any change.
    if (std::string linked = outsideAccountUser(call, type, thirdId); !linked.empty()) {
        if (linked != call.me()) return refuse("该账号已绑定其他用户");
        return ok();
    }
    // A user has at most one account of each type, so binding a second one replaces the first.
    call.db.prepare("DELETE FROM outside_accounts WHERE user_id = ? AND third_type = ?").with(call.me(), type).run();
    call.db.prepare("INSERT INTO outside_accounts (third_type, third_id, user_id) VALUES (?, ?, ?)")
        .with(type, thirdId, call.me())
        .run();
    tx.commit();
    return ok({{"reason", "绑定成功"}});
}

Json unbindAccount(Call& call) {
    std::string type = call.text("third_type");
    // The account page names the chat app "weixin" when it unbinds it.
    if (type == "weixin") type = "wechat";
    if (!isOutsideType(type)) return refuse("该账号不能解绑");
    // An account keeps at least one way to sign in.
    Transaction tx(call.db);
    // Accounts of the type being removed do not count, as the delete below takes them all. The
    // test and the delete share the transaction, so two unbinds at the same time cannot each rely
    // on the account the other removes.
    const bool signsInOtherwise =
        call.db.scalar("SELECT phone IS NOT NULL OR email IS NOT NULL FROM users WHERE id = ?", call.me()) != 0 ||
        call.db.scalar("SELECT COUNT(*) FROM outside_accounts WHERE user_id = ? AND third_type <> ?", call.me(), type) > 0;
    if (!signsInOtherwise) return refuse("请先绑定手机号再解绑");
    call.db.prepare("DELETE FROM outside_accounts WHERE user_id = ? AND third_type = ?").with(call.me(), type).run();
    tx.commit();
    return ok({{"reason", "解绑成功"}});
}

Json userInfo(Call& call) {
    auto s = call.db.prepare("SELECT id, nickname, avatar, is_vip FROM users WHERE id = ?");
    s.with(call.text("user_id"));
    if (!s.step()) return refuse(kStateNotFound, "用户不存在");
    return ok({{"user_id", s.text(0)},
               {"nickname", s.text(1)},
               {"avatar", avatarAddress(call, s.text(0), s.text(2))},
               {"is_vip", s.integer(3) ? "1" : "0"}});
}

Json cityList(Call&) {
    // Built once, at the first call. The four municipalities have no cities below them and go out
    // with an empty array, which Json::array() below guarantees.
    static const std::pair<const char*, std::vector<const char*>> provinces[] = {
        {"北京市", {}},
        {"上海市", {}},
        {"天津市", {}},
        {"重庆市", {}},
        {"广东", {"广州", "深圳", "珠海", "佛山", "东莞"}},
        {"浙江", {"杭州", "宁波", "温州", "绍兴"}},
        {"江苏", {"南京", "苏州", "无锡", "常州"}},
        {"四川", {"成都", "绵阳", "乐山"}},
        {"湖北", {"武汉", "宜昌", "襄阳"}},
        {"山东", {"济南", "青岛", "烟台"}},
        {"福建", {"福州", "厦门", "泉州"}},
        {"陕西", {"西安", "宝鸡"}}};
    Json list = Json::array();
    for (const auto& [province, cities] : provinces) {
        Json c = Json::array();
        for (const char* city : cities) c.push_back(city);
        list.push_back({{"province", province}, {"city", c}});
    }
    return ok({{"cityList", list}});
}

}  // namespace

// Handlers behind Access::User may use call.me(). Those behind Access::Anyone must cope with a
// guest, as profile does; changing the access of a route means checking its handler for that.
void addAccountRoutes(std::vector<Route>& routes) {
    routes.push_back({"/login", Access::Anyone, true, {}, login});
    routes.push_back({"/reg", Access::Anyone, true, {}, registration});
    routes.push_back({"/get_verified_code", Access::Anyone, true, {}, verificationCode});
    routes.push_back({"/forget_pwd", Access::Anyone, true, {}, forgetPassword});
    routes.push_back({"/reset_password", Access::Anyone, true, {}, resetPassword});
    routes.push_back({"/get_profile", Access::Anyone, true, {}, profile});
    routes.push_back({"/update_profile", Access::User, true, {}, updateProfile});
    routes.push_back({"/upload_avatar", Access::User, false, {}, uploadAvatar});
    routes.push_back({"/city_list", Access::Anyone, true, {}, cityList});
    routes.push_back({"/user_thirdpart_status", Access::User, true, {"quvela_userid"}, thirdPartyStatus});
    routes.push_back({"/bind_account", Access::User, true, {"user_id"}, bindAccount});
    routes.push_back({"/unbind_account", Access::User, true, {"user_id"}, unbindAccount});
    // The lambda maps this route's own parameter names to the arguments of bindPhone, which
    // /bind_account fills from third_id and verification_code.
    routes.push_back({"/bind_phone", Access::User, true, {},
                      [](Call& call) { return bindPhone(call, call.text("phoneNumber"), call.text("verificationCode")); }});
    routes.push_back({"/user_info", Access::Anyone, true, {}, userInfo});
    // The outside platforms' own server, which the share SDK stand-in asks.
    routes.push_back({"/vendor/sns/authorize", Access::Anyone, false, {}, authorizeOutsideAccount});
}

}  // namespace standin
