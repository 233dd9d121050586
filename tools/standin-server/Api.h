#pragma once
// The request handlers' shared ground: one call as a handler sees it (parameters,
// session user, world, clock), the route table entry, the reply envelope, cursor
// paging, and the video and user objects that many replies list.

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/standin-server/Db.h"
#include "tools/standin-server/Protocol.h"
#include "tools/standin-server/World.h"

namespace standin {

using Json = nlohmann::json;

class Server;

// A file part of a multipart body: kept in a file without a name while the call is
// handled, never whole in memory unless a handler asks for it.
class UploadedFile {
public:
    UploadedFile(std::string fileName, std::string contentType, int fd, uint64_t size);

    std::string fileName;
    std::string contentType;
    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Its first `count` bytes (all of it when shorter).
    std::string head(size_t count) const;
    // All of it when it has at most `limit` bytes; none otherwise or when it cannot be read.
    std::optional<std::string> bytes(size_t limit) const;
    // Writes it to `path` (replacing what was there); false when it cannot.
    bool copyTo(const std::string& path) const;

private:
    std::shared_ptr<const int> fd_;
    uint64_t size_ = 0;
};

// What a call brings in its body (see Server::receive).
struct Received {
    std::string body;                                          // a form or JSON body
    std::vector<std::pair<std::string, std::string>> fields;  // form and multipart text fields
    std::map<std::string, UploadedFile> files;                 // multipart file parts by field name
};
// Fields (a form or JSON body, multipart text parts) may bring this much together.
inline constexpr size_t kMaxFieldBytes = 1u << 20;

// The width and height a PNG or JPEG header declares; none for other bytes.
std::optional<std::pair<uint32_t, uint32_t>> pictureSize(const std::string& head);
// Avatars, photos and covers may have at most this many pixels (as their headers declare),
// and at most kMaxPictureSide on a side: what the largest video the application plays
// (4K UHD) gives as a cover.
inline constexpr uint64_t kMaxPicturePixels = 3840ull * 2160ull;
inline constexpr uint32_t kMaxPictureSide = 4096;
// Why an uploaded picture (of `what`, "图片" or "封面") is refused; none when it is taken.
// `extension`: "png" or "jpg" for a picture taken.
std::optional<std::string> pictureRefusal(const UploadedFile& file, const std::string& what, std::string* extension);

struct Call {
    Server& server;
    World& world;
    Connection& db;
    const SharedSettings& settings;
    const httplib::Request& request;
    std::map<std::string, std::string> params;  // query, form, JSON or multipart text fields
    std::map<std::string, UploadedFile> files;  // multipart file parts by field name
    std::optional<std::string> user;             // the session's user
    int64_t now = 0;
    std::string base;  // the server's public address, "http://127.0.0.1:18080"

    // The parameter, or "" when absent.
    std::string text(const std::string& key) const;
    bool has(const std::string& key) const;
    // The parameter's integer value, `fallback` when absent or not a number.
    int64_t integer(const std::string& key, int64_t fallback) const;
    // The caller's position from the "Latitude" and "Longitude" headers (0, 0 when none).
    std::pair<double, double> position() const;
    // The signed-in user (routes that require one always have it).
    const std::string& me() const { return *user; }
    // A full address for a path under the server ("pictures/avatar/x.png").
    std::string address(const std::string& path) const;
    void log(const std::string& line) const;
};

// The envelope of a successful reply, with `fields` added.
Json ok(Json fields = Json::object());
// A refused call: a state other than 1 and a reason for the user.
Json refuse(int state, const std::string& reason);
inline Json refuse(const std::string& reason) { return refuse(kStateFailed, reason); }

enum class Access {
    Anyone,  // a session is used when valid, ignored otherwise
    User,    // a valid session is required (5005 without one)
};

struct Route {
    std::string path;
    Access access = Access::Anyone;
    bool signedCall = true;  // the request signature is checked
    // Parameters that name the caller: when present they must be the session's user.
    std::vector<std::string> actingParams;
    std::function<Json(Call&)> handle;
    // A signed route that also takes a multipart form sent without "time" and "sign" on
    // its session alone, as the avatar upload is taken (the liked videos' direct removal
    // posts such a form).
    bool takesUnsignedForm = false;
};

void addFeedRoutes(std::vector<Route>& routes);
void addAccountRoutes(std::vector<Route>& routes);
void addSocialRoutes(std::vector<Route>& routes);
void addWalletRoutes(std::vector<Route>& routes);
void addUploadRoutes(std::vector<Route>& routes);

// ---- paging ----------------------------------------------------------------------

// One page of a list: the cursor is the offset of its first row, as decimal text.
struct Page {
    int64_t offset = 0;
    int64_t count = 20;
    // Rows to ask the database for: one more than a page, to know whether one follows.
    int64_t fetch() const { return count + 1; }
};
// Reads the cursor under `cursorKey` and "count" (default `count`, at most 100).
Page pageOf(const Call& call, const std::string& cursorKey = "cursor", int64_t count = 20);
// Trims `list` to the page and puts "next_cursor" (under `nextKey`) when a page follows.
void finishPage(Json& reply, const char* listKey, Json list, const Page& page, const char* nextKey = "next_cursor");
// A successful reply holding one page of `list`.
Json pagedReply(const char* listKey, Json list, const Page& page, const char* nextKey = "next_cursor");

// ---- videos and users ---------------------------------------------------------------

// The columns of a video as the feeds list it, for the viewer bound as ?1.
extern const char* const kVideoSelect;
// The bean fields of the row selected with kVideoSelect.
Json videoJson(const Call& call, const Statement& row);
// Runs `sql` (kVideoSelect followed by its conditions; the viewer is ?1, then `values`)
// and gives the videos.
template <typename... Values>
Json videosWhere(Call& call, const std::string& sql, const Values&... values) {
    Statement s = call.db.prepare(sql);
    s.with(call.user.value_or(""), values...);
    Json list = Json::array();
    while (s.step()) list.push_back(videoJson(call, s));
    return list;
}

// The columns of a user as the user lists show them, for the viewer bound as ?1.
extern const char* const kUserSelect;
Json userJson(const Call& call, const Statement& row);
template <typename... Values>
Json usersWhere(Call& call, const std::string& sql, const Values&... values) {
    Statement s = call.db.prepare(sql);
    s.with(call.user.value_or(""), values...);
    Json list = Json::array();
    while (s.step()) list.push_back(userJson(call, s));
    return list;
}

// Addresses of pictures and media.
std::string avatarAddress(const Call& call, const std::string& userId, const std::string& stored);
std::string coverAddress(const Call& call, const std::string& videoId, const std::string& stored);
std::string videoAddress(const Call& call, int64_t clip, const std::string& file);

// Kilometres along the earth between two places (degrees).
double distanceKm(double latitude1, double longitude1, double latitude2, double longitude2);
// "1.2km" between the caller and a place; "" when the caller sent no position.
std::string distanceText(const Call& call, double latitude, double longitude);
// Seconds since 1970 as "yyyy-MM-dd HH:mm:ss" in China's time (UTC+8).
std::string dateTimeText(int64_t seconds);
// The same followed by its zone, " +0800": an instant that reads the same in every time
// zone (the VIP expiry).
std::string zonedDateTimeText(int64_t seconds);

// A LIKE pattern (with ESCAPE '\\') that matches `keyword` literally anywhere.
std::string likePattern(const std::string& keyword);

// Whether a user with that id exists; whether a video with that id exists and is not deleted.
bool userExists(Call& call, const std::string& id);
bool videoExists(Call& call, const std::string& id);

// The givers to user "uid" (on video "vid" when given), most generous first, paged by
// the cursor under `cursorKey`; shared by the video page and the guard lists.
Json guardList(Call& call, const std::string& cursorKey);

// A message from `from` to `to`, delivered at `deliverAt`.
void queueMessage(Connection& db, const std::string& from, const std::string& to, const std::string& content,
                  int pmType, int64_t createdAt, int64_t deliverAt);

}  // namespace standin
