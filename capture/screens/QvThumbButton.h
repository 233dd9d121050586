#pragma once
// A button that shows one frame of a clip and carries the media time of that frame; the
// thumbnail strips of the edit screen and of the cover page are rows of them.

#include <functional>
#include <memory>
#include <vector>

#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

class QvThumbButton : public kit::Button {
public:
    std::string className() const override { return "QvThumbButton"; }
    // A plain custom button of `frame` with the frame's picture as its background and its
    // time (the zero time when `time` is invalid).
    static std::shared_ptr<QvThumbButton> make(const kit::Rect& frame, const kit::Image& picture,
                                               const kit::media::MediaTime& time);
    kit::media::MediaTime currentTime;
};

// One thumbnail of a clip: the frame's picture and its media time ("imageValue" and
// "timeValue"); the edit screen makes them and hands them to the cover page.
struct QvThumbImage {
    kit::Image imageValue;
    kit::media::MediaTime timeValue;

    // The pictures of the thumbnails `indexes` (ascending) of `thumbs`, the exact frames at
    // their times of `asset`'s video turned upright, made on a worker in one pass for the
    // strips' buttons (33 x 44 points, pictures of scale kScale, no larger whatever the
    // clip's size). `made` runs on the main thread for each index in order, with its
    // picture (empty when it failed or was cancelled) and whether it was cancelled; the
    // last once the worker's decoder is closed. Cancel the generator returned to stop.
    static constexpr double kScale = 4;
    using Made = std::function<void(size_t index, const kit::Image& picture, bool cancelled, bool last)>;
    static std::shared_ptr<kit::media::ImageGenerator> makePictures(const kit::media::AssetPtr& asset,
                                                                   const std::vector<QvThumbImage>& thumbs,
                                                                   std::vector<size_t> indexes, Made made);
};
