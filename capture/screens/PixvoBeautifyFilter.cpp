/*
 * Runs camera pictures through a look's group of filter stages, and builds the looks. A BGRA
 * picture is copied into a reused input image with red and blue swapped, passes the stages, and
 * leaves in a buffer from a pool; a picture the look can't handle is handed back as it came. One
 * mutex covers the stages and the working memory, so a frame, a warm-up run and a settings change
 * never overlap.
 */
#include "capture/screens/PixvoBeautifyFilter.h"

#include <cstring>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"

using namespace kit;
using namespace kit::filters;

media::PixelBufferPtr QVLookFilter::processPicture(const media::PixelBufferPtr& picture, const Context& context) {
    if (!picture || picture->format() != media::PixelFormat::BGRA) return picture;
    const int w = picture->width(), h = picture->height();
    // Held for the whole run: a setting changed meanwhile waits and takes effect from the next
    // frame.
    std::lock_guard lock(mutex_);
    if (group_.stageCount() == 0) return picture;
    // The input image and the output pictures are kept between frames: a frame touches
    // no fresh memory (on a busy machine page faults cost more than the look's stages).
    if (input_.width() != w || input_.height() != h) input_ = RgbaImage(w, h);
    // Row by row, because source rows are bytesPerRow apart, which may be more than w * 4.
    for (int y = 0; y < h; ++y)
        kernels::swapRedBlueRow(picture->data(0) + size_t(y) * size_t(picture->bytesPerRow(0)), input_.row(y), w);
    const RgbaImage output = group_.apply(input_, context);
    if (!pool_ || pool_->width() != w || pool_->height() != h) pool_ = std::make_unique<media::PixelBufferPool>(w, h);
    auto out = pool_->makeBuffer();
    if (!out) return picture;
    output.toBGRA(out->data(0), out->bytesPerRow(0));
    // A live frame counts too, so a later warmUpAsync finds nothing to do.
    warm_ = 2;
    return out;
}

void QVLookFilter::warmUpAsync(const media::PixelBufferPtr& picture) {
    int cold = 0;
    // Only the caller that turns 0 into 1 goes on; later ones see 1 or 2 and return.
    if (!picture || !warm_.compare_exchange_strong(cold, 1)) return;
    // One worker of the application context and one thread of rows: the camera's own queue
    // keeps running meanwhile.
    struct WarmUp {
        std::shared_ptr<dispatch::Queue> queue = dispatch::serial("QVLookFilter.warmUp");
    };
    static const Context one(1);  // a setting, never changed
    // The strong reference keeps the look alive until the queued run ends.
    auto self = std::static_pointer_cast<QVLookFilter>(shared_from_this());
    AppContext::current().get<WarmUp>().queue->async([self, picture] { (void)self->processPicture(picture, one); });
}

LookGroup QVLookFilter::group() const {
    std::lock_guard lock(mutex_);
    return group_;
}

void PixvoCombinationFilter::setIntensity(double intensity) {
    intensity_ = intensity;
    if (auto owner = owner_.lock()) owner->setSmoothDegree(float(intensity));
}

std::shared_ptr<PixvoBeautifyFilter> PixvoBeautifyFilter::make() {
    // The filter must exist before its combination filter, which needs a weak pointer to it; a
    // constructor could not supply one yet.
    auto filter = std::make_shared<PixvoBeautifyFilter>();
    filter->combinationFilter_ = std::make_shared<PixvoCombinationFilter>(filter);
    filter->combinationFilter_->setIntensity(0.5);
    return filter;
}

PixvoBeautifyFilter::PixvoBeautifyFilter() : QVLookFilter(beautyLook(0.5)) {}

void PixvoBeautifyFilter::setSmoothDegree(float degree) {
    modifyGroup([degree](LookGroup& group) {
        // Without a skin mix stage under this name, nothing changes.
        if (auto* stage = group.stage(kCombination))
            if (auto* mix = std::get_if<SkinMixStage>(stage)) mix->intensity = double(degree);
    });
}

QVFilterWhitening::QVFilterWhitening() : QVLookFilter(whiteningLook()) {}
QVFilterBlackAndWhite::QVFilterBlackAndWhite() : QVLookFilter(blackAndWhiteLook()) {}
QVFilterSkin::QVFilterSkin() : QVLookFilter(skinLook()) {}
QVFilterVignettage::QVFilterVignettage() : QVLookFilter(vignetteLook()) {}
QVFilterNostalgia::QVFilterNostalgia() : QVLookFilter(nostalgiaLook()) {}
GPUNoTestFilter::GPUNoTestFilter() : QVLookFilter(warmLook()) {}
QVFilterWarm::QVFilterWarm() : QVLookFilter(warmLook()) {}
QVSketchFilter::QVSketchFilter() : QVLookFilter(sketchLook()) {}

QVLookFilterPtr lookForCameraFilterIndex(long index) {
    switch (index) {
        case 0: return nullptr;
        case 1: return PixvoBeautifyFilter::make();
        case 2: return std::make_shared<QVFilterWhitening>();
        case 3: return std::make_shared<QVFilterBlackAndWhite>();
        case 4: return std::make_shared<QVSketchFilter>();
        case 5: return std::make_shared<QVFilterSkin>();
        case 6: return std::make_shared<QVFilterVignettage>();
        case 7: return std::make_shared<QVFilterNostalgia>();
        // A negative index gives null like 0; 12 gives the same look as 8.
        default: return index < 0 ? nullptr : std::make_shared<GPUNoTestFilter>();
    }
}
