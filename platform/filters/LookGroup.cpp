/*
 * Runs a picture through a graph of image stages held in nodes_, and builds the ready-made looks
 * at the end. addStage appends nodes that may read the picture or earlier nodes, so index order is
 * also a valid running order. apply unpacks the wanted part, grown by margin(), into four float
 * planes, runs the nodes the terminal depends on, and packs the terminal's planes back into bytes.
 * Each node keeps its working planes and publishes its result as pointers in out, so apply changes
 * the group and must not run twice at once on the same one.
 */
#include "platform/filters/LookGroup.h"

#include <algorithm>
#include <cmath>

#include "platform/filters/Parallel.h"

namespace kit::filters {

namespace {

// Joins lambdas into one visitor with a case per stage type. A visitor without a generic case, as
// in run, does not compile until a new stage type is handled there.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// addStage checks the spacing once, but stage() hands out a pointer through which it can be
// changed later. Clamping at each use keeps the taps within 4 * 4 = 16 pixels.
int clampSpacing(int spacing) { return std::clamp(spacing, 1, 4); }

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

// Nine weights row by row, so m[1][2] lands in out[5], then the same offset for the three
// channels.
std::array<float, 12> toKernel(const Matrix3& m, double offset = 0) {
    std::array<float, 12> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[size_t(i * 3 + j)] = float(m[i][j]);
    out[9] = out[10] = out[11] = float(offset);
    return out;
}

const Matrix3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

}  // namespace

// The order for SkinMixStage is fixed by run: smoothed picture, edges, original.
int stageInputCount(const Stage& stage) { return std::holds_alternative<SkinMixStage>(stage) ? 3 : 1; }

// How far a stage reads around a pixel. The generic case answers 0, so a new stage that reads its
// neighbours must get a case here, or the borders of a partial render will differ from the whole
// picture.
int stageMargin(const Stage& stage) {
    return std::visit(Overloaded{[](const BilateralStage& s) { return 4 * clampSpacing(s.spacing); },
                                 [](const CannyEdgeStage&) { return 5; },  // blur 2, Sobel 1, thinning 1, hysteresis 1
                                 [](const SketchStage&) { return 1; }, [](const auto&) { return 0; }},
                      stage);
}

// Saturation keeps the luminance (weights 0.3086, 0.6094, 0.0820, for linear light);
// the hue turns about the grey axis; brightness scales the result.
std::array<float, 12> hsbMatrix(const HsbStage& stage) {
    const double rw = 0.3086, gw = 0.6094, bw = 0.0820, s = stage.saturation;
    // The rows sum to 1, so greys pass unchanged. Saturation 1 gives the identity; 0 makes the
    // rows equal to the weights, which is grey.
    Matrix3 sat{{{(1 - s) * rw + s, (1 - s) * gw, (1 - s) * bw},
                 {(1 - s) * rw, (1 - s) * gw + s, (1 - s) * bw},
                 {(1 - s) * rw, (1 - s) * gw, (1 - s) * bw + s}}};
    // At 0 degrees the matrix is the identity. At 120 degrees c is -0.5 and t and q are both 0.5,
    // so the rows become 0 0 1, 1 0 0 and 0 1 0: the channels swap places in a ring.
    const double a = stage.hueDegrees * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    const double t = (1 - c) / 3.0, q = sn / std::sqrt(3.0);
    Matrix3 hue{{{c + t, t - q, t + q}, {t + q, c + t, t - q}, {t - q, t + q, c + t}}};
    // With a row holding the weights of one output channel, as in grayscaleMatrix, this product
    // turns the hue first and then saturates.
    Matrix3 m = multiply(sat, hue);
    for (auto& row : m)
        for (double& v : row) v *= stage.brightness;
    return toKernel(m);
}

std::array<float, 12> grayscaleMatrix() {
    Matrix3 m;
    // Equal rows give the three channels the same value; the weights sum to 1, so white stays
    // white. They are not the weights hsbMatrix uses.
    for (auto& row : m) row = {0.2125, 0.7154, 0.0721};
    return toKernel(m);
}

std::array<float, 12> sepiaMatrix(double intensity) {
    const Matrix3 sepia{{{0.393, 0.769, 0.189}, {0.349, 0.686, 0.168}, {0.272, 0.534, 0.131}}};
    Matrix3 m;
    // Intensity 0 leaves the picture alone and 1 is full sepia; at 0.5 the first weight is 0.5 *
    // 0.393 + 0.5 = 0.6965.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = intensity * sepia[i][j] + (1 - intensity) * kIdentity[i][j];
    return toKernel(m);
}

// Adds to the channels, where the brightness in HsbStage multiplies them.
std::array<float, 12> brightnessMatrix(double brightness) { return toKernel(kIdentity, brightness); }

// ---- building ---------------------------------------------------------------------------

LookGroup::LookGroup(const LookGroup& other) : nodes_(other.nodes_), terminal_(other.terminal_) {}

LookGroup& LookGroup::operator=(const LookGroup& other) {
    // Copies first and then moves the copy in, so a copy that throws leaves this group as it was.
    // The move assignment has to exist, or this line would call itself without end.
    if (this != &other) *this = LookGroup(other);
    return *this;
}

// Returns the new node's index, or -1 with nothing changed when the input count is wrong, an input
// does not exist yet, the name is taken or a bilateral setting is out of range. Inputs must
// already be in nodes_, which rules out cycles; reach and apply depend on that. The new stage
// becomes the terminal, so setTerminal has to come after the last addStage to last.
int LookGroup::addStage(std::string name, Stage stage, std::vector<int> inputs) {
    if (int(inputs.size()) != stageInputCount(stage)) return -1;
    for (int i : inputs)
        if (i != kInput && (i < 0 || i >= int(nodes_.size()))) return -1;
    // Several stages may go unnamed; other names must be unique, as stage() returns the first
    // match.
    if (!name.empty() && this->stage(name)) return -1;
    // The factor is tested as a negated comparison so that NaN is refused as well.
    if (auto* b = std::get_if<BilateralStage>(&stage);
        b && (b->spacing < 1 || b->spacing > 4 || !(b->distanceNormalizationFactor >= 0)))
        return -1;
    Node node;
    node.name = std::move(name);
    node.stage = std::move(stage);
    node.inputs = std::move(inputs);
    nodes_.push_back(std::move(node));
    terminal_ = int(nodes_.size()) - 1;
    return terminal_;
}

bool LookGroup::setTerminal(int index) {
    if (index < 0 || index >= int(nodes_.size())) return false;
    terminal_ = index;
    return true;
}

// The pointer leads into nodes_ and may dangle after the next addStage. Settings may be changed
// through it between runs; a stage put in its place must take the same number of inputs, since
// that was checked on adding.
Stage* LookGroup::stage(std::string_view name) {
    for (Node& n : nodes_)
        if (n.name == name) return &n.stage;
    return nullptr;
}

const Stage* LookGroup::stage(std::string_view name) const { return const_cast<LookGroup*>(this)->stage(name); }

// Margins add up along a path and the longest path counts. For the mix in beautyLook with a
// bilateral spacing of 4 that is the largest of 16, 5 and 0, so 16.
int LookGroup::reach(int index) const {
    if (index == kInput) return 0;
    const Node& node = nodes_[size_t(index)];
    int deepest = 0;
    for (int i : node.inputs) deepest = std::max(deepest, reach(i));
    return deepest + stageMargin(node.stage);
}

int LookGroup::margin() const { return terminal_ < 0 ? 0 : reach(terminal_); }

// ---- running ------------------------------------------------------------------------------

Plane& LookGroup::ownPlane(Node& node, size_t k, int width, int height) {
    while (node.own.size() <= k) node.own.push_back(std::make_unique<Plane>());
    // Planes are held by pointer, so the references run takes stay good while own grows.
    node.own[k]->allocate(width, height);
    return *node.own[k];
}

namespace {

// Writes every row of `planes` with `body(y)`, in parallel chunks, then fills their
// padding.
template <class Body>
void eachRow(int height, const Context& context, std::initializer_list<Plane*> planes, Body body) {
    // A stage with several passes calls eachRow once per pass: the next pass reads rows above and
    // below its own, which may belong to another chunk, so the earlier pass must be finished and
    // padded first.
    parallelRows(height, context.threads(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            body(y);
            for (Plane* p : planes) p->padRowEnds(y);
        }
    });
    for (Plane* p : planes) p->padTopBottom();
}

}  // namespace

void LookGroup::run(Node& node, int width, int height, int x0, int y0, int fullWidth, int fullHeight,
                    const Context& context) {
    // Computes one node over the whole work area. x0 and y0 are where that area starts in the full
    // picture, which the vignette needs. The input nodes must have run already in this apply, as
    // their planes are read here.
    const Planes& in = planesOf(node.inputs[0]);
    auto colourMatrix = [&](const std::array<float, 12>& m) {
        Plane& r = ownPlane(node, 0, width, height);
        Plane& g = ownPlane(node, 1, width, height);
        Plane& b = ownPlane(node, 2, width, height);
        eachRow(height, context, {&r, &g, &b}, [&](int y) {
            kernels::colourMatrixRow(in.ch[0]->row(y), in.ch[1]->row(y), in.ch[2]->row(y), r.row(y), g.row(y),
                                     b.row(y), width, m.data());
        });
        // Alpha is passed on as a pointer to the input's plane, not copied, so a stage must not
        // write into the planes it reads.
        node.out.ch = {&r, &g, &b, in.ch[3]};
    };
    std::visit(
        Overloaded{
            [&](const BilateralStage& s) {
                // The filter runs as two passes of nine taps, along the rows and then down the
                // columns, in place of 81 taps per pixel.
                const int step = clampSpacing(s.spacing);
                const float factor = float(s.distanceNormalizationFactor);
                Plane* across[3];
                Plane* down[3];
                for (size_t c = 0; c < 3; ++c) {
                    across[c] = &ownPlane(node, c, width, height);
                    down[c] = &ownPlane(node, 3 + c, width, height);
                }
                eachRow(height, context, {across[0], across[1], across[2]}, [&](int y) {
                    kernels::BilateralTaps taps;
                    for (int k = 0; k < 9; ++k) {
                        // Taps run from -4 to +4 steps. At the first pixel the left ones point
                        // into the row's padding, up to 16 values back for step 4.
                        taps.r[k] = in.ch[0]->row(y) + (k - 4) * step;
                        taps.g[k] = in.ch[1]->row(y) + (k - 4) * step;
                        taps.b[k] = in.ch[2]->row(y) + (k - 4) * step;
                    }
                    kernels::bilateralRow(taps, across[0]->row(y), across[1]->row(y), across[2]->row(y), width,
                                          factor);
                });
                eachRow(height, context, {down[0], down[1], down[2]}, [&](int y) {
                    kernels::BilateralTaps taps;
                    for (int k = 0; k < 9; ++k) {
                        // The same nine taps, taken from rows: y - 4 * step lies above the plane
                        // for the first rows and is met by the top padding.
                        taps.r[k] = across[0]->row(y + (k - 4) * step);
                        taps.g[k] = across[1]->row(y + (k - 4) * step);
                        taps.b[k] = across[2]->row(y + (k - 4) * step);
                    }
                    kernels::bilateralRow(taps, down[0]->row(y), down[1]->row(y), down[2]->row(y), width, factor);
                });
                node.out.ch = {down[0], down[1], down[2], in.ch[3]};
            },
            [&](const CannyEdgeStage& s) {
                Plane& lum = ownPlane(node, 0, width, height);
                Plane& blurA = ownPlane(node, 1, width, height);
                Plane& blurB = ownPlane(node, 2, width, height);
                Plane& gx = ownPlane(node, 3, width, height);
                Plane& gy = ownPlane(node, 4, width, height);
                Plane& mag = ownPlane(node, 5, width, height);
                Plane& level = ownPlane(node, 6, width, height);
                Plane& edge = ownPlane(node, 7, width, height);
                // Six passes in fixed order: luminance, blur along and down, gradients, thinning
                // with the two thresholds, then hysteresis. Their reach of 2 + 1 + 1 + 1 is the 5
                // in stageMargin.
                eachRow(height, context, {&lum}, [&](int y) {
                    kernels::luminanceRow(in.ch[0]->row(y), in.ch[1]->row(y), in.ch[2]->row(y), lum.row(y), width);
                });
                eachRow(height, context, {&blurA}, [&](int y) {
                    const float* taps[5];
                    for (int k = 0; k < 5; ++k) taps[k] = lum.row(y) + (k - 2);
                    kernels::binomial5Row(taps, blurA.row(y), width);
                });
                eachRow(height, context, {&blurB}, [&](int y) {
                    const float* taps[5];
                    for (int k = 0; k < 5; ++k) taps[k] = blurA.row(y + k - 2);
                    kernels::binomial5Row(taps, blurB.row(y), width);
                });
                eachRow(height, context, {&gx, &gy, &mag}, [&](int y) {
                    kernels::sobelRow(blurB.row(y - 1), blurB.row(y), blurB.row(y + 1), gx.row(y), gy.row(y),
                                      mag.row(y), width);
                });
                const float lower = float(s.lowerThreshold), upper = float(s.upperThreshold);
                eachRow(height, context, {&level}, [&](int y) {
                    kernels::nonMaximumRow(gx.row(y), gy.row(y), mag.row(y - 1), mag.row(y), mag.row(y + 1),
                                           level.row(y), width, lower, upper);
                });
                eachRow(height, context, {&edge}, [&](int y) {
                    kernels::hysteresisRow(level.row(y - 1), level.row(y), level.row(y + 1), edge.row(y), width);
                });
                // One plane stands for all three colour channels, so the result is grey and takes
                // no extra memory.
                node.out.ch = {&edge, &edge, &edge, in.ch[3]};
            },
            [&](const SkinMixStage& s) {
                const Planes& edges = planesOf(node.inputs[1]);
                const Planes& origin = planesOf(node.inputs[2]);
                Plane* out[4];
                // Alpha gets a plane of its own here, because the kernel writes all four channels.
                for (size_t c = 0; c < 4; ++c) out[c] = &ownPlane(node, c, width, height);
                const float smooth = float(s.intensity);
                eachRow(height, context, {out[0], out[1], out[2], out[3]}, [&](int y) {
                    // The edges picture is read through its first channel alone, which suits the
                    // Canny stage, where the three are the same plane.
                    kernels::SkinMixRows rows{in.ch[0]->row(y),     in.ch[1]->row(y),     in.ch[2]->row(y),
                                              in.ch[3]->row(y),     edges.ch[0]->row(y),  origin.ch[0]->row(y),
                                              origin.ch[1]->row(y), origin.ch[2]->row(y), origin.ch[3]->row(y)};
                    kernels::skinMixRow(rows, out[0]->row(y), out[1]->row(y), out[2]->row(y), out[3]->row(y), width,
                                        smooth);
                });
                node.out.ch = {out[0], out[1], out[2], out[3]};
            },
            [&](const HsbStage& s) { colourMatrix(hsbMatrix(s)); },
            [&](const BrightnessStage& s) { colourMatrix(brightnessMatrix(s.brightness)); },
            [&](const GrayscaleStage&) { colourMatrix(grayscaleMatrix()); },
            [&](const SepiaStage& s) { colourMatrix(sepiaMatrix(s.intensity)); },
            [&](const VignetteStage& s) {
                Plane& r = ownPlane(node, 0, width, height);
                Plane& g = ownPlane(node, 1, width, height);
                Plane& b = ownPlane(node, 2, width, height);
                // Scaled by the full picture's size, with x0 and y0 + y as the pixel's place in
                // it, so a part gets the same shading as in the whole picture.
                kernels::VignetteParams p{float(s.centreX), float(s.centreY), float(s.start), float(s.end),
                                          {s.colour[0], s.colour[1], s.colour[2]},
                                          1.f / float(fullWidth), 1.f / float(fullHeight)};
                eachRow(height, context, {&r, &g, &b}, [&](int y) {
                    kernels::vignetteRow(in.ch[0]->row(y), in.ch[1]->row(y), in.ch[2]->row(y), r.row(y), g.row(y),
                                         b.row(y), width, x0, y0 + y, p);
                });
                node.out.ch = {&r, &g, &b, in.ch[3]};
            },
            [&](const SketchStage& s) {
                Plane& lum = ownPlane(node, 0, width, height);
                Plane& out = ownPlane(node, 1, width, height);
                eachRow(height, context, {&lum}, [&](int y) {
                    kernels::luminanceRow(in.ch[0]->row(y), in.ch[1]->row(y), in.ch[2]->row(y), lum.row(y), width);
                });
                const float strength = float(s.edgeStrength);
                // Reads luminance one row up and down, hence the separate pass and the margin of
                // 1.
                eachRow(height, context, {&out}, [&](int y) {
                    kernels::sketchRow(lum.row(y - 1), lum.row(y), lum.row(y + 1), out.row(y), width, strength);
                });
                node.out.ch = {&out, &out, &out, in.ch[3]};
            }},
        node.stage);
}

RgbaImage LookGroup::apply(const RgbaImage& input, const Context& context) {
    return apply(input, input.extent(), context);
}

RgbaImage LookGroup::apply(const RgbaImage& input, const Region& region, const Context& context) {
    const Region& extent = input.extent();
    const Region part = extent.intersection(region);
    // No overlap gives an empty picture, before any plane is sized.
    if (part.isEmpty()) return RgbaImage();
    // A group without stages leaves the pixels as they are.
    if (terminal_ < 0) return input.cropped(part);
    // The part grown by what the look reads around it: the pixels of `part` then come
    // out as they do in the whole picture.
    const Region work = part.outset(margin()).intersection(extent);
    // Pixels near the edge of the work area may be wrong, as their neighbours come from padding,
    // but the margin keeps them outside the part. Where the picture itself ends, padding is used
    // in a whole render too.
    const int width = work.width, height = work.height;

    for (size_t c = 0; c < 4; ++c) {
        if (!inputPlanes_[c]) inputPlanes_[c] = std::make_unique<Plane>();
        inputPlanes_[c]->allocate(width, height);
        input_.ch[c] = inputPlanes_[c].get();
    }
    eachRow(height, context, {input_.ch[0], input_.ch[1], input_.ch[2], input_.ch[3]}, [&](int y) {
        // work is in working space; taking off the extent's origin gives the row and column in the
        // stored pixels.
        const uint8_t* row = input.row(work.y - extent.y + y) + size_t(work.x - extent.x) * 4;
        kernels::unpackRgbaRow(row, input_.ch[0]->row(y), input_.ch[1]->row(y), input_.ch[2]->row(y),
                               input_.ch[3]->row(y), width);
    });

    std::vector<bool> needed(nodes_.size(), false);
    needed[size_t(terminal_)] = true;
    // Inputs have lower indices than the nodes that read them, so one pass backwards finds all
    // that is needed. With the terminal of beautyLook set to the bilateral stage, the other three
    // are skipped.
    for (int i = terminal_; i >= 0; --i) {
        if (!needed[size_t(i)]) continue;
        for (int j : nodes_[size_t(i)].inputs)
            if (j != kInput) needed[size_t(j)] = true;
    }
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (needed[i])
            run(nodes_[i], width, height, work.x - extent.x, work.y - extent.y, extent.width, extent.height, context);

    RgbaImage out(part);
    const Planes& result = nodes_[size_t(terminal_)].out;
    // Skips the margin in the result: with margin 5, a part at x 50 has its work area at 45 and dx
    // = 5; a part at x 2 of a picture starting at 0 is cut off there and dx = 2.
    const int dx = part.x - work.x, dy = part.y - work.y;
    parallelRows(part.height, context.threads(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            kernels::packRgbaRow(result.ch[0]->row(y + dy) + dx, result.ch[1]->row(y + dy) + dx,
                                 result.ch[2]->row(y + dy) + dx, result.ch[3]->row(y + dy) + dx, out.row(y),
                                 part.width);
    });
    return out;
}

// ---- the looks ------------------------------------------------------------------------------

LookGroup beautyLook(double intensity) {
    // Smoothing and edge finding both start from the picture, not from each other. The mix takes
    // them in the order SkinMixStage expects, with the untouched picture third, and the colour
    // change follows on the mixed result.
    LookGroup look;
    int bilateral = look.addStage("bilateral", BilateralStage{4.0});
    int edges = look.addStage("cannyEdge", CannyEdgeStage{});
    int mix = look.addStage("combination", SkinMixStage{intensity}, {bilateral, edges, LookGroup::kInput});
    look.addStage("hsb", HsbStage{0, 1.1f, 1.1f}, {mix});
    return look;
}

// The terminal must be a stage with one input. A SkinMixStage would be refused by addStage, and
// the look would then end at the smoothing.
LookGroup smoothedLook(double bilateralFactor, Stage terminal) {
    LookGroup look;
    int bilateral = look.addStage("bilateral", BilateralStage{bilateralFactor});
    look.addStage("terminal", std::move(terminal), {bilateral});
    return look;
}

// In these looks the smoothing comes first and the colour stage works on its result; they differ
// in the bilateral factor and the second stage.
LookGroup whiteningLook() { return smoothedLook(5.0, BrightnessStage{0.1}); }
LookGroup blackAndWhiteLook() { return smoothedLook(11.0, GrayscaleStage{}); }
LookGroup skinLook() { return smoothedLook(10.0, HsbStage{0, 1.2f, 0.8f}); }
LookGroup vignetteLook() { return smoothedLook(11.0, VignetteStage{}); }
LookGroup nostalgiaLook() { return smoothedLook(5.0, SepiaStage{}); }
LookGroup warmLook() { return smoothedLook(10.0, HsbStage{0, 1.9f, 0.8f}); }

LookGroup sketchLook() {
    LookGroup look;
    // The sole stage is the terminal as well, so the sketch is drawn from the unsmoothed picture.
    look.addStage("sketch", SketchStage{});
    return look;
}

}  // namespace kit::filters
