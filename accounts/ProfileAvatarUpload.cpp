/*
 * Carries a picked photo through scaling, cropping and upload. The static functions hold no state
 * and do the work; the members below them chain it: the picker's answer starts a worker that
 * scales the file, the main loop then presents the cropper, and the finished crop is posted. The
 * flag `preparing` keeps a second picker from opening and `uploading` a second upload from
 * starting, and both are cleared when their step answers. Blocks that outlive a call hold the host
 * weakly, so the result for a closed screen is dropped.
 */
#include "accounts/ProfileAvatarUpload.h"

#include <algorithm>
#include <cmath>

#include "accounts/UnsignedFormPost.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/net/DecodedImage.h"
#include "platform/net/HttpClient.h"
#include "platform/render/JpegEncoder.h"
#include "platform/ui/ProgressHUD.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/QvProgressHUD.h"

using namespace kit;
using nlohmann::json;

// ---- the pieces ------------------------------------------------------------------------------

bool ProfileAvatarUpload::isCameraAvailable() {
    return sdk::ImagePickerController::isSourceTypeAvailable(sdk::ImagePickerSourceTypeCamera);
}

bool ProfileAvatarUpload::isFrontCameraAvailable() {
    return sdk::ImagePickerController::isCameraDeviceAvailable(sdk::ImagePickerCameraDeviceFront);
}

bool ProfileAvatarUpload::doesCameraSupportTakingPhotos() {
    if (!isCameraAvailable()) return false;
    auto types = sdk::ImagePickerController::availableMediaTypesForSourceType(sdk::ImagePickerSourceTypeCamera);
    // A camera alone isn't enough: its media types must include still images, so one that offers
    // only video is turned down.
    return std::find(types.begin(), types.end(), sdk::kUTTypeImage) != types.end();
}

bool ProfileAvatarUpload::isPhotoLibraryAvailable() {
    return sdk::ImagePickerController::isSourceTypeAvailable(sdk::ImagePickerSourceTypePhotoLibrary);
}

Size ProfileAvatarUpload::imageByScalingToMaxSize(Size size) {
    constexpr double side = 640;
    // A size without area would divide by zero below, so it gets the plain square.
    if (size.width <= 0 || size.height <= 0) return {side, side};
    // 4000 x 3000 becomes 853.33 x 640, and 3000 x 4000 becomes 640 x 853.33. A square falls
    // through to the last line and gives 640 x 640. The fraction is kept for the callers to round.
    if (size.width > size.height) return {size.width * side / size.height, side};
    return {side, size.height * side / size.width};
}

// Resamples bilinearly: each target pixel is mapped back into the source and mixed from the four
// pixels around that point.
Image ProfileAvatarUpload::imageByScalingAndCroppingForSourceImage(const Image& source, Size target) {
    auto bitmap = source.bitmap();
    const int tw = int(std::lround(target.width)), th = int(std::lround(target.height));
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || tw <= 0 || th <= 0) return {};
    // Aspect fill: the larger factor, the overhang cut equally on both sides.
    const double factor = std::max(double(tw) / bitmap->width, double(th) / bitmap->height);
    // For 800 x 600 into 853 x 640 the factors are 1.06625 and 1.06667; the larger makes the
    // picture 853.33 wide, so offsetX is about 0.17 and offsetY 0.
    const double offsetX = (bitmap->width * factor - tw) / 2, offsetY = (bitmap->height * factor - th) / 2;
    Bitmap out;
    out.width = tw;
    out.height = th;
    out.pixels.resize(size_t(tw) * size_t(th));
    // Neighbours beyond the border repeat the edge pixel. This happens in normal use, since the
    // first and last samples can lie half outside.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, bitmap->width - 1);
        y = std::clamp(y, 0, bitmap->height - 1);
        return bitmap->pixels[size_t(y) * size_t(bitmap->width) + size_t(x)];
    };
    for (int y = 0; y < th; ++y) {
        // The halves map pixel centre to centre. At factor 2 without offset, row 0 gives 0.5 / 2 -
        // 0.5 = -0.25.
        const double sy = (y + 0.5 + offsetY) / factor - 0.5;
        // Floor, not a plain cast: -0.25 must give row -1 with fy 0.75. A cast would give row 0
        // and a negative weight.
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < tw; ++x) {
            const double sx = (x + 0.5 + offsetX) / factor - 0.5;
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            const uint32_t p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
            // In the order of p; the four add up to 1. With fx 0.25 and fy 0.5 they are 0.375,
            // 0.125, 0.375 and 0.125.
            const double wgt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            uint32_t pixel = 0;
            // The four bytes of a pixel are mixed separately and put back in their places, so the
            // order of the channels doesn't matter.
            for (int shift = 0; shift < 32; shift += 8) {
                double c = 0;
                for (int i = 0; i < 4; ++i) c += double((p[i] >> shift) & 0xFF) * wgt[i];
                pixel |= uint32_t(std::clamp(int(std::lround(c)), 0, 255)) << shift;
            }
            out.pixels[size_t(y) * size_t(tw) + size_t(x)] = pixel;
        }
    }
    return Image::fromBitmap(std::move(out));
}

std::optional<std::string> ProfileAvatarUpload::jpegDataOf(const Image& image) {
    auto bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return std::nullopt;
    // Pixels are 32 bits with no padding between rows, so a row takes width * 4 bytes.
    return render::encodeJpeg(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width * 4, 0.9);
}

std::shared_ptr<sdk::ImagePickerController> ProfileAvatarUpload::imagePickerFor(bool camera) {
    auto picker = std::make_shared<sdk::ImagePickerController>();
    if (camera) {
        if (!doesCameraSupportTakingPhotos()) return nullptr;
        picker->sourceType = sdk::ImagePickerSourceTypeCamera;
        // The front camera is a preference: without one the picker keeps its default device.
        if (isFrontCameraAvailable()) picker->cameraDevice = sdk::ImagePickerCameraDeviceFront;
    } else {
        if (!isPhotoLibraryAvailable()) return nullptr;
        picker->sourceType = sdk::ImagePickerSourceTypePhotoLibrary;
        picker->mediaTypes = {sdk::kUTTypeImage};
    }
    return picker;
}

std::string ProfileAvatarUpload::pictureTooLargeText(int width, int height) {
    return "图片太大了(" + std::to_string(width) + "x" + std::to_string(height) + "),无法使用";
}

// Touches no member, which lets it run on a worker. The checks go from cheap to costly: the file,
// its format, its size, and only then the decoding.
ProfileAvatarUpload::ScaledPicture ProfileAvatarUpload::scaledPickedImage(const std::string& path) {
    auto read = files::readFile(path);
    if (!read) return {{}, kPictureUnreadableText};
    std::optional<std::string> bytes = std::move(*read);
    // The format is told from the bytes, not from the file's name.
    if (sniffImageFormat(*bytes) == ImageFormat::Unknown) return {{}, kPictureFormatText};
    int width = 0, height = 0;
    if (!readImageSize(*bytes, width, height)) return {{}, kPictureUnreadableText};
    // Decoded no larger than the 640 needs: a large JPEG at a reduced scale.
    const Size target = imageByScalingToMaxSize({double(width), double(height)});
    // Rounded up so that the decoder isn't asked for less than the target: 853.33 asks for 854.
    const ImageFit fit{int(std::ceil(target.width)), int(std::ceil(target.height))};
    std::string error;
    auto decoded = decodeImage(*bytes, &error, fit);
    // The file's bytes are no longer needed, so they are freed before the scaling takes more
    // memory.
    bytes.reset();
    // The size in the message is the one read from the file, not the reduced one.
    if (!decoded) return {{}, isSizeRefusal(error) ? pictureTooLargeText(width, height) : kPictureUnreadableText};
    Bitmap bitmap;
    bitmap.width = decoded->width;
    bitmap.height = decoded->height;
    bitmap.pixels = std::move(decoded->pixels);
    decoded.reset();
    // The decoded size may differ from the target, so this last pass brings the picture to it
    // exactly, rounded to whole pixels.
    return {imageByScalingAndCroppingForSourceImage(Image::fromBitmap(std::move(bitmap)), target), {}};
}

std::shared_ptr<ImageCropperViewController> ProfileAvatarUpload::cropperFor(const Image& scaled, double side) {
    return ImageCropperViewController::make(scaled, {0, 100, side, side}, 3);
}

// When the picture can't be encoded, `done` runs before this function returns; otherwise it runs
// from the answer of the post. Callers must have their state ready before the call.
void ProfileAvatarUpload::postAvatar(const Image& image, std::function<void(const json*, const std::string&)> done) {
    auto bytes = jpegDataOf(image);
    if (!bytes) {
        done(nullptr, kUploadFailedText);
        return;
    }
    std::vector<MultipartPart> parts{MultipartPart::text("is_new", "1"),
                                     MultipartPart::bytes("avatar_file", "avatar.jpg", "image/jpg", std::move(*bytes))};
    unsigned_form::post("/upload_avatar", std::move(parts), [done = std::move(done)](const HttpResponse& response) {
        // Null for a failed response or a body that isn't JSON. The pointer belongs to the
        // response, so `done` must copy what it wants to keep.
        const json* reply = response.ok() && response.json ? response.json.get() : nullptr;
        // A missing "state" reads as 0 and so counts as a refusal.
        if (reply && reply->is_object() && jsonInt(*reply, "state", 0) == 1 && !isMissing(*reply, "avatar_url")) {
            done(reply, {});
            return;
        }
        // A reply that refuses the picture says why.
        const std::string reason = reply && reply->is_object() ? jsonText(*reply, "reason") : std::string();
        done(nullptr, reason.empty() ? std::string(kUploadFailedText) : reason);
    });
}

// ---- the screen's upload ---------------------------------------------------------------------

void ProfileAvatarUpload::showImagePicker(bool camera) {
    if (preparing) return;
    auto picker = imagePickerFor(camera);
    if (!picker) return;
    picker->delegate = std::static_pointer_cast<sdk::ImagePickerControllerDelegate>(avatarHost());
    imagePicker = picker;
    picker->show();
}

void ProfileAvatarUpload::imagePickerController(sdk::ImagePickerController& picker, const sdk::ImagePickerInfo& info) {
    // Dismissed before the member is reset, as that may be the last reference to the picker.
    picker.dismiss();
    imagePicker.reset();
    const std::string path = info.originalImage;
    std::weak_ptr<ProfileAvatarUpload> weak = avatarHost();
    preparing = true;
    // The picture at a shorter side of 640 (read and decoded on a worker, a large photo
    // takes a while), then, on a later turn of the main loop (the picker gone), the
    // square crop. The picker's copy stays until the picture is read.
    dispatch::global().async([weak, path, hold = info.hold]() mutable {
        auto picture = std::make_shared<ScaledPicture>(scaledPickedImage(path));
        hold = {};
        dispatch::runOnMain(
            [weak, picture] {
                auto host = weak.lock();
                // Cleared before the other checks, so that a refused picture or a missing screen
                // doesn't block the next pick.
                if (host) host->preparing = false;
                auto screen = host ? host->avatarScreen() : nullptr;
                if (!screen) return;
                if (!picture->refusal.empty()) {
                    host->uploadImageError(picture->refusal);
                    return;
                }
                // The crop square is as wide as the screen's view.
                auto shown = cropperFor(picture->image, screen->view()->width());
                shown->delegate = std::static_pointer_cast<ImageCropperDelegate>(host);
                host->cropper = shown;
                screen->presentViewController(shown, true);
            },
            false);
    });
}

void ProfileAvatarUpload::imagePickerControllerDidCancel(sdk::ImagePickerController& picker) {
    picker.dismiss();
    imagePicker.reset();
}

void ProfileAvatarUpload::imageCropperDidFinish(ImageCropperViewController& controller, const Image& editedImage) {
    // A second confirmation during an upload is ignored; the next one counts only after the
    // answer.
    if (uploading) return;
    sendUploadAvatarForImage(editedImage,
                             std::static_pointer_cast<ImageCropperViewController>(controller.self<ViewController>()));
}

void ProfileAvatarUpload::imageCropperDidCancel(ImageCropperViewController& controller) {
    // Cancelling is ignored too while uploading, since the answer closes the cropper itself.
    if (uploading) return;
    controller.dismissViewControllerAnimated(true);
    cropper.reset();
}

void ProfileAvatarUpload::sendUploadAvatarForImage(const Image& image,
                                                   const std::shared_ptr<ImageCropperViewController>& shown) {
    // Set before the post because a failed encoding answers at once and clears it; set afterwards,
    // it would stay true and block later uploads.
    uploading = true;
    if (shown) QvProgressHUD::showHUDAddedTo(shown->view(), true);
    std::weak_ptr<ProfileAvatarUpload> weak = avatarHost();
    // The cropper is held strongly, so its progress display and the cropper itself are closed even
    // when the host has gone.
    postAvatar(image, [weak, shown](const json* reply, const std::string& failure) {
        if (shown) {
            ProgressHUD::hideAllHUDsForView(shown->view(), true);
            shown->dismissViewControllerAnimated(true);
        }
        auto host = weak.lock();
        if (!host) return;
        // Reset before the screen hears the result, so its callback finds the upload finished.
        host->uploading = false;
        host->cropper.reset();
        if (reply) {
            host->uploadImageSuccess(*reply);
        } else if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
            // The server refused the session (the form signed the user out).
            if (auto screen = host->avatarScreen()) ExpiredSignIn::tell(screen->viewIfLoaded());
        } else {
            // The text isn't empty here: postAvatar passes the server's reason or its own default.
            host->uploadImageError(failure);
        }
    });
}
