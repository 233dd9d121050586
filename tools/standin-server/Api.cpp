/*
 * Turns a received call into typed parameters and builds the JSON that route handlers send back. A
 * handler reads its input through the call, with bad numbers falling back to defaults, and runs a
 * query that starts with one of the two SELECT texts. Each row then goes through the matching JSON
 * builder, which reads columns by position, so the SELECT and its builder must change together.
 * Lists are trimmed to a page and wrapped in the state/reason envelope. Uploaded pictures are
 * checked from their first bytes before a handler keeps them.
 */
#include "tools/standin-server/Api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "tools/standin-server/Server.h"

namespace standin {

std::string Call::text(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// A parameter sent with an empty value counts as absent here, just as text() gives "" in both
// cases.
bool Call::has(const std::string& key) const {
    auto it = params.find(key);
    return it != params.end() && !it->second.empty();
}

int64_t Call::integer(const std::string& key, int64_t fallback) const {
    std::string t = text(key);
    // At most 18 characters are taken, since any 18-digit number fits in int64_t and std::stoll
    // below therefore cannot throw for range.
    if (t.empty() || t.size() > 18) return fallback;
    size_t i = t[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and would make std::stoll throw.
    if (i == t.size()) return fallback;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return fallback;
    return std::stoll(t);
}

// Text after a leading number is ignored, so "31.2abc" reads as 31.2. A missing header, text
// without a number, infinity and NaN all read as 0.
std::pair<double, double> Call::position() const {
    auto number = [this](const char* header) {
        std::string t = request.get_header_value(header);
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        return end && end != t.c_str() && std::isfinite(v) ? v : 0.0;
    };
    return {number("Latitude"), number("Longitude")};
}

// An empty path stays empty instead of becoming the bare server address, so "no file" remains
// visible in the reply.
std::string Call::address(const std::string& path) const { return path.empty() ? "" : base + "/" + path; }

void Call::log(const std::string& line) const { server.log(line); }

// Takes ownership of `fd`. Copies of the object share the one descriptor, and the deleter closes
// it when the last copy goes.
UploadedFile::UploadedFile(std::string name, std::string type, int fd, uint64_t size)
    : fileName(std::move(name)),
      contentType(std::move(type)),
      fd_(new int(fd),
          [](const int* f) {
              if (*f >= 0) ::close(*f);
              delete f;
          }),
      size_(size) {}

std::string UploadedFile::head(size_t count) const {
    std::string bytes(size_t(std::min<uint64_t>(count, size_)), '\0');
    size_t got = 0;
    // pread may return fewer bytes than asked, hence the loop. It reads at explicit offsets and
    // leaves the shared file position alone, so repeated reads and copies of the object don't
    // disturb each other. An error or early end leaves a shorter result.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(*fd_, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> UploadedFile::bytes(size_t limit) const {
    // The size is compared before anything is read, so a file over the limit is not loaded into
    // memory.
    if (size_ > limit) return std::nullopt;
    std::string all = head(size_t(size_));
    // head() signals a failed read only by a short result, so the length is what tells a complete
    // file from a partial one.
    if (all.size() != size_) return std::nullopt;
    return all;
}

bool UploadedFile::copyTo(const std::string& path) const {
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    char block[64 * 1024];
    uint64_t at = 0;
    bool ok = true;
    // Copies in blocks of up to 64 KB, so memory use doesn't grow with the file. Reaching the end
    // before size_ bytes counts as failure, while an empty upload skips the loop and leaves an
    // empty file.
    while (ok && at < size_) {
        const ssize_t n = ::pread(*fd_, block, size_t(std::min<uint64_t>(sizeof block, size_ - at)), off_t(at));
        ok = n > 0 && writeAll(out, block, size_t(n));
        if (ok) at += uint64_t(n);
    }
    // close() comes first in the expression so that it runs even after a failed copy, and its own
    // result counts because a write error may surface only there.
    ok = ::close(out) == 0 && ok;
    // A partial copy is removed. The earlier content of `path` is gone by then too, as opening
    // truncated it.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

std::optional<std::pair<uint32_t, uint32_t>> pictureSize(const std::string& b) {
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended, which
    // would spoil the shifts and comparisons below.
    auto u8 = [&](size_t i) { return uint32_t(static_cast<unsigned char>(b[i])); };
    // A PNG starts with 8 signature bytes, then the IHDR chunk's length and name, so width and
    // height sit at bytes 16 and 20, high byte first.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        const uint32_t w = (u8(16) << 24) | (u8(17) << 16) | (u8(18) << 8) | u8(19);
        const uint32_t h = (u8(20) << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23);
        if (w > 0 && h > 0) return std::make_pair(w, h);
        return std::nullopt;
    }
    if (b.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8 || u8(2) != 0xFF) return std::nullopt;
    // The segments up to the first frame header (SOFn), which holds the size.
    size_t i = 2;
    // Bytes up to i + 8 are read below, and the condition keeps them inside the buffer. Each round
    // moves i forward or returns, so broken data cannot loop forever.
    while (i + 9 < b.size()) {
        if (u8(i) != 0xFF) return std::nullopt;
        const uint32_t marker = u8(i + 1);
        // Extra 0xFF bytes may pad the space before a marker, so only one byte is skipped and the
        // next is tried as the marker.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone without a length field; reading one would take unrelated bytes
        // as a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        // C4, C8 and CC lie within the frame header range but are not frame headers: they mark
        // Huffman tables, a reserved extension and arithmetic coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // After the marker come two length bytes and one precision byte, then the height
            // before the width.
            const uint32_t h = (u8(i + 5) << 8) | u8(i + 6);
            const uint32_t w = (u8(i + 7) << 8) | u8(i + 8);
            if (w > 0 && h > 0) return std::make_pair(w, h);
            return std::nullopt;
        }
        const size_t length = (u8(i + 2) << 8) | u8(i + 3);
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // puts the next marker at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

// Checks run from cheap to costly: file size, then format, then dimensions. `extension` is already
// set when only the dimensions are refused, so callers must go by the return value.
std::optional<std::string> pictureRefusal(const UploadedFile& file, const std::string& what, std::string* extension) {
    constexpr uint64_t kMaxPictureBytes = 5u << 20;
    if (file.size() > kMaxPictureBytes) return what + "太大了";
    // The frame header of a JPEG may follow up to 64 KB of metadata.
    const std::string head = file.head(256 * 1024);
    const auto size = pictureSize(head);
    if (!size) return what + "格式不正确";
    *extension = head[0] == '\x89' ? "png" : "jpg";
    // Both limits are needed: 4096x2160 passes the side limit but has 8847360 pixels, over the
    // 8294400 allowed.
    if (size->first > kMaxPictureSide || size->second > kMaxPictureSide ||
        uint64_t(size->first) * size->second > kMaxPicturePixels)
        return what + "尺寸太大了(" + std::to_string(size->first) + "x" + std::to_string(size->second) +
               "),请换一张小一些的";
    return std::nullopt;
}

Json ok(Json fields) {
    Json reply = Json::object();
    reply["state"] = kStateOk;
    reply["reason"] = "";
    // Fields are written after the envelope, so one named "state" or "reason" replaces the
    // default.
    for (auto& [k, v] : fields.items()) reply[k] = std::move(v);
    return reply;
}

Json refuse(int state, const std::string& reason) { return Json{{"state", state}, {"reason", reason}}; }

Page pageOf(const Call& call, const std::string& cursorKey, int64_t count) {
    Page page;
    page.offset = std::max<int64_t>(0, call.integer(cursorKey, 0));
    // The clamp also covers the caller's default, and a requested count of 0 or less becomes 1.
    page.count = std::clamp<int64_t>(call.integer("count", count), 1, 100);
    return page;
}

// Expects a list queried with page.fetch() rows, since the extra row is the only sign of a further
// page. With offset 40 and count 20, 21 rows give 20 and the cursor "60"; 20 rows give no cursor.
void finishPage(Json& reply, const char* listKey, Json list, const Page& page, const char* nextKey) {
    if (int64_t(list.size()) > page.count) {
        list.erase(list.begin() + page.count, list.end());
        reply[nextKey] = std::to_string(page.offset + page.count);
    }
    reply[listKey] = std::move(list);
}

Json pagedReply(const char* listKey, Json list, const Page& page, const char* nextKey) {
    Json reply = ok();
    finishPage(reply, listKey, std::move(list), page, nextKey);
    return reply;
}

// ---- videos --------------------------------------------------------------------------

const char* const kVideoSelect =
    "SELECT v.id, v.user_id, u.nickname, u.avatar, u.is_vip, v.title, v.clip, v.file, v.cover, v.duration, "
    "v.width, v.height, v.play_num, v.share_count, v.like_num, v.reply_num, v.gift_num, v.gift_value, "
    "v.created_at, v.latitude, v.longitude, v.city, v.color, v.device, "
    "EXISTS (SELECT 1 FROM follows f WHERE f.from_id = ?1 AND f.to_id = v.user_id), "
    "EXISTS (SELECT 1 FROM likes l WHERE l.user_id = ?1 AND l.video_id = v.id), "
    "(SELECT COALESCE(SUM(g.stars), 0) FROM gift_records g WHERE g.from_id = ?1 AND g.video_id = v.id), "
    "v.in_review, v.deleted, COALESCE(v.upload_uuid, '') "
    "FROM videos v JOIN users u ON u.id = v.user_id ";

// Without a stored picture the path is built from the user id, so the reply still carries an
// address.
std::string avatarAddress(const Call& call, const std::string& userId, const std::string& stored) {
    // An outside account's own picture is kept as its address.
    if (stored.rfind("http://", 0) == 0 || stored.rfind("https://", 0) == 0) return stored;
    return call.address(stored.empty() ? "pictures/avatar/" + userId + ".png" : stored);
}

std::string coverAddress(const Call& call, const std::string& videoId, const std::string& stored) {
    return call.address(stored.empty() ? "pictures/cover/" + videoId + ".png" : stored);
}

// A stored file wins over the clip number; without one, clip 3 gives "media/clip-03.mp4".
std::string videoAddress(const Call& call, int64_t clip, const std::string& file) {
    if (!file.empty()) return call.address(file);
    char name[32];
    std::snprintf(name, sizeof name, "media/clip-%02d.mp4", int(clip));
    return call.address(name);
}

// The indices follow the column order of kVideoSelect, so a column inserted there shifts all those
// after it. Columns 24 to 26 depend on the viewer bound as ?1: whether they follow the author,
// like the video, and how many stars they gave.
Json videoJson(const Call& call, const Statement& row) {
    const std::string id = row.text(0);
    const std::string cover = coverAddress(call, id, row.text(8));
    const std::string play = videoAddress(call, row.integer(6), row.text(7));
    const std::string created = std::to_string(row.integer(18));
    Json v = Json::object();
    v["blog_id"] = id;
    v["video_id"] = id;
    v["user_id"] = row.text(1);
    v["follow_status"] = row.integer(24) ? "1" : "0";
    v["nickname"] = row.text(2);
    v["user_avatar"] = avatarAddress(call, row.text(1), row.text(3));
    v["is_vip"] = row.integer(4) ? "1" : "0";
    v["like_state"] = row.integer(25) ? "1" : "0";
    v["created_at"] = created;
    // Sent as a JSON number, while the other counts here go out as decimal text.
    v["share_count"] = row.integer(13);
    v["video_release_time"] = dateTimeText(row.integer(18));
    v["video_screenshots"] = cover;
    v["video_screenshots_v"] = cover;
    v["video_screenshot"] = cover;
    v["img_last_modified"] = created;
    v["video_like_num"] = std::to_string(row.integer(14));
    v["video_capture_location"] = row.text(21);
    v["video_capture_time"] = created;
    v["video_capture_device"] = row.text(23);
    v["my_send_total"] = std::to_string(row.integer(26));
    v["video_play_num"] = std::to_string(row.integer(12));
    v["video_reply_num"] = std::to_string(row.integer(15));
    v["video_duration"] = std::to_string(row.integer(9));
    v["into_plaza_time"] = created;
    v["video_screenshots_width"] = std::to_string(row.integer(10));
    v["video_screenshots_height"] = std::to_string(row.integer(11));
    v["s_receive"] = std::to_string(row.integer(16));
    v["s_receive_value"] = std::to_string(row.integer(17));
    v["video_url"] = play;
    v["video_play_url"] = play;
    v["video_desc"] = row.text(5);
    v["current_rank"] = "";
    v["distance"] = distanceText(call, row.real(19), row.real(20));
    v["color"] = row.text(22);
    v["is_in_review"] = row.integer(27) ? "1" : "0";
    v["deleted"] = row.integer(28) ? "1" : "0";
    return v;
}

// ---- users ---------------------------------------------------------------------------

const char* const kUserSelect =
    "SELECT u.id, u.nickname, u.avatar, u.is_vip, u.intro, u.gender, u.latitude, u.longitude, "
    "EXISTS (SELECT 1 FROM follows f WHERE f.from_id = ?1 AND f.to_id = u.id), "
    "(SELECT COUNT(*) FROM videos v WHERE v.user_id = u.id AND v.deleted = 0 AND v.in_review = 0), u.city "
    "FROM users u ";

// Reads the columns of kUserSelect by position. The video count in column 9 leaves out deleted
// videos and those in review.
Json userJson(const Call& call, const Statement& row) {
    Json u = Json::object();
    u["user_id"] = row.text(0);
    u["nickname"] = row.text(1);
    u["avatar_url"] = avatarAddress(call, row.text(0), row.text(2));
    u["is_vip"] = row.integer(3) ? "1" : "0";
    u["intro"] = row.text(4);
    u["gender"] = row.text(5);
    u["distance"] = distanceText(call, row.real(6), row.real(7));
    u["follow_state"] = row.integer(8) ? "1" : "0";
    u["video_num"] = std::to_string(row.integer(9));
    u["city"] = row.text(10);
    return u;
}

// Haversine formula on a sphere of radius 6371 km; one degree of latitude comes to about 111.2 km.
double distanceKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    constexpr double kEarth = 6371.0, kRad = M_PI / 180;
    double dLat = (latitude2 - latitude1) * kRad, dLon = (longitude2 - longitude1) * kRad;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(latitude1 * kRad) * std::cos(latitude2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarth * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

std::string distanceText(const Call& call, double latitude, double longitude) {
    auto [lat, lon] = call.position();
    // The pair 0, 0 stands for "unknown" on both sides, so a place without coordinates also gives
    // an empty text.
    if ((lat == 0 && lon == 0) || (latitude == 0 && longitude == 0)) return "";
    double km = distanceKm(lat, lon, latitude, longitude);
    char text[32];
    if (km < 1) {
        // Metres are cut off, not rounded, so 0.9996 km shows as "999m" and never as "1000m".
        std::snprintf(text, sizeof text, "%dm", int(km * 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1fkm", km);
    }
    return text;
}

std::string dateTimeText(int64_t seconds) {
    // Shifting by eight hours and then formatting as UTC makes the result independent of the
    // machine's time zone; 0 gives "1970-01-01 08:00:00".
    std::time_t t = std::time_t(seconds + 8 * 3600);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string zonedDateTimeText(int64_t seconds) { return dateTimeText(seconds) + " +0800"; }

std::string likePattern(const std::string& keyword) {
    std::string out = "%";
    for (char c : keyword) {
        // The backslash is escaped too, or one in the keyword would act on the character after it.
        // The keyword "50%" becomes "%50\%%", and an empty one gives "%%", which matches any text.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

bool userExists(Call& call, const std::string& id) {
    // An empty id is answered without a query.
    return !id.empty() && call.db.scalar("SELECT COUNT(*) FROM users WHERE id = ?", id) > 0;
}

bool videoExists(Call& call, const std::string& id) {
    return !id.empty() && call.db.scalar("SELECT COUNT(*) FROM videos WHERE id = ? AND deleted = 0", id) > 0;
}

void queueMessage(Connection& db, const std::string& from, const std::string& to, const std::string& content,
                  int pmType, int64_t createdAt, int64_t deliverAt) {
    // The values are bound in column order, so quotes in the content cannot alter the statement.
    db.prepare("INSERT INTO messages (from_id, to_id, content, pm_type, created_at, deliver_at) VALUES (?, ?, ?, ?, ?, ?)")
        .with(from, to, content, pmType, createdAt, deliverAt)
        .run();
}

}  // namespace standin
