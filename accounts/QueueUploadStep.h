#pragma once
// A developer's way to queue an upload without the recording screens: the script step
// `queue-upload CLIP COVER [DESCRIPTION]` (quvela --script) makes a publish task of the
// signed-in user from a clip and a cover picture and hands it to the upload queue, as
// the publish screen does.

#include <string>

namespace upload_dev {

// Copies the clip and the cover (JPEG or PNG) into the application's video and image
// folders and queues a task ready for its first step, with `description` as its text,
// through the road the publish screen takes (QVDBUploadService::insertOrReplaceTask with
// an answer: written off the main thread, handed to the upload queue once kept, its row
// made once a lock another process holds goes), the main loop turning until the answer.
// An error message, or "" with the new task's videoUUID in `videoUUID`. A task that
// cannot be kept is not queued: its copies go and the message is the user's text
// (uploadNotKeptMessage).
std::string queueUpload(const std::string& clip, const std::string& cover, const std::string& description,
                        std::string* videoUUID = nullptr);

}  // namespace upload_dev
