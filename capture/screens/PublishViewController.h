#pragma once
// The publish screen: the last screen of the recording road. The user writes a short
// description, may mention a contact and choose one outside platform to share to, and
// publishes: the task's row is completed and handed to the upload queue.
// For now a plain page with its title.

#include <string>

#include "shell/base/BaseViewController.h"

class PublishViewController : public BaseViewController {
public:
    std::string className() const override { return "PublishViewController"; }
    void viewDidLoad() override;

    // The exported clip's URL, the song's path (may be empty) and the cover's path.
    void initWithVideoPath(const std::string& videoPath, const std::string& musicPath,
                           const std::string& imgPath) {
        videoPath_ = videoPath;
        musicPath_ = musicPath;
        imgPath_ = imgPath;
    }
    // The upload task the clip belongs to.
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }

private:
    std::string videoPath_;
    std::string musicPath_;
    std::string imgPath_;
    std::string videoUUID_;
};
