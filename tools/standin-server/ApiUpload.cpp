// Uploading and publishing: the permission check, the video in chunks (each written
// at its offset and checked against its MD5), the completion with the whole file's
// MD5, the cover, publishing, the share report; deleting a video and a user's videos.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Server.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

// The most bytes one chunk may hold, 1,048,576. videoChunk tests the announced size against it,
// then passes it as the limit for reading the part.
constexpr int64_t kMaxChunk = 1 << 20;
// 500 MiB, or 524,288,000 bytes. No chunk may end beyond it, so the received count stays within it
// too.
constexpr int64_t kMaxVideo = 500ll << 20;

// The id becomes a file name in videoFile and videoCover, so it is held to 1 to 64 letters,
// digits, '-' and '_'. With no '/' or '.' in it, it names one file directly inside its folder.
bool isUploadId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, so each char passes through unsigned char
    // first.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// publish stores this same path, relative to the world's folder, in videos.file; the two must
// change together.
fs::path videoFile(const Call& call, const std::string& uuid) {
    return fs::path(call.world.folder()) / "uploads" / "videos" / (uuid + ".mp4");
}

// Hashes the first `length` bytes, the part the uploads row counts as received, and holds them all
// in memory. Answers "" when the file is missing or shorter, which videoComplete takes as a failed
// check.
std::string fileMd5(const fs::path& path, int64_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size_t(std::max<int64_t>(0, length)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (in.gcount() != std::streamsize(bytes.size())) return "";
    return md5Hex(bytes);
}

Json authorityState(Call& call) {
    bool allowed = call.db.scalar("SELECT upload_allowed FROM users WHERE id = ?", call.me()) != 0;
    return ok({{"authorityState", allowed ? "1" : "0"}});
}

// The upload `uuid` of the caller: none when it is another user's ("" reason set).
struct UploadRow {
    // Stays false when no row has the uuid: the id is free, and the first chunk claims it for its
    // sender.
    bool exists = false;
    int64_t received = 0;
    bool complete = false;
    std::string cover;
    bool published = false;
};

// Has three outcomes: nullopt with `refusal` filled when the upload belongs to someone else, a row
// with exists false when there is none yet, and a filled row for the caller's own. Callers test
// the optional before they look at exists.
std::optional<UploadRow> uploadOf(Call& call, const std::string& uuid, std::string* refusal) {
    auto s = call.db.prepare("SELECT user_id, received, complete, cover, published FROM uploads WHERE uuid = ?");
    s.with(uuid);
    UploadRow row;
    if (!s.step()) return row;
    if (s.text(0) != call.me()) {
        *refusal = "无权操作该上传";
        return std::nullopt;
    }
    row.exists = true;
    row.received = s.integer(1);
    row.complete = s.integer(2) != 0;
    row.cover = s.text(3);
    row.published = s.integer(4) != 0;
    return row;
}

Json videoChunk(Call& call) {
    std::string uuid = call.text("file_uuid");
    if (!isUploadId(uuid)) return refuse("上传标识不正确");
    auto part = call.files.find("content");
    if (part == call.files.end()) return refuse("没有收到视频数据");
    // A missing number becomes -1, which the next test refuses.
    int64_t offset = call.integer("offset", -1), size = call.integer("size", -1);
    if (offset < 0 || size <= 0 || size > kMaxChunk || uint64_t(size) != part->second.size())
        return refuse("分片大小不正确");
    if (offset + size > kMaxVideo) return refuse("视频太大了");
    const auto content = part->second.bytes(size_t(kMaxChunk));
    if (!content) return refuse("分片大小不正确");
    const std::string& bytes = *content;
    // A damaged chunk is turned away here, before the database or the file is touched.
    if (lower(call.text("md5")) != md5Hex(bytes)) return refuse("分片校验失败,请重新上传");

    // Held from reading `received` to writing it back, so two chunks of one upload cannot both
    // start from the same old count.
    Transaction tx(call.db);
    std::string refusal;
    auto row = uploadOf(call, uuid, &refusal);
    if (!row) return refuse(kStateForbidden, refusal);
    if (row->complete) return refuse("该视频已上传完成");
    // A chunk continues the bytes received so far, or sends some of them again.
    if (offset > row->received) return refuse("分片位置不正确,请从" + std::to_string(row->received) + "继续上传");
    fs::path file = videoFile(call, uuid);
    fs::create_directories(file.parent_path());
    // There is no O_TRUNC: the file already holds the earlier chunks and must keep them.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return refuse("保存视频失败");
    // Writes at the chunk's own offset, so a chunk sent again overwrites its old bytes instead of
    // being appended.
    ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
    ::close(fd);
    // The count has not moved yet, so after a failed or short write the client can send the same
    // chunk again.
    if (written != ssize_t(bytes.size())) return refuse("保存视频失败");
    // A repeated chunk must not lower the count: with 3,145,728 bytes received, sending the first
    // 1,048,576 again leaves 3,145,728.
    int64_t received = std::max(row->received, offset + size);
    if (!row->exists) {
        call.db.prepare("INSERT INTO uploads (uuid, user_id, received, created_at) VALUES (?, ?, ?, ?)")
            .with(uuid, call.me(), received, call.now)
            .run();
    } else {
        call.db.prepare("UPDATE uploads SET received = ? WHERE uuid = ?").with(received, uuid).run();
    }
    // The row is committed after the bytes are in the file, so it does not count a chunk whose
    // write failed.
    tx.commit();
    return ok({{"offset", std::to_string(received)}});
}

// Compares the MD5 of the received bytes with the client's and marks the upload complete, which
// publish requires and which makes videoChunk refuse further chunks. Asking again after success
// answers ok without hashing.
Json videoComplete(Call& call) {
    std::string uuid = call.text("file_uuid");
    if (!isUploadId(uuid)) return refuse("上传标识不正确");
    std::string refusal;
    auto row = uploadOf(call, uuid, &refusal);
    if (!row) return refuse(kStateForbidden, refusal);
    if (!row->exists || row->received == 0) return refuse("没有找到上传的视频");
    if (row->complete) return ok();
    std::string actual = fileMd5(videoFile(call, uuid), row->received);
    // The upload stays open after a mismatch, so chunks at any offset up to `received` can still
    // be sent over the bad ones.
    if (actual.empty() || lower(call.text("fullfile_md5")) != actual) return refuse("视频校验失败,请重新上传");
    call.db.prepare("UPDATE uploads SET complete = 1 WHERE uuid = ?").with(uuid).run();
    return ok();
}

Json videoCover(Call& call) {
    std::string uuid = call.text("video_uuid");
    if (!isUploadId(uuid)) return refuse("上传标识不正确");
    auto part = call.files.find("video_cover");
    if (part == call.files.end() || part->second.empty()) return refuse("没有收到封面");
    std::string extension;
    // Answers a refusal text, or nothing when the picture is accepted; `extension` then completes
    // the file name.
    if (auto refusal = pictureRefusal(part->second, "封面", &extension)) return refuse(*refusal);
    std::string refusal;
    auto row = uploadOf(call, uuid, &refusal);
    if (!row) return refuse(kStateForbidden, refusal);
    // The row comes from the first chunk, so a cover can follow that chunk without waiting for the
    // whole video.
    if (!row->exists) return refuse("没有找到上传的视频");
    // Named after the upload, so a new cover with the same extension replaces the old file; with
    // another extension the row simply points to the newer one.
    std::string name = uuid + "." + extension;
    fs::path folder = fs::path(call.world.folder()) / "uploads" / "covers";
    fs::create_directories(folder);
    if (!part->second.copyTo((folder / name).string())) return refuse("保存封面失败");
    call.db.prepare("UPDATE uploads SET cover = ? WHERE uuid = ?").with("uploads/covers/" + name, uuid).run();
    return ok({{"cover_url", call.address("uploads/covers/" + name)}});
}

// Takes the number a text starts with, so "12.5abc" gives 12.5. Text without one, and "inf" or
// "nan", give the fallback.
double numberOr(const std::string& text, double fallback) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return end && end != text.c_str() && std::isfinite(v) ? v : fallback;
}

// Turns a completed upload into a row of videos, copying the cover path the upload has at that
// moment. The upload's published flag makes a repeated request answer with the first video's id
// instead of adding a second.
Json publish(Call& call) {
    std::string uuid = call.text("video_uuid");
    if (!isUploadId(uuid)) return refuse("上传标识不正确");
    std::string description = call.text("video_desc");
    // Counts bytes, not characters: at three UTF-8 bytes each, 333 Chinese characters fit.
    if (description.size() > 1000) return refuse("描述太长了");
    Transaction tx(call.db);
    std::string refusal;
    auto row = uploadOf(call, uuid, &refusal);
    if (!row) return refuse(kStateForbidden, refusal);
    if (!row->exists || !row->complete) return refuse("视频还没有上传完成");
    if (row->published) {
        // Published before (the answer was lost): the same video again.
        auto s = call.db.prepare("SELECT id FROM videos WHERE upload_uuid = ?");
        s.with(uuid);
        std::string id = s.step() ? s.text(0) : "";
        return ok({{"blog_id", id}, {"video_id", id}, {"share_url", call.base + "/video/uuid/" + uuid}});
    }
    std::string id = World::newId();
    double latitude = numberOr(call.text("publish_start_latitude"), 0);
    double longitude = numberOr(call.text("publish_start_longitude"), 0);
    call.db.prepare(
            "INSERT INTO videos (id, user_id, upload_uuid, title, clip, file, cover, duration, created_at, plaza, "
            "latitude, longitude, city, color, device) VALUES (?, ?, ?, ?, 0, ?, ?, 0, ?, 1, ?, ?, ?, 'a8d8ea', ?)")
        .with(id, call.me(), uuid, description, "uploads/videos/" + uuid + ".mp4", row->cover, call.now, latitude,
              longitude, call.text("publish_start_address"), call.request.get_header_value("Phone-Type"))
        .run();
    // Shares the transaction with the insert, so a retry finds both the video and the flag, or
    // neither.
    call.db.prepare("UPDATE uploads SET published = 1 WHERE uuid = ?").with(uuid).run();
    tx.commit();
    call.log("published " + id + " from upload " + uuid);
    return ok({{"blog_id", id}, {"video_id", id}, {"share_url", call.base + "/video/uuid/" + uuid}});
}

Json shareReport(Call& call) {
    std::string video = call.text("blog_id");
    Transaction tx(call.db);
    std::string id;
    {
        // A share may name the video by its own id or by the upload uuid that publish puts in the
        // share address. ?1 serves both tests with one bound value, and the id found is what gets
        // recorded.
        auto s = call.db.prepare("SELECT id FROM videos WHERE (id = ?1 OR upload_uuid = ?1) AND deleted = 0");
        s.with(video);
        if (!s.step()) return refuse(kStateNotFound, "视频不存在或已被删除");
        id = s.text(0);
    }
    call.db.prepare("INSERT INTO shares (user_id, video_id, platform, created_at) VALUES (?, ?, ?, ?)")
        .with(call.me(), id, call.text("platform"), call.now)
        .run();
    call.db.prepare("UPDATE videos SET share_count = share_count + 1 WHERE id = ?").with(id).run();
    tx.commit();
    return ok();
}

// Only marks the row as deleted; the video and cover files stay on disk, and queries leave the
// video out by testing `deleted`.
Json deleteVideo(Call& call) {
    std::string video = call.text("blog_id");
    std::string owner;
    {
        auto s = call.db.prepare("SELECT user_id FROM videos WHERE id = ? AND deleted = 0");
        s.with(video);
        if (!s.step()) return refuse(kStateNotFound, "视频不存在或已被删除");
        owner = s.text(0);
    }
    if (owner != call.me()) return refuse(kStateForbidden, "只能删除自己的视频");
    call.db.prepare("UPDATE videos SET deleted = 1 WHERE id = ?").with(video).run();
    return ok({{"reason", "删除成功"}});
}

// Lists the videos of "user_id", or the caller's own when it is absent. The SQL numbers its values
// from ?2 because videosWhere gets them after its own first one.
Json userVideos(Call& call) {
    std::string owner = call.has("user_id") ? call.text("user_id") : call.user.value_or("");
    if (!userExists(call, owner)) return refuse(kStateNotFound, "用户不存在");
    bool own = call.user && *call.user == owner;
    Page page = pageOf(call);
    // A like weighs as much as 50 plays: 100 plays and 3 likes score 250, ahead of 200 plays
    // alone. v.id fixes the order of equal rows from page to page, and the closing space separates
    // the clause from LIMIT.
    std::string order = call.text("sort") == "hot" ? "ORDER BY v.play_num + 50 * v.like_num DESC, v.id "
                                                   : "ORDER BY v.created_at DESC, v.id ";
    // Owners also see their videos under review.
    Json list = videosWhere(call,
                            std::string(kVideoSelect) + "WHERE v.user_id = ?2 AND v.deleted = 0 " +
                                (own ? "" : "AND v.in_review = 0 ") + order + "LIMIT ?3 OFFSET ?4",
                            owner, page.fetch(), page.offset);
    return pagedReply("user_video_list", std::move(list), page);
}

}  // namespace

// The handlers that use call.me() are all registered for signed-in users. userVideos is open to
// anyone, so it reads call.user, which may be empty.
void addUploadRoutes(std::vector<Route>& routes) {
    routes.push_back({"/get_userAuthorityState", Access::User, true, {}, authorityState});
    routes.push_back({"/video_post", Access::User, false, {}, videoChunk});
    routes.push_back({"/video_complete", Access::User, true, {}, videoComplete});
    routes.push_back({"/video_cover_post", Access::User, false, {}, videoCover});
    routes.push_back({"/video_publish", Access::User, true, {}, publish});
    routes.push_back({"/audio_complete", Access::User, true, {}, [](Call&) { return ok(); }});
    routes.push_back({"/shareThird_Success", Access::User, true, {"uid"}, shareReport});
    routes.push_back({"/delete_blog", Access::User, true, {}, deleteVideo});
    routes.push_back({"/user/compresseduservideos", Access::Anyone, true, {}, userVideos});
}

}  // namespace standin
