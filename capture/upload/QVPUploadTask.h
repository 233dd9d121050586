#pragma once
// The persistent record of one publish task (table "UploadTaskTab"): made by the
// camera screen when recording starts, completed by the edit step and the publish
// screen, driven through its steps by the upload operation. `videoUUID` is its key.
// A task owns its video, music and cover files.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/BaseObject.h"

class DBHelper;

// The step of a task to run next (`publishStep`); 0 before publishing was asked for.
enum QVPUploadStep : int64_t {
    QVPUploadStepPreCheckUpload = 2001,
    QVPUploadStepPostVideo = 2003,
    QVPUploadStepCompleteVideo = 2006,
    QVPUploadStepPostVideoCover = 2009,
    QVPUploadStepPublishVideo = 2010,  // a row at or past this step counts as finished
    QVPUploadStepPublishWxFriend = 2012,
    QVPUploadStepPublishWx = 2013,
    QVPUploadStepPublishQQZone = 2014,
    QVPUploadStepPublishSinaWeibo = 2015,
    QVPUploadStepCheckUserId = 2016,
    QVPUploadStepDone = 2017,
};

// The state of a task (`publishState`); 0 before publishing was asked for.
enum QVPPublishState : int64_t {
    QVPPublishStateIdle = 1001,       // waiting to run, or all steps done
    QVPPublishStateUploading = 1002,  // running; also stored after a successful publishing
    QVPPublishStatePaused = 1003,
    QVPPublishStateFailed = 1004,  // errorText holds the message
    QVPPublishStateDeleted = 1005,
};

// A number of a task that the upload worker and the main thread read and write at the
// same time (step, state, confirmed bytes). Every read and write is atomic; it reads
// and assigns like the plain number, and copies by value.
template <class T>
class QVPAtomicNumber {
public:
    QVPAtomicNumber(T value = 0) noexcept : value_(value) {}
    QVPAtomicNumber(const QVPAtomicNumber& other) noexcept : value_(other.load()) {}
    QVPAtomicNumber& operator=(const QVPAtomicNumber& other) noexcept {
        store(other.load());
        return *this;
    }
    QVPAtomicNumber& operator=(T value) noexcept {
        store(value);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value_.load(); }
    void store(T value) noexcept { value_.store(value); }

private:
    std::atomic<T> value_;
};

class QVPUploadTask : public BaseObject {
public:
    std::optional<std::string> shareTitle;
    std::optional<std::string> shareContent;
    std::optional<std::string> shareCoverPath;
    std::optional<std::string> userId;
    std::optional<std::string> videoPath;
    std::optional<std::string> musicPath;
    std::optional<std::string> musicName;
    bool isSupportQQZone = false;
    bool isSupportWx = false;
    bool isSupportWxFriend = false;
    bool isSupportSina = false;
    QVPAtomicNumber<int64_t> publishState = 0;  // QVPPublishState
    QVPAtomicNumber<int64_t> publishStep = 0;   // QVPUploadStep
    float progress = 0;
    QVPAtomicNumber<uint64_t> uploadedVideoSize = 0;  // bytes the server confirmed: offset of the next chunk
    uint64_t videoSize = 0;
    std::optional<std::string> videoUUID;
    std::optional<std::string> musicUUID;
    std::optional<std::string> publishLatitude;
    std::optional<std::string> publishLongitude;
    std::optional<std::string> publishAddress;
    std::optional<std::string> publishTime;  // local "yyyy-MM-dd HH:mm:ss"
    std::optional<std::string> recordLatitude;
    std::optional<std::string> recordLongitude;
    std::optional<std::string> recordAddress;
    std::optional<std::string> recordTime;
    std::optional<std::string> errorText;
    std::optional<std::string> shareUrl;
    std::optional<std::string> serverVideoId;
    std::optional<std::string> videoEffect;
    std::optional<std::string> videoEffectDetailList;
    std::optional<std::string> videoOrientation;  // "v" portrait, "h" landscape
    bool isMirror = false;
    std::optional<std::string> videoFileMd5;
    bool isFromAlbum = false;
    std::optional<std::string> recordSoft;

    int64_t rowid = 0;

    // Marks the task deleted, deletes its row, then its video, music and cover files.
    void deleteCurrentTask();

    // The task's files, each only inside the folder it belongs to in the data root: the
    // video in the video folder or the picture folder (where the edit step exports it),
    // the cover in the picture folder, the music in the music folder. None when the path
    // is absent or leaves its folder (a row or a record written by someone else): the
    // paths a task stores are used only through these.
    std::optional<std::string> ownVideoFile() const;
    std::optional<std::string> ownCoverFile() const;
    std::optional<std::string> ownMusicFile() const;
    // The first of the video, music and cover paths that is present but leaves its folder
    // (or is longer than a path can be), or none: such a task is not acted on.
    std::optional<std::string> foreignPath() const;
    // The first of the video and cover paths whose file in the application's folder (as
    // the path names it, its last part not followed) is a symbolic link, as a tool that
    // replaces copies by links leaves it, or none: the application reads no file of its
    // own through a link.
    std::optional<std::string> linkedFile() const;
    // Removes the chosen files of the task that lie in their folders; a path that leaves
    // its folder removes nothing.
    void removeOwnFiles(bool video, bool music, bool cover) const;
    // How the user knows the upload: its description (or "未命名的视频") and when it was
    // published (or recorded), each cut short.
    std::string describe() const;

    static std::shared_ptr<DBHelper> getUsingLKDBHelper();
    static std::string getTableName() { return "UploadTaskTab"; }
    static bool isContainParent() { return true; }
    static int getTableVersion() { return 1; }
};
