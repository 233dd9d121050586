#pragma once
// A look: a small graph of filter stages run on every frame. Each stage reads the
// group's input frame or the pictures of earlier stages (up to three inputs, in the
// order the stage defines) and the group's picture is that of its terminal stage.
// Stages pass float planes to one another; only the input is unpacked and only the
// terminal picture is packed to 8 bits.
//
// A group keeps its working planes between frames, so one group runs one frame at a
// time; give each thread its own copy.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/filters/Context.h"
#include "platform/filters/RgbaImage.h"
#include "platform/filters/kernels/Kernels.h"

namespace kit::filters {

// ---- stages ---------------------------------------------------------------------------
// Edge-preserving blur: nine taps `spacing` pixels apart, across then down; a tap counts
// less the further its colour lies from the centre's, nothing from 1 / factor on.
struct BilateralStage {
    double distanceNormalizationFactor = 8.0;
    int spacing = 2;  // 1 .. 4 pixels
};
// Canny edges of the luminance: binomial blur, Sobel gradients, thinning across the
// edge, double threshold and one pass of hysteresis. The picture is 1 on an edge, else 0.
// The thresholds apply to the plain Sobel magnitude (a sharp unit step gives 4; after
// the blur about 2.5), so the upper one finds luminance steps from about 0.16.
struct CannyEdgeStage {
    double lowerThreshold = 0.1;
    double upperThreshold = 0.4;
};
// Three inputs: the blurred frame, the edge map, the unprocessed frame (kernels::skinMixRow).
struct SkinMixStage {
    double intensity = 0.5;  // 0: no smoothing, 1: the blurred colour on skin
};
// Hue rotation (degrees, about the grey axis), saturation and brightness factors.
struct HsbStage {
    double hueDegrees = 0;
    float saturation = 1.0f;
    float brightness = 1.0f;
};
// Adds `brightness` to every colour channel.
struct BrightnessStage {
    double brightness = 0;
};
struct GrayscaleStage {};
struct SepiaStage {
    double intensity = 1.0;  // mix of the sepia colour and the input
};
struct VignetteStage {
    double centreX = 0.5, centreY = 0.5;  // in units of width and height
    double start = 0.3, end = 0.75;
    std::array<float, 3> colour{0, 0, 0};
};
// Dark lines where the luminance changes, on white.
struct SketchStage {
    double edgeStrength = 1.0;
};

using Stage = std::variant<BilateralStage, CannyEdgeStage, SkinMixStage, HsbStage, BrightnessStage, GrayscaleStage,
                           SepiaStage, VignetteStage, SketchStage>;

// How many inputs a stage takes, and how far around a pixel it reads.
int stageInputCount(const Stage& stage);
int stageMargin(const Stage& stage);

// The colour matrices of the point stages (3 x 3 row-major, then the offset), also
// the reference of the tests.
std::array<float, 12> hsbMatrix(const HsbStage& stage);
std::array<float, 12> grayscaleMatrix();
std::array<float, 12> sepiaMatrix(double intensity);
std::array<float, 12> brightnessMatrix(double brightness);

// ---- the group ------------------------------------------------------------------------
class LookGroup {
public:
    // Stands for the group's input frame in a stage's input list.
    static constexpr int kInput = -1;

    LookGroup() = default;
    // A copy has the same stages and none of the working planes.
    LookGroup(const LookGroup& other);
    LookGroup& operator=(const LookGroup& other);
    LookGroup(LookGroup&&) = default;
    LookGroup& operator=(LookGroup&&) = default;

    // Appends a stage fed by `inputs` (kInput or earlier stages, as many as the stage
    // takes) and makes it the terminal stage. Returns its index, or -1 (nothing added)
    // when the inputs do not fit the stage, the name is taken or a value is out of range.
    int addStage(std::string name, Stage stage, std::vector<int> inputs = {kInput});
    // Chooses the stage whose picture the group gives; false for no such stage.
    bool setTerminal(int index);
    int terminal() const { return terminal_; }
    size_t stageCount() const { return nodes_.size(); }

    // A stage's settings by name, to change between frames (null when there is none).
    Stage* stage(std::string_view name);
    const Stage* stage(std::string_view name) const;

    // How far around a pixel the terminal picture reads the input.
    int margin() const;

    // The picture of the terminal stage for `input`, over the input's extent; an empty
    // group, or an empty input, gives the input unchanged.
    RgbaImage apply(const RgbaImage& input, const Context& context = Context::shared());
    // Only the part inside `region` (clipped to the input's extent), computed from the
    // input around it: the pixels equal those of the whole picture.
    RgbaImage apply(const RgbaImage& input, const Region& region, const Context& context = Context::shared());

private:
    struct Planes {
        // Colour channels; for a one-channel picture (edges) all three name one plane.
        std::array<Plane*, 4> ch{};
    };
    struct Node {
        Node() = default;
        Node(const Node& other) : name(other.name), stage(other.stage), inputs(other.inputs) {}
        Node(Node&&) = default;
        Node& operator=(Node&&) = default;
        std::string name;
        Stage stage;
        std::vector<int> inputs;
        std::vector<std::unique_ptr<Plane>> own;  // the planes this stage writes
        Planes out;
    };
    const Planes& planesOf(int index) const { return index == kInput ? input_ : nodes_[size_t(index)].out; }
    Plane& ownPlane(Node& node, size_t k, int width, int height);
    void run(Node& node, int width, int height, int x0, int y0, int fullWidth, int fullHeight,
             const Context& context);
    int reach(int index) const;

    std::vector<Node> nodes_;
    int terminal_ = -1;
    std::array<std::unique_ptr<Plane>, 4> inputPlanes_;
    Planes input_;
};

// ---- the looks ------------------------------------------------------------------------
// Beauty: bilateral (factor 4) and Canny edges of the frame, the skin mix with the
// frame as third input, then brightness and saturation times 1.1. The skin mix stage
// is named "combination" (its intensity is the look's setting).
LookGroup beautyLook(double intensity = 0.5);
// The simpler looks: a bilateral blur of the frame with `factor`, then `terminal`.
LookGroup smoothedLook(double bilateralFactor, Stage terminal);
LookGroup whiteningLook();      // factor 5, brightness +0.1
LookGroup blackAndWhiteLook();  // factor 11, grayscale
LookGroup skinLook();           // factor 10, brightness x0.8, saturation x1.2
LookGroup vignetteLook();       // factor 11, vignette
LookGroup nostalgiaLook();      // factor 5, sepia
LookGroup warmLook();           // factor 10, brightness x0.8, saturation x1.9
// The sketch alone, on the unblurred frame.
LookGroup sketchLook();

}  // namespace kit::filters
