#pragma once
// The avatar pipeline of the two profile screens (the profile editor, EditUserProfile, and
// the first profile set-up, InitUserProfile): a picture taken with the camera or chosen
// from the album is brought to a shorter side of 640, cropped square in a cropper shown
// over the screen, and uploaded as JPEG while the cropper stays up; the cropper closes
// with the answer, which goes to the screen's uploadImageSuccess or uploadImageError.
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
    // Shown when a picture could not be read or uploaded.
    static constexpr const char* kUploadFailedText = "上传失败,请重试";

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
    // The picked picture brought to a shorter side of 640 in a square cropper of `side`
    // points at y 100 (zoom up to 3); null when the file cannot be read as a picture.
    static std::shared_ptr<kit::ImageCropperViewController> cropperForPickedImage(const std::string& path, double side);
    // POSTs the crop as JPEG to "upload_avatar" (field "is_new" "1", part "avatar_file"
    // named "avatar.jpg" of type "image/jpg", the unsigned form's headers). `done` gets the
    // reply when its "state" is 1 and it names "avatar_url", null otherwise.
    static void postAvatar(const kit::Image& image, std::function<void(const nlohmann::json* reply)> done);

    // ---- the screen's upload ----
    // The camera's or the album's picker, with this screen as its delegate (nothing when
    // that source is missing).
    void showImagePicker(bool camera);
    // Uploads the crop while the cropper stays up (one upload at a time); the cropper
    // closes with the answer.
    void sendUploadAvatarForImage(const kit::Image& image, const std::shared_ptr<kit::ImageCropperViewController>& cropper);
    // The upload's answer (a reply that names "avatar_url"), or its failure.
    virtual void uploadImageSuccess(const nlohmann::json& reply) = 0;
    virtual void uploadImageError() = 0;

    // Once the picker is gone, the picture in the cropper; a picture that cannot be read
    // is a failed upload.
    void imagePickerController(kit::sdk::ImagePickerController& picker, const kit::sdk::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(kit::sdk::ImagePickerController& picker) override;
    // Both wait while an upload is under way.
    void imageCropperDidFinish(kit::ImageCropperViewController& cropper, const kit::Image& editedImage) override;
    void imageCropperDidCancel(kit::ImageCropperViewController& cropper) override;

    std::shared_ptr<kit::sdk::ImagePickerController> imagePicker;
    std::shared_ptr<kit::ImageCropperViewController> cropper;
    bool uploading = false;

protected:
    // The screen, as this object and as the controller that shows the cropper.
    virtual std::shared_ptr<ProfileAvatarUpload> avatarHost() = 0;
    virtual std::shared_ptr<kit::ViewController> avatarScreen() = 0;
};
