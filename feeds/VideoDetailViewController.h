#pragma once
// The page of one video: the entry point through which every screen shows a single
// video. Made with initWithVideoId: and pushed.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

// Told when the page deleted its video.
class VideoDetailDelegate {
public:
    virtual ~VideoDetailDelegate() = default;
    virtual void deleteVideo(const std::string& videoId) {}
};

class VideoDetailViewController : public BaseViewController {
public:
    std::string className() const override { return "VideoDetailViewController"; }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // The video (blog) id of the page.
    void initWithVideoId(const std::string& videoId);
    std::string videoId;
    std::weak_ptr<VideoDetailDelegate> delegate;
};
