#pragma once
// A developer's way to queue an upload without the recording screens: the script step
// `queue-upload CLIP COVER [DESCRIPTION]` (quvela --script) makes a publish task of the
// signed-in user from a clip and a cover picture and hands it to the upload queue, as
// the publish screen does.

#include <string>

namespace upload_dev {

// Copies the clip and the cover (JPEG or PNG) into the application's video and image
// folders, stores a task ready for its first step with `description` as its text and
// hands it to QVPUploadService (appended while the queue runs, else the queue is
// launched with the user's unfinished tasks). An error message, or "" with the new
// task's videoUUID in `videoUUID`. A task that cannot be kept (its record cannot be
// written) is not queued: its copies go and the message is the user's text
// (kUploadNotKeptMessage).
std::string queueUpload(const std::string& clip, const std::string& cover, const std::string& description,
                        std::string* videoUUID = nullptr);

}  // namespace upload_dev
