#include "capture/upload/QVPUploadTask.h"

#include <sys/stat.h>

#include <initializer_list>
#include <string_view>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Text.h"

void QVPUploadTask::deleteCurrentTask() {
    publishState = QVPPublishStateDeleted;
    QVDBUploadService::sharedInstance()->deleteTask(videoUUID.value_or(""));
    removeOwnFiles(true, true, true);
}

namespace {

// Longer than any path the application makes (PATH_MAX).
constexpr size_t kMaxPathBytes = 4096;

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

bool present(const std::optional<std::string>& path) { return !kit::isMissing(path) && !trimmed(*path).empty(); }

std::optional<std::string> own(const std::optional<std::string>& path, std::initializer_list<std::string> folders) {
    if (!present(path) || path->size() > kMaxPathBytes) return std::nullopt;
    return QvUtil::ownFilePath(trimmed(*path), folders);
}

}  // namespace

std::optional<std::string> QVPUploadTask::ownVideoFile() const {
    return own(videoPath, {QvUtil::videoFolderPath(), QvUtil::imageFolderPath()});
}

std::optional<std::string> QVPUploadTask::ownCoverFile() const { return own(shareCoverPath, {QvUtil::imageFolderPath()}); }

std::optional<std::string> QVPUploadTask::ownMusicFile() const { return own(musicPath, {QvUtil::musicFolderPath()}); }

namespace {

// Whether the file the stored path names in the data root (a relative path of an earlier
// version: below `folder`) is a symbolic link, not followed.
bool namesLink(const std::optional<std::string>& path, const std::string& folder) {
    if (!present(path) || path->size() > kMaxPathBytes) return false;
    std::string named = QvUtil::pathInDataRoot(trimmed(*path));
    if (named.front() != '/') named = folder + "/" + named;
    if (!kit::files::pathBelowRoot(named)) return false;  // not a file of the application's
    struct stat st {};
    return ::lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::optional<std::string> QVPUploadTask::linkedFile() const {
    if (namesLink(videoPath, QvUtil::videoFolderPath())) return videoPath;
    if (namesLink(shareCoverPath, QvUtil::imageFolderPath())) return shareCoverPath;
    return std::nullopt;
}

std::optional<std::string> QVPUploadTask::foreignPath() const {
    if (present(videoPath) && !ownVideoFile()) return videoPath;
    if (present(musicPath) && !ownMusicFile()) return musicPath;
    if (present(shareCoverPath) && !ownCoverFile()) return shareCoverPath;
    return std::nullopt;
}

void QVPUploadTask::removeOwnFiles(bool video, bool music, bool cover) const {
    for (const auto& file : {video ? ownVideoFile() : std::nullopt, music ? ownMusicFile() : std::nullopt,
                             cover ? ownCoverFile() : std::nullopt}) {
        if (file) QvUtil::deleteFile(*file);
    }
}

namespace {

// The characters (UTF-16) of each text describe() shows.
constexpr size_t kDescribedUnits = 24;

// At most `units` characters (UTF-16) of the text, "…" after a cut.
std::string shortText(const std::string& text, size_t units) {
    std::string shown = kit::text::prefixUtf16(text, units);
    return shown.size() < text.size() ? shown + "…" : shown;
}

}  // namespace

std::string QVPUploadTask::describe() const {
    std::string text = kit::isMissing(shareContent) ? std::string("未命名的视频") : shortText(*shareContent, kDescribedUnits);
    const auto& when = kit::isMissing(publishTime) ? recordTime : publishTime;
    if (!kit::isMissing(when)) text += "（" + shortText(*when, kDescribedUnits) + "）";
    return text;
}

namespace {

// The column of a number that the upload worker shares with the main thread.
template <class N>
void atomicColumn(DBTableBuilder<QVPUploadTask>& builder, std::string name, QVPAtomicNumber<N> QVPUploadTask::*field) {
    builder.column(
        std::move(name), DBColumnType::Integer,
        [field](const QVPUploadTask& o) -> std::optional<DBValue> { return DBValue((o.*field).load()); },
        [field](QVPUploadTask& o, DBValue& v) { (o.*field).store(static_cast<N>(v.integer())); });
}

// The column of a path of the task's files: kept relative to the data root (a row, a
// record, a journal of writes), so that a data root moved, copied or restored elsewhere
// keeps naming its files; read as a path of this data root, also when an earlier version
// kept it absolute (QvUtil::pathInDataRoot). In memory it is absolute.
void pathColumn(DBTableBuilder<QVPUploadTask>& builder, std::string name,
                std::optional<std::string> QVPUploadTask::*field) {
    builder.column(
        std::move(name), DBColumnType::Text,
        [field](const QVPUploadTask& o) -> std::optional<DBValue> {
            if (!(o.*field)) return std::nullopt;
            return DBValue(QvUtil::storedFilePath(*(o.*field)));
        },
        [field](QVPUploadTask& o, DBValue& v) {
            if (v.isNull()) {
                (o.*field).reset();
            } else {
                o.*field = QvUtil::pathInDataRoot(v.takeText());
            }
        });
}

}  // namespace

std::shared_ptr<DBHelper> QVPUploadTask::getUsingLKDBHelper() {
    using T = QVPUploadTask;
    static const auto helper = [] {
        DBTableBuilder<T> b(getTableName(), getTableVersion());
        b.text("shareTitle", &T::shareTitle).text("shareContent", &T::shareContent);
        pathColumn(b, "shareCoverPath", &T::shareCoverPath);
        b.text("userId", &T::userId);
        pathColumn(b, "videoPath", &T::videoPath);
        pathColumn(b, "musicPath", &T::musicPath);
        b.text("musicName", &T::musicName)
            .integer("isSupportQQZone", &T::isSupportQQZone)
            .integer("isSupportWx", &T::isSupportWx)
            .integer("isSupportWxFriend", &T::isSupportWxFriend)
            .integer("isSupportSina", &T::isSupportSina);
        atomicColumn(b, "publishState", &T::publishState);
        atomicColumn(b, "publishStep", &T::publishStep);
        b.real("progress", &T::progress);
        atomicColumn(b, "uploadedVideoSize", &T::uploadedVideoSize);
        b.integer("videoSize", &T::videoSize)
            .text("videoUUID", &T::videoUUID)
            .text("musicUUID", &T::musicUUID)
            .text("publishLatitude", &T::publishLatitude)
            .text("publishLongitude", &T::publishLongitude)
            .text("publishAddress", &T::publishAddress)
            .text("publishTime", &T::publishTime)
            .text("recordLatitude", &T::recordLatitude)
            .text("recordLongitude", &T::recordLongitude)
            .text("recordAddress", &T::recordAddress)
            .text("recordTime", &T::recordTime)
            .text("errorText", &T::errorText)
            .text("shareUrl", &T::shareUrl)
            .text("serverVideoId", &T::serverVideoId)
            .text("videoEffect", &T::videoEffect)
            .text("videoEffectDetailList", &T::videoEffectDetailList)
            .text("videoOrientation", &T::videoOrientation)
            .integer("isMirror", &T::isMirror)
            .text("videoFileMd5", &T::videoFileMd5)
            .integer("isFromAlbum", &T::isFromAlbum)
            .text("recordSoft", &T::recordSoft)
            .rowid(&T::rowid)
            .index({"videoUUID"})
            .index({"userId"})
            // A task whose writes could not be kept is named to the user by its description,
            // unless its record keeps it apart from them.
            .describe([](const T& task) -> std::optional<std::string> {
                if (QVDBUploadService::hasRecord(task.videoUUID.value_or(""))) return std::nullopt;
                return "视频：" + task.describe();
            })
            // Tasks that lost their rows (a damaged database) come back from their records.
            .firstUse([](const std::string& damagedFile) {
                return QVDBUploadService::sharedInstance()->rebuildTasks(damagedFile);
            });
        return std::make_shared<DBHelper>(b.build());
    }();
    return helper;
}

namespace {

// The table is the program's from the start: a journal of writes kept from the last run
// may name it before anything of this run uses it.
[[maybe_unused]] const bool kUploadTaskTableRegistered = (QVPUploadTask::getUsingLKDBHelper(), true);

}  // namespace
