#pragma once
// Filters by name, in the manner of the phone platform's image filters: a filter has
// a name, a display name and named inputs, each of one kind (a number, a vector, an
// image or data) with a default value. Setting the inputs and asking for the output
// image runs the filter on a Context.
//
// Filters known by name (Filter::names()):
//   CIColorCube               inputImage, inputCubeDimension (number, 2), inputCubeData
//                             (data: dimension^3 RGBA native floats; other sizes leave
//                             the picture as it is)
//   CIAffineTransform         inputImage, inputTransform (vector a b c d tx ty:
//                             x' = a x + c y + tx, y' = b x + d y + ty; y downwards)
//   CISourceOverCompositing   inputImage over inputBackgroundImage
//   CILinearToSRGBToneCurve, CISRGBToneCurveToLinear    inputImage
//   CIPhotoEffectChrome, ...Fade, ...Instant, ...Noir, ...Process, ...Transfer
//                             inputImage: looks of our own, as 32^3 colour cubes
//
// A filter is used by one thread at a time; copy() gives another, sharing nothing that
// changes. The pictures it hands out are used again once nobody holds them (outputPicture).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/filters/Context.h"
#include "platform/filters/RgbaImage.h"

namespace kit::filters {

struct Vector {
    std::vector<double> values;
    bool operator==(const Vector&) const = default;
};

using Data = std::shared_ptr<const std::string>;
// Nothing, a number, a vector, an image or data.
using Value = std::variant<std::monostate, double, Vector, ImagePtr, Data>;

enum class InputKind { Number, Vector, Image, Data };

class Filter {
public:
    struct Input {
        std::string key;
        InputKind kind;
        Value defaultValue;
    };
    // Renders the output over `region` (the whole output when absent); null when the
    // filter has nothing to show (no input image).
    using Render = std::function<ImagePtr(const Filter&, const Context&, const std::optional<Region>&)>;
    struct Definition {
        std::string name;
        std::string displayName;
        std::vector<Input> inputs;
        Render render;
    };

    // A new filter of that name with its default values; null for an unknown name.
    static std::shared_ptr<Filter> named(std::string_view name);
    static std::vector<std::string> names();
    // Adds (or replaces) a filter by its definition's name.
    static void define(Definition definition);

    const std::string& name() const { return definition_->name; }
    const std::string& displayName() const { return definition_->displayName; }
    std::vector<std::string> inputKeys() const;
    std::optional<InputKind> inputKind(std::string_view key) const;

    // The current value (nothing for an unknown key).
    const Value& value(std::string_view key) const;
    double number(std::string_view key, double fallback = 0) const;
    ImagePtr image(std::string_view key) const;
    // Sets one input; nothing clears it. False, and no change, for an unknown key or a
    // value of another kind.
    bool setValue(std::string_view key, Value value);
    void setDefaults();

    std::shared_ptr<Filter> copy() const;

    // The filtered picture; null without an input image.
    ImagePtr outputImage(const Context& context = Context::shared()) const;
    // Only the part inside `region` (in the output's working space).
    ImagePtr outputImage(const Region& region, const Context& context = Context::shared()) const;

    // A picture for a render to write its output into, every pixel of it, placed at
    // `extent`: one this filter handed out before and nobody holds any more (its memory
    // kept; the last reference may go on any thread), else a new one. A filter run on
    // every frame of a video makes no picture memory.
    std::shared_ptr<RgbaImage> outputPicture(const Region& extent) const;

private:
    struct Outputs;
    explicit Filter(std::shared_ptr<const Definition> definition);
    int indexOf(std::string_view key) const;

    std::shared_ptr<const Definition> definition_;
    std::vector<Value> values_;
    std::shared_ptr<Outputs> outputs_;
};

}  // namespace kit::filters
