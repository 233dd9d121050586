#pragma once
// The recording kit's image filter: one node wrapping at most one named filter of the
// filter engine (kit::filters, its "Core Image filter"), or a look, with an ordered list
// of sub-filters that run before it, animations of its parameters over time, an on/off
// switch and a display name. Filters are saved to and read from filter files
// (extension "cisf").
//
// Filter files are our own strict format: a property list whose root is a KtFilter
// record. Only the kit's two record classes are read, and only the named filters of
// the engine with their typed parameters (numbers, vectors, colour-cube data); sizes
// are bounded (a colour cube of at most 64 per side, eight levels of sub-filters, an
// 8 MB file). Nothing else in a file is accepted: there is no generic object reader.
//
// A filter is processed by one thread at a time (processing writes animated values into
// its engine filter); a copy shares its sub-filter and animation objects.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/kit/KtError.h"
#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Geometry.h"

// The image the kit's filters and views work on (8-bit RGBA at an extent).
using KtImage = kit::filters::ImagePtr;

class KtFilter;

class KtFilterAnimation : public kit::Object {
public:
    std::string className() const override { return "KtFilterAnimation"; }

    // The values must be numbers: anything else is refused with
    // "InvalidArgumentException" ("Only values as NSNumber's are currently supported").
    static std::shared_ptr<KtFilterAnimation> filterAnimationForParameterKey(const std::string& key,
                                                                            const kit::filters::Value& startValue,
                                                                            const kit::filters::Value& endValue,
                                                                            double startTime, double duration);

    const std::string& key() const { return key_; }
    double startValue() const { return startValue_; }
    double endValue() const { return endValue_; }
    double startTime() const { return startTime_; }
    double duration() const { return duration_; }

    // startTime <= t <= startTime + duration.
    bool hasValueAtTime(double t) const;
    // Linear from the start to the end value over the window, not clamped. An animation
    // of duration 0 is its end value (it jumps at its start time).
    double valueAtTime(double t) const;

private:
    std::string key_;
    double startValue_ = 0, endValue_ = 0, startTime_ = 0, duration_ = 0;
};

using KtFilterAnimationPtr = std::shared_ptr<KtFilterAnimation>;

class KtFilterDelegate {
public:
    virtual ~KtFilterDelegate() = default;
    // After a parameter was set.
    virtual void filterDidChangeParameter(KtFilter& filter, const std::string& key) {}
    // Before an image is processed.
    virtual void filterWillProcessImageAtTime(KtFilter& filter, const KtImage& image, double seconds) {}
};

inline constexpr char KtFilterDomain[] = "FilterDomain";
inline constexpr char KtFilterGroupDomain[] = "KtFilterGroup";

class KtFilter : public kit::Object {
public:
    // Largest colour cube (entries per side) a filter builds from an image or reads from
    // a file.
    static constexpr int kMaxCubeDimension = 64;

    std::string className() const override { return "KtFilter"; }

    // ---- making filters ----
    // No engine filter, no sub-filters, enabled, no name.
    static std::shared_ptr<KtFilter> emptyFilter();
    // Wraps an engine filter (null allowed); the name is its display name.
    static std::shared_ptr<KtFilter> filterWithCIFilter(std::shared_ptr<kit::filters::Filter> filter);
    // The named engine filter with its defaults; null for a name the engine does not know.
    static std::shared_ptr<KtFilter> filterWithCIFilterName(std::string_view name);
    // A "CIAffineTransform" of the transform.
    static std::shared_ptr<KtFilter> filterWithAffineTransform(const kit::AffineTransform& transform);
    // A look (beauty, whitening, ...) run as this filter's own stage. Looks are not
    // written to filter files.
    static std::shared_ptr<KtFilter> filterWithLook(kit::filters::LookGroup look, std::string name);
    // Reads a filter file; null (and the error) when it is not a valid one.
    static std::shared_ptr<KtFilter> filterWithData(std::string_view data, KtError* error = nullptr);
    // Reads a whole file; null when missing, unreadable or invalid.
    static std::shared_ptr<KtFilter> filterWithContentsOfURL(const std::string& path, KtError* error = nullptr);

    // The filter file's bytes (a binary property list).
    std::string archivedData() const;
    // Writes the filter file atomically; false and the error when it cannot.
    bool writeToFile(const std::string& path, KtError* error = nullptr) const;

    // ---- the model ----
    bool enabled = true;
    std::string name;
    std::weak_ptr<KtFilterDelegate> delegate;

    const std::shared_ptr<kit::filters::Filter>& CIFilter() const { return ciFilter_; }
    const std::vector<std::shared_ptr<KtFilter>>& subFilters() const { return subFilters_; }
    const std::vector<KtFilterAnimationPtr>& animations() const { return animations_; }
    bool hasLook() const { return look_ != nullptr; }

    // The value as the caller gave it for a converted parameter (the cube image), else
    // the engine filter's current value.
    kit::filters::Value parameterValueForKey(std::string_view key) const;
    // Sets one parameter of the engine filter. "inputCubeData" takes the bytes of a PNG
    // or JPEG tile image, kept as given and handed on as the cube at the filter's
    // current "inputCubeDimension"; any other value clears the cube. A new
    // "inputCubeDimension" rebuilds the cube from the kept image.
    void setParameterValue(const kit::filters::Value& value, const std::string& key);

    void addSubFilter(std::shared_ptr<KtFilter> filter);
    KtFilterAnimationPtr addAnimationForParameterKey(const std::string& key, const kit::filters::Value& startValue,
                                                     const kit::filters::Value& endValue, double startTime,
                                                     double duration);
    void addAnimation(KtFilterAnimationPtr animation);

    // No engine filter, no look, and every sub-filter empty.
    bool isEmpty() const;

    // The image through the sub-filters and then this filter's own stage at `seconds`
    // (animated parameters set first); a disabled filter gives its input. With a region
    // only that part of the result is made (what lies outside may be missing).
    KtImage imageByProcessingImage(const KtImage& image, double seconds,
                                   const std::optional<kit::filters::Region>& region = std::nullopt);

    // A copy: its own engine filter, values and lists (holding the same sub-filter and
    // animation objects), enabled, without delegate.
    std::shared_ptr<KtFilter> copy() const;

    // The colour cube (n^3 RGBA floats, native order) of a tile image; nothing when the
    // image does not fit the dimension.
    static std::optional<std::string> colorCubeDataWithCGImage(const kit::filters::RgbaImage& image, int dimension);

    struct Archive;

private:
    friend struct Archive;
    // Whether the own stage needs pixels of the input outside a region to make it.
    bool movesPixels() const;
    std::optional<std::string> cubeFromImage(const std::string& bytes) const;

    std::shared_ptr<kit::filters::Filter> ciFilter_;
    std::shared_ptr<kit::filters::LookGroup> look_;
    // Values as the caller gave them, for converted parameters ("inputCubeData").
    std::vector<std::pair<std::string, kit::filters::Value>> unwrappedValues_;
    std::vector<std::shared_ptr<KtFilter>> subFilters_;
    std::vector<KtFilterAnimationPtr> animations_;
};

using KtFilterPtr = std::shared_ptr<KtFilter>;
