/*
 * Bundles stateless helpers for pages, alerts, layers, location and video frames with one piece of
 * shared state, the upload counter. setUploadTaskCounter stores that counter in the application
 * context and autoLockScreen reads it when deciding on the idle timer. The counter is optional, so
 * the idle lock works before one is set.
 */
#include "shell/util/QvUtil_Views.h"

#include "platform/media/ImageGenerator.h"

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/sdk/MapLocation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/QvWebViewController.h"

using namespace kit;

namespace {
// The application context's count of upload tasks, if one was set.
struct UploadCounter {
    // Guards count, so that one thread can replace the counter while another copies it.
    std::mutex mutex;
    std::function<size_t()> count;
};
UploadCounter& uploadCounter() { return AppContext::current().get<UploadCounter>(); }
}  // namespace

std::shared_ptr<Object> QvUtil_Views::getAppDelegate() { return Application::shared().delegate(); }

bool QvUtil_Views::openUrl(const std::optional<std::string>& url, const Json* params,
                           const ViewControllerPtr& currentVc) {
    if (!url || url->empty()) return false;
    // A scheme is what comes before the first ":"; only http and https themselves count.
    std::string scheme = Application::schemeOf(*url);
    if (scheme != "http" && scheme != "https") return false;
    auto page = std::make_shared<QvWebViewController>();
    page->initWithAddress(*url);
    page->hidesNavigationButtons = true;
    page->pageCacheEnabled = false;
    // The parameters are optional: null, a non-object or a missing title leaves the page's title
    // untouched.
    if (params && params->is_object()) {
        auto it = params->find("title");
        if (it != params->end() && !isMissing(*it)) page->title = textValue(*it);
    }
    // False covers both a refused address and a screen without a navigation controller; in the
    // latter case the prepared page is simply dropped.
    auto nav = currentVc ? currentVc->navigationController() : nullptr;
    if (!nav) return false;
    nav->pushViewController(page, true);
    return true;
}

void QvUtil_Views::showAlertWithTitle(const std::string& title, const std::string& msg) {
    AlertView::make(title, msg, {}, std::string("确定"))->show();
}

void QvUtil_Views::showAlertViewWithDismissWithTitle(const std::string& title, const std::string& message) {
    auto alert = AlertView::make(title, message, {}, std::string("确定"));
    alert->show();
    alert->dismissWithClickedButtonIndex(0, true);
}

Image QvUtil_Views::createImageWithColor(const Color& color) { return Image::solid(color, {1, 1}); }

void QvUtil_Views::setUploadTaskCounter(std::function<size_t()> counter) {
    UploadCounter& c = uploadCounter();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.count = std::move(counter);
}

void QvUtil_Views::autoLockScreen(bool allowLock, bool forced) {
    bool disabled = !allowLock;
    if (!forced) {
        std::function<size_t()> counter;
        {
            UploadCounter& c = uploadCounter();
            std::lock_guard<std::mutex> lock(c.mutex);
            // Copied under the lock and called after its release. A counter that itself called
            // setUploadTaskCounter would otherwise lock the same mutex twice, which std::mutex
            // does not allow.
            counter = c.count;
        }
        // With allowLock true and two uploads the idle timer is still disabled; with forced also
        // true the uploads are not counted and it is enabled.
        if (counter && counter() >= 1) disabled = true;
    }
    Application::shared().idleTimerDisabled = disabled;
}

void QvUtil_Views::setHeadViewShadow(const ViewPtr& view, const std::optional<Color>& shadowColor,
                                     double cornerRadius, double borderWidth, const Color& borderColor) {
    if (!view) return;
    auto& layer = view->layer();
    layer.cornerRadius = cornerRadius;
    // A zero width leaves the layer's border fields as they are; it does not reset them.
    if (borderWidth != 0) {
        layer.borderColor = borderColor;
        layer.borderWidth = borderWidth;
    }
    if (shadowColor) {
        layer.shadowColor = *shadowColor;
        layer.shadowOpacity = 0.2;
        layer.shadowOffset = {0, 1};
        layer.shadowRadius = 3;
    } else if (borderWidth == 0) {
        // Clipping is kept for the plain rounded case, since it would cut off a shadow, which is
        // drawn outside the bounds.
        view->setClipsToBounds(true);
    }
    view->setNeedsDisplay();
}

bool QvUtil_Views::isOpenLocation() {
    using namespace kit::sdk;
    if (!LocationManager::locationServicesEnabled()) return false;
    switch (LocationManager::authorizationStatus()) {
        case LocationAuthorizationNotDetermined:
        case LocationAuthorizationRestricted:
        case LocationAuthorizationAlways:
            return true;
        case LocationAuthorizationWhenInUse:
            // atof reads the leading number, so "8.4.1" becomes 8.4. Comparing numbers also puts
            // "10.2" after 8, which comparing texts would not.
            return std::atof(kit::Device::systemVersion().c_str()) >= 8;
        default:
            return false;
    }
}

Image QvUtil_Views::thumbnailImageForVideo(const std::string& videoURL, double, Size fillPixels) {
    media::ImageGenerator generator(media::Asset::assetWithURL(videoURL));
    // Transform and fill size are set before the copy, which is the call that produces the
    // picture.
    generator.appliesPreferredTrackTransform = true;
    generator.fillSize = fillPixels;
    return generator.copyImageAtTime(media::MediaTime::make(0, 60));
}
