#pragma once
// One publish task carried through its steps on the upload queue's worker thread:
// permission check, the video in chunks of 100,000 bytes, the completion with the
// whole file's MD5 (a clip cut short or grown since its chunks were sent fails there,
// naming that, before anything is sent), the cover, the publishing call, at most one share to an outside
// platform, and the final check that removes the local files. The files are the task's
// own only inside their folders (QVPUploadTask::ownVideoFile and its kin): a task whose
// row names a file elsewhere fails before its first request and touches no file; one
// whose clip or cover was replaced by a link in its folder (a tool that replaces copies by
// links) fails when that is found, before a chunk or the cover is read, and the window
// says so once a run for it, with what the user can do.
//
// Every request goes out asynchronously. Its reply handler runs on the main thread (a
// share's callback where the share SDK delivers it) and moves the task to its next
// step or records a failure. Meanwhile the worker sleeps until that handler has
// finished or the operation is cancelled (a pause cancels it), and looks at
// cancellation and pause again before every new request; it never spins. A request
// already sent is not withdrawn: its reply is still applied to the task.
//
// A refusal because the server ended the session (state 5005) is not tried again: as the
// request layer does, the user is signed out (which stops the queue, as every sign-out
// does) and the task fails with "亲,登录过期,请重新登录"; its notice comes once nobody is
// signed in, so that the own-video grid can lead to signing in.
//
// Progress reaches the screens through "notifi_upload_changestatus", always delivered
// on the main thread (an event found on the worker, such as an unreadable file, is
// handed over with the task's values of that moment), and through the task's row: the
// confirmed byte count after every chunk, step, state and message at a failure, step
// 2010 with state 1002 once publishing succeeded. Steps reached in between live only
// in memory.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "capture/upload/QVPUploadTask.h"
#include "platform/foundation/Failure.h"
#include "platform/foundation/OperationQueue.h"

// The notification and its user-info keys.
inline constexpr const char* kNotifiUploadChangeStatus = "notifi_upload_changestatus";
inline constexpr const char* kKeyUploadVideoUUID = "key_upload_videouuid";
inline constexpr const char* kKeyUploadVideoSize = "key_upload_videosize";  // confirmed bytes
inline constexpr const char* kKeyUploadStep = "key_upload_step";
inline constexpr const char* kKeyUploadStatus = "key_upload_status";
inline constexpr const char* kKeyUploadFinish = "key_upload_finish";  // the whole video is confirmed
// Posted on the main thread once the server took the publishing of a task (its video is
// now in the user's list), with kKeyUploadVideoUUID; the change-status notice says
// nothing then, as the task has left the own-video grids with the finished upload.
inline constexpr const char* kNotifiUploadPublished = "notifi_upload_published";

class QVPUploadOperation : public kit::Operation {
public:
    static constexpr uint64_t kChunkSize = 100000;
    // Failed attempts in a row that a chunk or the cover may have before the task fails.
    static constexpr int32_t kMaxAttempts = 3;
    // The multipart uploads have no limit of the request layer; a whole chunk or cover
    // may take this long.
    static constexpr double kUploadTimeout = 60.0;

    // Two-phase creation: make it, then hand it its task.
    QVPUploadOperation& initWithUploadTask(std::shared_ptr<QVPUploadTask> task);
    std::shared_ptr<QVPUploadTask> uploadTask() const { return uploadTask_; }

    // The routine the queue runs on its worker thread.
    void main() override;

    // Marks the task paused (1003), unless it failed, and cancels the operation. A pause
    // that meets the start of main() is never lost: either main() does not start the
    // task, or the task ends paused.
    void pause();

    // Not cancelled, and the task neither failed (1004) nor paused (1003).
    bool canPerform() const;
    bool inStep(int64_t step) const;

    // Sets the task's state and message, writes step, state and message to its row
    // and, unless the state is 1002, posts the notification (finish NO).
    void updateTaskStatusToDb(int64_t state, const std::optional<std::string>& errorMsg);
    // Writes the confirmed byte count to the row.
    void updateUploadProgressToDb(uint64_t bytes);
    // Posts "notifi_upload_changestatus" on the main thread, with the task's values as
    // they are when it gets there.
    void postUploadNotification(bool finish);

    // The steps. Each returns at once unless the operation may go on and the task is in
    // its step; while its request is on its way it waits for the reply, then returns.
    void preCheckUpload();    // 2001
    void postVideo();         // 2003
    void completeVideo();     // 2006
    void postVideoCover();    // 2009
    void publishVideo();      // 2010
    void publishWxFriend();   // 2012
    void publishWx();         // 2013
    void publishQQZone();     // 2014
    void publishSinaWeibo();  // 2015
    void checkUserId();       // 2016
    // The share of the share steps: 1 microblog, 6 QQ Zone, 22 chat conversation,
    // 23 chat timeline.
    void shareToThirdPlatform(int platform);

    // What the server said to a multipart upload (a chunk, the cover): it took it, or it
    // refused it because the session ended, or not (with the reply's reason, or the
    // description of a transport failure).
    struct UploadAnswer {
        bool ok = false;
        bool expired = false;
        std::optional<std::string> failure;
    };

    std::string className() const override { return "QVPUploadOperation"; }

protected:
    void didCancel() override;

private:
    // True when the step's request may go out now; marks it in flight. While the
    // step's request is on its way, waits for its reply first and answers false.
    bool beginStep(int64_t step);
    // Sleeps until `inFlight` is cleared by a reply handler or the operation may not
    // go on.
    void waitForReply(const std::atomic<bool>& inFlight);
    // The end of every reply handler: clears the step's flag last and wakes the worker.
    void endStep();
    void wake();
    // Marks the task failed, unless the operation was cancelled meanwhile.
    void fail(const std::optional<std::string>& message);
    // When the task's clip or cover was replaced by a link (QVPUploadTask::linkedFile),
    // fails it and tells the user in the window, once a run for the task; true then.
    bool failWhenLinked();
    // The server ended the session (main thread): the user signed out, the task failed.
    void signInExpired();
    void shareStep(int64_t step, bool enabled, int platform);
    // The plain call of a step. A reply with state 1 goes to `onSuccess`; one with 5005
    // ends the sign-in; another reply fails the task with its reason (no text when it
    // gives none), a transport failure with its description. Either way the step ends
    // after the handler.
    enum class Call { Get, Post };
    void callStep(Call call, const std::string& url, const nlohmann::json& params,
                  std::function<void(const nlohmann::json&)> onSuccess);
    // Reply handlers (main thread).
    void onChunkReply(const UploadAnswer& answer, uint64_t offset, uint64_t length, uint64_t total);
    void onCoverReply(const UploadAnswer& answer);
    // Counts a failed attempt at a chunk or the cover; the last one allowed fails the
    // task with `failure`. True when it did.
    bool failedAttempt(const std::optional<std::string>& failure);

    // The whole file's digest, fed on the worker with each chunk read in order from
    // offset 0, so that a task uploaded in one run needs no second pass over the file.
    struct RunningDigest;
    std::shared_ptr<RunningDigest> digest_;
    // The digest of the whole video for the completion: the running one when it saw
    // every byte, otherwise read from the file.
    kit::files::Result<std::string> wholeFileMd5();

    std::shared_ptr<QVPUploadTask> uploadTask_;
    std::optional<std::string> session_;  // the session the operation's calls go out with
    std::atomic<int32_t> retryCount_{0};
    std::atomic<bool> stepInFlight_{false};
    std::atomic<bool> chunkInFlight_{false};

    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    std::mutex startMutex_;  // orders pause() against the start of main()
};
