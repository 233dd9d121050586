#pragma once
// The cover page: the user picks the frame that becomes the video's cover, decorates it
// with stickers, text and a location mark, and goes on to the publish screen.
// For now a plain page with its title.

#include <string>
#include <vector>

#include "capture/screens/QvThumbButton.h"
#include "shell/base/BaseViewController.h"

class EditVideoCoverViewController : public BaseViewController {
public:
    std::string className() const override { return "EditVideoCoverViewController"; }
    void viewDidLoad() override;

    // The exported clip's location (a file URL or path) and the edit screen's thumbnails.
    void initWithVideoUrl(const std::string& videoUrl, std::vector<QvThumbImage> thumbArray) {
        videoUrl_ = videoUrl;
        thumbArray_ = std::move(thumbArray);
    }
    // The upload task the clip belongs to; handed on to the publish screen.
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }
    const std::string& videoUrl() const { return videoUrl_; }
    const std::vector<QvThumbImage>& thumbArray() const { return thumbArray_; }

private:
    std::string videoUrl_;
    std::vector<QvThumbImage> thumbArray_;
    std::string videoUUID_;
};
