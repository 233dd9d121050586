/*
 * Builds the buttons of a thumbnail strip and requests their pictures from an image generator.
 * makePictures turns the chosen indexes into times, and its callback pairs each result with its
 * index by counting arrivals.
 */
#include "capture/screens/QvThumbButton.h"

#include "platform/foundation/Object.h"

KIT_REGISTER_CLASS(QvThumbButton);

std::shared_ptr<QvThumbButton> QvThumbButton::make(const kit::Rect& frame, const kit::Image& picture,
                                                   const kit::media::MediaTime& time) {
    auto bt = kit::View::create<QvThumbButton>(frame);
    bt->setBackgroundImage(picture);
    bt->currentTime = time.isValid() ? time : kit::media::MediaTime::zero();
    return bt;
}

std::shared_ptr<kit::media::ImageGenerator> QvThumbImage::makePictures(const kit::media::AssetPtr& asset,
                                                                      const std::vector<QvThumbImage>& thumbs,
                                                                      std::vector<size_t> indexes, Made made) {
    using kit::media::ImageGenerator;
    std::vector<kit::media::MediaTime> times;
    // Each index must lie within thumbs; there is no bounds check.
    for (size_t k : indexes) times.push_back(thumbs[k].timeValue);
    auto generator = std::make_shared<ImageGenerator>(asset);
    generator->appliesPreferredTrackTransform = true;
    // 33 x 44 points at scale 4 ask for 132 x 176 pixels.
    generator->fillSize = {33 * kScale, 44 * kScale};
    generator->requestedTimeToleranceBefore = kit::media::MediaTime::zero();
    generator->requestedTimeToleranceAfter = kit::media::MediaTime::zero();
    // The pictures come in ascending order of time, which is the strips' order.
    auto next = std::make_shared<size_t>(0);
    generator->generateImagesAsynchronouslyForTimes(
        times, [next, indexes = std::move(indexes), made = std::move(made)](const ImageGenerator::Generated& g) {
            // The count is shared by pointer, so copies of the callback advance one counter. With
            // indexes {4, 5, 6}, the third result has i = 2 and reports thumbnail 6 as the last.
            // Empty indexes never reach made.
            const size_t i = (*next)++;
            if (i >= indexes.size()) return;
            const bool cancelled = g.result == ImageGenerator::Result::Cancelled;
            kit::Image picture;
            if (g.result == ImageGenerator::Result::Succeeded && g.picture) picture = g.picture->image(kScale);
            made(indexes[i], picture, cancelled, i + 1 == indexes.size());
        });
    return generator;
}
