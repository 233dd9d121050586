/*
 * Holds a table of named picture filters and runs them. A Filter pairs a shared Definition with
 * values_, a list in the same order as the definition's inputs; outputImage checks for an input
 * image, then hands the filter itself to the definition's render, which reads the inputs back by
 * key. The colour cube, tone curve and photo effect renders write into pictures recycled through
 * outputPicture, while the affine and source-over renders build new ones. Separate mutexes guard
 * the registry, the photo effect cubes and the free pictures; the input values have none.
 */
#include "platform/filters/Filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "platform/filters/ColorCube.h"
#include "platform/filters/Parallel.h"
#include "platform/filters/kernels/Kernels.h"

namespace kit::filters {

namespace {

// value() returns a reference, so an unknown key needs an object that outlives the call.
const Value kNothing{};

// Regions are in working space, the coordinates of extent(), not offsets into the pixel rows; a
// region beside the picture gives an empty part.
Region partOf(const RgbaImage& image, const std::optional<Region>& region) {
    return region ? image.extent().intersection(*region) : image.extent();
}

ImagePtr share(RgbaImage image) { return std::make_shared<const RgbaImage>(std::move(image)); }

// ---- colour cube ----------------------------------------------------------------------

ImagePtr renderCube(const Filter& f, const Context& context, const std::optional<Region>& region) {
    ImagePtr image = f.image("inputImage");
    if (!image) return nullptr;
    const double dimension = f.number("inputCubeDimension");
    const Value& value = f.value("inputCubeData");
    const Data* data = std::get_if<Data>(&value);
    const int n = int(dimension);
    // An entry is four floats, 16 bytes, so dimension 2 asks for 2 * 2 * 2 * 16 = 128 bytes. A
    // fraction such as 2.5 is cut to 2, differs from the dimension and gives 0, which the next
    // test refuses.
    const size_t expected = n >= 2 && n <= 256 && double(n) == dimension ? size_t(n) * n * n * 16 : 0;
    // Without cube data of the size the dimension asks for, the picture stays as it is.
    if (!data || !*data || expected == 0 || (*data)->size() != expected) {
        // With no region the input itself is handed on, without copying a pixel.
        if (!region) return image;
        return share(image->cropped(*region));
    }
    auto out = f.outputPicture({});
    applyColourCube((*data)->data(), n, *image, partOf(*image, region), context, *out);
    return out;
}

Data cubeData(const ColorCube& cube) { return std::make_shared<const std::string>(cube.data()); }

// ---- affine transform -----------------------------------------------------------------

ImagePtr renderAffine(const Filter& f, const Context& context, const std::optional<Region>& region) {
    ImagePtr image = f.image("inputImage");
    if (!image) return nullptr;
    const Vector* v = std::get_if<Vector>(&f.value("inputTransform"));
    if (!v || v->values.size() != 6) return image;
    const double a = v->values[0], b = v->values[1], c = v->values[2], d = v->values[3];
    const double tx = v->values[4], ty = v->values[5];
    const double det = a * d - b * c;
    // Written as a negated comparison so that a NaN determinant ends here too; the divisions by
    // det below rely on this test.
    if (!(std::fabs(det) > 1e-12)) return nullptr;  // flattens the picture to a line
    const Region& in = image->extent();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // A straight-edged picture stays a parallelogram, so its four corners bound it. Bit 0 of k
    // picks the left or right side, bit 1 the top or bottom.
    for (int k = 0; k < 4; ++k) {
        double x = (k & 1) ? in.maxX() : in.x, y = (k & 2) ? in.maxY() : in.y;
        double X = a * x + c * y + tx, Y = b * x + d * y + ty;
        minX = std::min(minX, X);
        maxX = std::max(maxX, X);
        minY = std::min(minY, Y);
        maxY = std::max(maxY, Y);
    }
    // Rounded outwards, with a little slack so that exact moves stay exact.
    const double slack = 1e-6;
    // A right edge computed as 10.0000001 would round up to 11 and add an empty column; less the
    // slack it gives 10. Likewise a left edge of 2.9999999 gives 3, not 2.
    Region extent{int(std::floor(minX + slack)), int(std::floor(minY + slack)), 0, 0};
    extent.width = int(std::ceil(maxX - slack)) - extent.x;
    extent.height = int(std::ceil(maxY - slack)) - extent.y;
    const Region part = region ? extent.intersection(*region) : extent;
    // An empty picture, not null: there is an input, but none of its output lies in the region.
    if (part.isEmpty()) return std::make_shared<const RgbaImage>();
    // The inverse: output point -> source point.
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    RgbaImage out(part);
    parallelRows(part.height, context.threads(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Points are taken at pixel centres, hence the 0.5, and in.x and in.y turn working
            // space into positions in the source picture. When doubling from the origin, output
            // column 0 reads source x 0.25. Starting afresh from y on each row keeps the rows
            // independent, so they can be split between threads.
            const double X = part.x + 0.5, Y = part.y + y + 0.5;
            const double sx = ia * (X - tx) + ic * (Y - ty) - in.x;
            const double sy = ib * (X - tx) + id * (Y - ty) - in.y;
            kernels::affineRow(image->data(), in.width, in.height, out.row(y), part.width, sx, sy, ia, ib);
        }
    });
    return share(std::move(out));
}

// ---- source over ------------------------------------------------------------------------

// Row y (working space) of `image` between x0 and x0 + n into `out`, clear outside it.
void sliceRow(const RgbaImage& image, int y, int x0, int n, uint8_t* out) {
    std::fill(out, out + size_t(n) * 4, uint8_t(0));
    const Region& e = image.extent();
    if (y < e.y || y >= e.maxY()) return;
    // For a picture covering x 10 to 19 with x0 = 5 and n = 10, from is 10 and to is 15: five
    // pixels go to out, starting 20 bytes in, and the first five stay clear.
    const int from = std::max(x0, e.x), to = std::min(x0 + n, e.maxX());
    if (to <= from) return;
    std::copy_n(image.row(y - e.y) + size_t(from - e.x) * 4, size_t(to - from) * 4, out + size_t(from - x0) * 4);
}

ImagePtr renderSourceOver(const Filter& f, const Context& context, const std::optional<Region>& region) {
    ImagePtr top = f.image("inputImage");
    ImagePtr bottom = f.image("inputBackgroundImage");
    if (!top) return nullptr;
    if (!bottom) return region ? share(top->cropped(*region)) : top;
    // The union is a rectangle and may hold spots that neither picture covers; sliceRow supplies
    // clear pixels for them.
    const Region extent = top->extent().united(bottom->extent());
    const Region part = region ? extent.intersection(*region) : extent;
    RgbaImage out(part);
    parallelRows(part.height, context.threads(), [&](int y0, int y1) {
        // Scratch rows belong to one chunk of rows, so that threads do not write over each
        // other's.
        std::vector<uint8_t> a(size_t(part.width) * 4), b(size_t(part.width) * 4);
        for (int y = y0; y < y1; ++y) {
            sliceRow(*top, part.y + y, part.x, part.width, a.data());
            sliceRow(*bottom, part.y + y, part.x, part.width, b.data());
            kernels::sourceOverRow(a.data(), b.data(), out.row(y), part.width);
        }
    });
    return share(std::move(out));
}

// ---- tone curves --------------------------------------------------------------------------

using Table = std::array<uint8_t, 256>;

Table makeTable(double (*curve)(double)) {
    Table t{};
    // The clamp keeps the conversion to uint8_t in range, and lround takes the nearest step
    // instead of cutting down: 128 through linearToSrgb comes to about 187.9 and is stored as 188.
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::lround(std::clamp(curve(v / 255.0), 0.0, 1.0) * 255.0));
    return t;
}

// The two curves undo each other, and their limits match: 0.0031308 * 12.92 is about 0.04045. The
// 8-bit tables made from them do not: sRGB bytes 0 to 6 all become linear 0, as 6 / 12.92 is below
// one half.
double linearToSrgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The closure keeps the bare pointer, so the table must live as long as the definition that holds
// the render.
Filter::Render lookupRender(const Table* table) {
    return [table](const Filter& f, const Context& context, const std::optional<Region>& region) -> ImagePtr {
        ImagePtr image = f.image("inputImage");
        if (!image) return nullptr;
        const Region part = partOf(*image, region);
        const Region& e = image->extent();
        auto out = f.outputPicture(part);
        parallelRows(part.height, context.threads(), [&](int y0, int y1) {
            // y counts from the top of the part, while image rows count from the top of the
            // extent: with the extent at y 10 and the part at 12, the first row read is 2.
            for (int y = y0; y < y1; ++y)
                kernels::lookupRow(image->row(part.y - e.y + y) + size_t(part.x - e.x) * 4, out->row(y), part.width,
                                   table->data());
        });
        return out;
    };
}

// ---- photo effects: our own colour functions, kept as cubes -------------------------------

using Rgb = std::array<float, 3>;

float luma(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
// Moves each channel away from the luma (s above 1) or towards it (below 1). The luma weights sum
// to 1, so greys do not change; strong colours may leave 0..1.
Rgb saturate(Rgb c, float s) {
    float l = luma(c);
    for (float& v : c) v = l + (v - l) * s;
    return c;
}
// Mixes towards smoothstep (an S-curve) by k.
Rgb contrast(Rgb c, float k) {
    for (float& v : c) {
        // The clamp is for the curve alone; v itself is mixed as it came. At k = 0.6, 0.25 has the
        // curve value 0.15625 and becomes 0.19375, while 0, 0.5 and 1 stay put.
        float x = std::clamp(v, 0.f, 1.f);
        v = v + (x * x * (3 - 2 * x) - v) * k;
    }
    return c;
}
Rgb affine(Rgb c, const Rgb& scale, const Rgb& offset) {
    for (size_t i = 0; i < 3; ++i) c[i] = c[i] * scale[i] + offset[i];
    return c;
}

struct PhotoEffect {
    const char* name;
    const char* displayName;
    Rgb (*colour)(Rgb);
};

// The address of an entry is both captured by its render and used as its key in the cube map, so
// this array must keep static lifetime. Order matters inside the functions: Fade desaturates first
// and then lifts, taking black to 0.1, 0.1, 0.11 and white to 0.92, 0.92, 0.93.
const PhotoEffect kPhotoEffects[] = {
    {"CIPhotoEffectChrome", "Photo Effect Chrome", [](Rgb c) { return saturate(contrast(c, 0.35f), 1.25f); }},
    {"CIPhotoEffectFade", "Photo Effect Fade",
     [](Rgb c) { return affine(saturate(c, 0.7f), {0.82f, 0.82f, 0.82f}, {0.1f, 0.1f, 0.11f}); }},
    {"CIPhotoEffectInstant", "Photo Effect Instant",
     [](Rgb c) { return affine(saturate(c, 0.9f), {0.99f, 0.94f, 0.85f}, {0.04f, 0.03f, 0.06f}); }},
    {"CIPhotoEffectNoir", "Photo Effect Noir",
     [](Rgb c) {
         // Made grey before the contrast, so the three channels get the same curve and stay equal.
         float l = luma(c);
         return contrast({l, l, l}, 0.6f);
     }},
    {"CIPhotoEffectProcess", "Photo Effect Process",
     [](Rgb c) { return affine(saturate(contrast(c, 0.3f), 0.85f), {0.9f, 1.0f, 1.05f}, {0.0f, 0.03f, 0.04f}); }},
    {"CIPhotoEffectTransfer", "Photo Effect Transfer",
     [](Rgb c) { return affine(saturate(contrast(c, 0.25f), 1.1f), {1.08f, 1.02f, 0.85f}, {0.02f, 0.0f, 0.0f}); }},
};

Filter::Render photoEffectRender(const PhotoEffect* effect) {
    return [effect](const Filter& f, const Context& context, const std::optional<Region>& region) -> ImagePtr {
        // Made on first use and kept: 32^3 entries, 512 KB.
        static std::mutex mutex;
        // The renders of all effects run this one lambda body and so share the map, which is why
        // it is keyed by effect.
        static std::map<const PhotoEffect*, std::shared_ptr<const ColorCube>> cubes;
        std::shared_ptr<const ColorCube> cube;
        {
            // Held while a cube is built, so two threads cannot build the same one. The pointer
            // copied out lets the drawing go on without the lock.
            std::lock_guard lock(mutex);
            auto& slot = cubes[effect];
            if (!slot)
                slot = std::make_shared<const ColorCube>(
                    ColorCube::fromFunction(32, [effect](float r, float g, float b) { return effect->colour({r, g, b}); }));
            cube = slot;
        }
        ImagePtr image = f.image("inputImage");
        if (!image) return nullptr;
        auto out = f.outputPicture({});
        applyColourCube(cube->entries.data(), cube->dimension, *image, partOf(*image, region), context, *out);
        return out;
    };
}

// ---- the registry -----------------------------------------------------------------------

struct Registry {
    std::mutex mutex;
    // std::less<> lets named() search with a string_view without making a string.
    std::map<std::string, std::shared_ptr<const Filter::Definition>, std::less<>> definitions;

    // Does not lock: define() holds the mutex around it, and registry() calls it before the object
    // is visible to others. Filters already made keep the definition they hold when a name is
    // replaced.
    void add(Filter::Definition d) {
        // Copied first, because d.name is moved away along with d.
        std::string key = d.name;
        definitions[key] = std::make_shared<const Filter::Definition>(std::move(d));
    }
};

Registry& registry() {
    static Registry* r = [] {
        auto* r = new Registry;  // process lifetime
        const Filter::Input image{"inputImage", InputKind::Image, Value{}};
        // The two cube defaults belong together. Setting the dimension alone makes the sizes
        // disagree, and renderCube leaves the picture as it is until matching data is set.
        r->add({"CIColorCube",
                "Color Cube",
                {image,
                 {"inputCubeDimension", InputKind::Number, Value{2.0}},
                 {"inputCubeData", InputKind::Data, Value{cubeData(ColorCube::identity(2))}}},
                renderCube});
        r->add({"CIAffineTransform",
                "Affine Transform",
                {image, {"inputTransform", InputKind::Vector, Value{Vector{{1, 0, 0, 1, 0, 0}}}}},
                renderAffine});
        r->add({"CISourceOverCompositing",
                "Source Over Compositing",
                {image, {"inputBackgroundImage", InputKind::Image, Value{}}},
                renderSourceOver});
        // Static because the renders keep these addresses after this function returns.
        static const Table toSrgb = makeTable(linearToSrgb), toLinear = makeTable(srgbToLinear);
        r->add({"CILinearToSRGBToneCurve", "Linear to sRGB Tone Curve", {image}, lookupRender(&toSrgb)});
        r->add({"CISRGBToneCurveToLinear", "sRGB Tone Curve to Linear", {image}, lookupRender(&toLinear)});
        // e must stay a reference: the address of a copy would dangle once the loop moves on.
        for (const PhotoEffect& e : kPhotoEffects) r->add({e.name, e.displayName, {image}, photoEffectRender(&e)});
        return r;
    }();
    return *r;
}

// An empty value fits no kind here; setValue lets it through on its own. A null image pointer does
// count as an image.
bool fits(InputKind kind, const Value& value) {
    switch (kind) {
        case InputKind::Number: return std::holds_alternative<double>(value);
        case InputKind::Vector: return std::holds_alternative<Vector>(value);
        case InputKind::Image: return std::holds_alternative<ImagePtr>(value);
        case InputKind::Data: return std::holds_alternative<Data>(value);
    }
    return false;
}

}  // namespace

// The output pictures a filter handed out and got back: at most two wait (the one drawn
// and the one being made).
struct Filter::Outputs {
    static constexpr size_t kKept = 2;
    std::mutex mutex;
    std::vector<std::unique_ptr<RgbaImage>> free;
};

// definition_ has to be in place before setDefaults reads its inputs.
Filter::Filter(std::shared_ptr<const Definition> definition)
    : definition_(std::move(definition)), outputs_(std::make_shared<Outputs>()) {
    setDefaults();
}

std::shared_ptr<RgbaImage> Filter::outputPicture(const Region& extent) const {
    std::unique_ptr<RgbaImage> picture;
    {
        std::lock_guard lock(outputs_->mutex);
        if (!outputs_->free.empty()) {
            picture = std::move(outputs_->free.back());
            outputs_->free.pop_back();
        }
    }
    if (!picture) picture = std::make_unique<RgbaImage>();
    picture->reshape(extent);
    // Weak, so a picture may outlive its filter: the lock below then fails and the picture is
    // simply deleted.
    std::weak_ptr<Outputs> back = outputs_;
    return std::shared_ptr<RgbaImage>(picture.release(), [back](RgbaImage* done) {
        // Owned from the start, so that a picture not put back is freed on leaving. The lock is
        // declared later and goes first, so a surplus picture is freed outside it.
        std::unique_ptr<RgbaImage> owned(done);
        auto outputs = back.lock();
        if (!outputs) return;
        std::lock_guard lock(outputs->mutex);
        if (outputs->free.size() < Outputs::kKept) outputs->free.push_back(std::move(owned));
    });
}

std::shared_ptr<Filter> Filter::named(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.definitions.find(name);
    if (it == r.definitions.end()) return nullptr;
    return std::shared_ptr<Filter>(new Filter(it->second));
}

std::vector<std::string> Filter::names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    // In the map's sorted order, not in the order of definition.
    for (auto& [name, d] : r.definitions) out.push_back(name);
    return out;
}

void Filter::define(Definition definition) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.add(std::move(definition));
}

std::vector<std::string> Filter::inputKeys() const {
    std::vector<std::string> keys;
    for (const Input& i : definition_->inputs) keys.push_back(i.key);
    return keys;
}

// The index is good for both definition_->inputs and values_, since setDefaults fills the latter
// in the same order.
int Filter::indexOf(std::string_view key) const {
    for (size_t i = 0; i < definition_->inputs.size(); ++i)
        if (definition_->inputs[i].key == key) return int(i);
    return -1;
}

std::optional<InputKind> Filter::inputKind(std::string_view key) const {
    int i = indexOf(key);
    if (i < 0) return std::nullopt;
    return definition_->inputs[size_t(i)].kind;
}

// The reference shows later changes to that input; setDefaults() rebuilds the list and ends its
// validity.
const Value& Filter::value(std::string_view key) const {
    int i = indexOf(key);
    return i < 0 ? kNothing : values_[size_t(i)];
}

// The fallback also serves for an input that was cleared or is of another kind.
double Filter::number(std::string_view key, double fallback) const {
    const double* v = std::get_if<double>(&value(key));
    return v ? *v : fallback;
}

ImagePtr Filter::image(std::string_view key) const {
    const ImagePtr* v = std::get_if<ImagePtr>(&value(key));
    return v ? *v : nullptr;
}

bool Filter::setValue(std::string_view key, Value value) {
    int i = indexOf(key);
    if (i < 0) return false;
    // Clearing does not bring the default back: a cleared inputCubeDimension reads as 0 through
    // number(), not 2.
    if (!std::holds_alternative<std::monostate>(value) && !fits(definition_->inputs[size_t(i)].kind, value))
        return false;
    values_[size_t(i)] = std::move(value);
    return true;
}

void Filter::setDefaults() {
    values_.clear();
    for (const Input& i : definition_->inputs) values_.push_back(i.defaultValue);
}

std::shared_ptr<Filter> Filter::copy() const {
    std::shared_ptr<Filter> f(new Filter(*this));
    // The copy constructor shared the free list; without this line the two filters would go on
    // recycling through the same one.
    f->outputs_ = std::make_shared<Outputs>();  // pictures of its own
    return f;
}

ImagePtr Filter::outputImage(const Context& context) const {
    // A definition with no input called inputImage gives null here, and its render is not called.
    if (!image("inputImage")) return nullptr;
    return definition_->render(*this, context, std::nullopt);
}

ImagePtr Filter::outputImage(const Region& region, const Context& context) const {
    if (!image("inputImage")) return nullptr;
    return definition_->render(*this, context, region);
}

}  // namespace kit::filters
