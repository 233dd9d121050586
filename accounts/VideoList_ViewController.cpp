#include "accounts/VideoList_ViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(VideoList_ViewController);

void VideoList_ViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    placeholder::build(*this, "我的视频");
}

void VideoList_ViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void VideoList_ViewController::clickLeftButton(kit::Button* sender) {
    if (!isUpdate) {
        New_BaseViewController::clickLeftButton(sender);
        return;
    }
    dismissViewControllerAnimated(false);
    HomeTabs::pushViewController(4);
}
