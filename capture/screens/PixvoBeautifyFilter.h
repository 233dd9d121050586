#pragma once
// The live camera's looks: groups of filter stages that the camera screen puts between
// the camera and its preview and movie writer.
//
//   PixvoBeautifyFilter    smooths skin only: a bilateral blur (factor 4) and the Canny
//                          edges of the frame meet the frame itself in the skin mix
//                          (PixvoCombinationFilter), then brightness and saturation are
//                          both multiplied by 1.1;
//   QVFilterWhitening ... the simpler looks: a bilateral blur of the whole frame, then
//                          one terminal stage (see lookForCameraFilterIndex).
//
// A look runs one frame at a time (the camera's queue); its settings may change from the
// main thread between frames.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/filters/Context.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Object.h"
#include "platform/media/PixelBuffer.h"

// One look: a filter group with its input frame and a terminal stage.
class QVLookFilter : public kit::Object {
public:
    std::string className() const override { return "QVLookFilter"; }
    explicit QVLookFilter(kit::filters::LookGroup group) : group_(std::move(group)) {}

    // The look's picture of a BGRA camera picture, as a new BGRA picture of the same size
    // (the picture itself when the group is empty). Runs on `context`'s workers.
    kit::media::PixelBufferPtr processPicture(const kit::media::PixelBufferPtr& picture,
                                              const kit::filters::Context& context = kit::filters::Context::shared());

    // A copy of the stages (for reading them, or running the look elsewhere).
    kit::filters::LookGroup group() const;

    // Whether a frame went through the look already: its first frame makes the working
    // planes (some 20 MB for 640 x 480), which takes far longer than a frame.
    bool isWarm() const { return warm_.load() == 2; }
    // Runs the look once on `picture` on a worker of its own, unless it is warm or warming.
    void warmUpAsync(const kit::media::PixelBufferPtr& picture);

protected:
    // Changes a stage's settings between frames.
    template <class F>
    void modifyGroup(F&& change) {
        std::lock_guard lock(mutex_);
        change(group_);
    }

private:
    mutable std::mutex mutex_;  // everything below: settings from main, frames on the camera's queue
    kit::filters::LookGroup group_;
    kit::filters::RgbaImage input_;
    std::unique_ptr<kit::media::PixelBufferPool> pool_;
    std::atomic<int> warm_{0};  // 0 cold, 1 warming, 2 warm
};

using QVLookFilterPtr = std::shared_ptr<QVLookFilter>;

class PixvoBeautifyFilter;

// The beauty look's three-input stage: the blurred frame, its edges and the frame itself;
// skin away from edges is mixed towards the blur by `intensity`, then every colour is
// brightened. A stage of one beauty look (its settings are that look's).
class PixvoCombinationFilter : public kit::Object {
public:
    std::string className() const override { return "PixvoCombinationFilter"; }
    explicit PixvoCombinationFilter(std::weak_ptr<PixvoBeautifyFilter> owner) : owner_(std::move(owner)) {}

    double intensity() const { return intensity_; }
    // Stores the value and hands it to the stage in single precision ("smoothDegree").
    void setIntensity(double intensity);

private:
    std::weak_ptr<PixvoBeautifyFilter> owner_;
    double intensity_ = 0.5;
};

class PixvoBeautifyFilter : public QVLookFilter {
public:
    std::string className() const override { return "PixvoBeautifyFilter"; }
    static std::shared_ptr<PixvoBeautifyFilter> make();
    PixvoBeautifyFilter();

    // The stage names of the group, in the order the frame meets them.
    static constexpr char kBilateral[] = "bilateral";
    static constexpr char kCannyEdge[] = "cannyEdge";
    static constexpr char kCombination[] = "combination";
    static constexpr char kHsb[] = "hsb";

    const std::shared_ptr<PixvoCombinationFilter>& combinationFilter() const { return combinationFilter_; }

private:
    friend class PixvoCombinationFilter;
    void setSmoothDegree(float degree);
    std::shared_ptr<PixvoCombinationFilter> combinationFilter_;
};

// The simpler looks, each a bilateral blur and a terminal stage.
#define QV_SIMPLE_LOOK(Name)                                                   \
    class Name : public QVLookFilter {                                         \
    public:                                                                    \
        std::string className() const override { return #Name; }              \
        Name();                                                                \
    };
QV_SIMPLE_LOOK(QVFilterWhitening)      // factor 5, brightness +0.1
QV_SIMPLE_LOOK(QVFilterBlackAndWhite)  // factor 11, grayscale
QV_SIMPLE_LOOK(QVFilterSkin)           // factor 10, brightness x0.8, saturation x1.2
QV_SIMPLE_LOOK(QVFilterVignettage)     // factor 11, vignette
QV_SIMPLE_LOOK(QVFilterNostalgia)      // factor 5, sepia
QV_SIMPLE_LOOK(GPUNoTestFilter)        // factor 10, brightness x0.8, saturation x1.9
QV_SIMPLE_LOOK(QVFilterWarm)           // as GPUNoTestFilter
#undef QV_SIMPLE_LOOK

// The sketch of the frame with its default settings, unblurred.
class QVSketchFilter : public QVLookFilter {
public:
    std::string className() const override { return "QVSketchFilter"; }
    QVSketchFilter();
};

// The camera screen's look of a row index: 0 none (null), 1 beauty, 2 whitening, 3 black
// and white, 4 sketch, 5 skin, 6 vignette, 7 nostalgia, 8 and above GPUNoTestFilter.
QVLookFilterPtr lookForCameraFilterIndex(long index);
