#pragma once
// The avatar pipeline of the two profile screens (the profile editor, EditUserProfile, and
// the first profile set-up, InitUserProfile): a picture taken with the camera or chosen
// from the album is brought to a shorter side of 640, cropped square in a cropper shown
// over the screen, and uploaded as JPEG while the cropper stays up; the cropper closes
// with the answer, which goes to the screen's uploadImageSuccess or uploadImageError.
//
// The picked file is read and decoded on a worker at the size the 640 needs (a JPEG at a
// reduced scale, so that a photo of a modern camera, 8000 x 8000 and more, fits the
// picture budget); a file that cannot be used is refused with its reason.
//
// A screen derives from ProfileAvatarUpload beside its view-controller base, opens the
// picker with showImagePicker after its photo sheet, and says what an uploaded address
// means for it.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/ImageCropper.h"
#include "platform/ui/ViewController.h"

class ProfileAvatarUpload : public kit::sdk::ImagePickerControllerDelegate, public kit::ImageCropperDelegate {
public:
    // Shown when an upload failed without a reason of the server's.
    static constexpr const char* kUploadFailedText = "上传失败,请重试";
    // Why a picked picture cannot be used.
    static constexpr const char* kPictureUnreadableText = "无法读取这张图片,文件可能已损坏";
    static constexpr const char* kPictureFormatText = "不支持这种图片格式,请选择JPEG或PNG图片";
    // "图片太大了(WxH),无法使用" of the picture's size.
    static std::string pictureTooLargeText(int width, int height);

    // ---- the pieces ----
    static bool isCameraAvailable();
    static bool isFrontCameraAvailable();
    static bool doesCameraSupportTakingPhotos();
    static bool isPhotoLibraryAvailable();
    // The size whose shorter side is 640 with the aspect kept (small images grow too).
    static kit::Size imageByScalingToMaxSize(kit::Size size);
    // The picture drawn aspect-fill and centred into `target` pixels (empty when it has
    // no pixels).
    static kit::Image imageByScalingAndCroppingForSourceImage(const kit::Image& source, kit::Size target);
    // The bytes an upload sends: the picture as JPEG.
    static std::optional<std::string> jpegDataOf(const kit::Image& image);
    // The image picker for a photo sheet's choice: the camera (the front one when there
    // is one) or the album's images; null when that source is missing or takes no photos.
    static std::shared_ptr<kit::sdk::ImagePickerController> imagePickerFor(bool camera);
    // The picture of the file at `path` brought to a shorter side of 640, or why it
    // cannot be used (one of the texts above). Any thread.
    struct ScaledPicture {
        kit::Image image;     // empty when refused
        std::string refusal;  // empty when there is a picture
    };
    static ScaledPicture scaledPickedImage(const std::string& path);
    // The scaled picture in a square cropper of `side` points at y 100 (zoom up to 3).
    static std::shared_ptr<kit::ImageCropperViewController> cropperFor(const kit::Image& scaled, double side);
    // POSTs the crop as JPEG to "upload_avatar" (field "is_new" "1", part "avatar_file"
    // named "avatar.jpg" of type "image/jpg", the unsigned form's headers). `done` gets the
    // reply when its "state" is 1 and it names "avatar_url", null otherwise, with the
    // reason of a refusing reply or kUploadFailedText.
    static void postAvatar(const kit::Image& image,
                           std::function<void(const nlohmann::json* reply, const std::string& failure)> done);

    // ---- the screen's upload ----
    // The camera's or the album's picker, with this screen as its delegate (nothing when
    // that source is missing, or while a picked picture is still being prepared).
    void showImagePicker(bool camera);
    // Uploads the crop while the cropper stays up (one upload at a time); the cropper
    // closes with the answer. A refusal of the session says that the sign-in expired and
    // leads to signing in (ExpiredSignIn).
    void sendUploadAvatarForImage(const kit::Image& image, const std::shared_ptr<kit::ImageCropperViewController>& cropper);
    // The upload's answer (a reply that names "avatar_url"), or why there is none: the
    // picture cannot be used, the server refused it, or the upload failed.
    virtual void uploadImageSuccess(const nlohmann::json& reply) = 0;
    virtual void uploadImageError(const std::string& reason) = 0;

    // Once the picker is gone, the picture in the cropper; a picture that cannot be used
    // goes to uploadImageError with its reason, and nothing is uploaded.
    void imagePickerController(kit::sdk::ImagePickerController& picker, const kit::sdk::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(kit::sdk::ImagePickerController& picker) override;
    // Both wait while an upload is under way.
    void imageCropperDidFinish(kit::ImageCropperViewController& cropper, const kit::Image& editedImage) override;
    void imageCropperDidCancel(kit::ImageCropperViewController& cropper) override;

    std::shared_ptr<kit::sdk::ImagePickerController> imagePicker;
    std::shared_ptr<kit::ImageCropperViewController> cropper;
    bool uploading = false;
    // A picked picture is being read and scaled for the cropper.
    bool preparing = false;

protected:
    // The screen, as this object and as the controller that shows the cropper.
    virtual std::shared_ptr<ProfileAvatarUpload> avatarHost() = 0;
    virtual std::shared_ptr<kit::ViewController> avatarScreen() = 0;
};
