#include "feeds/VideoDetailViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(VideoDetailViewController);

void VideoDetailViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "视频详情");
}

void VideoDetailViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void VideoDetailViewController::initWithVideoId(const std::string& id) {
    initWithNibName("VideoDetailViewController");
    videoId = id;
}
