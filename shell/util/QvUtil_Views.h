#pragma once
// The helpers of QvUtil that show something or ask the platform: the application
// delegate, alerts, the in-app web page, the screen's idle lock, layer styling, the
// location permission and video thumbnails.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class QvUtil_Views {
public:
    // The application's delegate object.
    static std::shared_ptr<kit::Object> getAppDelegate();

    // Whether the application may use the location: location services on and the
    // permission not yet asked, restricted, always granted or (system version 8 and
    // later) granted while in use; false when services are off or access is denied.
    static bool isOpenLocation();

    // Opens the address in the in-app web page screen (navigation buttons hidden, page
    // cache off, titled with the parameters' "title" when that is not empty), pushed
    // animated on the screen's navigation controller. Only addresses whose scheme is
    // exactly http or https are opened; true when a page was pushed.
    static bool openUrl(const std::optional<std::string>& url, const nlohmann::json* params,
                        const kit::ViewControllerPtr& currentVc);

    // An alert with one button "确定" and no receiver of the tap.
    static void showAlertWithTitle(const std::string& title, const std::string& msg);
    // The same alert, dismissed again at once.
    static void showAlertViewWithDismissWithTitle(const std::string& title, const std::string& message);

    // An image of 1 × 1 point filled with the colour.
    static kit::Image createImageWithColor(const kit::Color& color);

    // The video's frame at time 0 (timescale 60), turned upright by its track's
    // transform; the empty image when the file (a path or file:// address the
    // application may open) has no picture. Every caller asks for time 0, and so does
    // this: `atTime` is not read. Blocks while it decodes. With `fillPixels`, the picture
    // is no larger than it takes to fill a view of that many pixels.
    static kit::Image thumbnailImageForVideo(const std::string& videoURL, double atTime, kit::Size fillPixels = {});

    // The idle timer is switched off when the lock is not allowed, and, unless forced,
    // also while the upload list holds a task.
    static void autoLockScreen(bool allowLock, bool forced);
    // How the idle lock learns the number of upload tasks in the application context
    // (without one the list counts as empty; the upload service keeps the idle timer by
    // itself, QVPUploadService::autoLockScreen).
    static void setUploadTaskCounter(std::function<size_t()> counter);

    // Corner radius; a border when the width is not 0; with a shadow colour a shadow of
    // opacity 0.2, offset (0, 1) and radius 3; with neither, clipping to the bounds.
    static void setHeadViewShadow(const kit::ViewPtr& view, const std::optional<kit::Color>& shadowColor,
                                  double cornerRadius, double borderWidth, const kit::Color& borderColor);
};
