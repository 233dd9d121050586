/*
 * Runs images through a tree of filters and turns such trees into filter files and back.
 * Processing goes depth first: an image passes the sub-filters in list order, then the node's own
 * look or engine filter, whose animated parameters are set just before it runs. Cube data is held
 * twice, as the caller's encoded image in the kept values and as the converted cube in the engine
 * filter, and setParameterValue keeps the two in step. Archive does the file work: writing walks
 * the tree into one record, and reading checks each record as it builds the nodes, with a refusal
 * ending the whole read. The engine filter comes first when a record is read, because vectors, the
 * cube image and animation keys are checked or converted against it.
 */
#include "capture/kit/KtFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/filters/ColorCube.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"

using namespace kit;
using Json = nlohmann::json;
using filters::Value;

namespace {

constexpr char kCubeData[] = "inputCubeData";
constexpr char kCubeDimension[] = "inputCubeDimension";
constexpr char kInputImage[] = "inputImage";
constexpr char kNumbersOnly[] = "Only values as NSNumber's are currently supported";

// Null when the value holds anything but a double, so callers can test the kind and fetch the
// number in one step.
const double* numberOf(const Value& v) { return std::get_if<double>(&v); }

// The pixel size an encoded PNG or JPEG declares in its header, without decoding it.
std::optional<std::pair<long, long>> encodedImageSize(std::string_view b) {
    // The cast matters where char is signed: a byte 0xFF would read as -1 and never equal a
    // marker, and the shifts below would smear its sign bits.
    auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A PNG has an 8-byte signature, then the first chunk's 4-byte length and its type at offset
    // 12. Width and height follow at 16 and 20 as big-endian 32-bit numbers, hence the minimum of
    // 24 bytes.
    if (b.size() >= 24 && std::memcmp(b.data(), kPng, 8) == 0 && b.substr(12, 4) == "IHDR") {
        auto be32 = [&](size_t i) { return (long(u(i)) << 24) | (long(u(i + 1)) << 16) | (long(u(i + 2)) << 8) | long(u(i + 3)); };
        return std::make_pair(be32(16), be32(20));
    }
    // A JPEG has no fixed place for its size, so its segments are walked from the first one after
    // the start marker until a frame header turns up.
    if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8) {
        size_t i = 2;
        // Four bytes must remain, two for the marker and two for the length, so the reads of u(i)
        // to u(i + 3) stay inside the data.
        while (i + 4 <= b.size()) {
            if (u(i) != 0xFF) return std::nullopt;
            unsigned marker = u(i + 1);
            // Extra 0xFF bytes may pad the space before a marker; moving one byte on tries the
            // next 0xFF as the marker's start.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone with no length field, so only their own two bytes are
            // skipped. Reading a length here would jump to a wrong place.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            size_t length = (size_t(u(i + 2)) << 8) | u(i + 3);
            // Frame headers use 0xC0 to 0xCF, except 0xC4, 0xC8 and 0xCC, which lie in that range
            // but carry no image size.
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (i + 9 > b.size()) return std::nullopt;
                // A frame header holds its marker, length and one precision byte, then the height
                // before the width. The pair is returned as width, height to match the PNG branch.
                long h = (long(u(i + 5)) << 8) | u(i + 6), w = (long(u(i + 7)) << 8) | u(i + 8);
                return std::make_pair(w, h);
            }
            // The length counts its own two bytes, so less than 2 cannot be valid.
            if (length < 2) return std::nullopt;
            // The two marker bytes are not part of the length. A segment at i = 2 with length 16
            // puts the next marker at 2 + 2 + 16 = 20.
            i += 2 + length;
        }
    }
    return std::nullopt;
}

}  // namespace

// ---- animations -------------------------------------------------------------------------

std::shared_ptr<KtFilterAnimation> KtFilterAnimation::filterAnimationForParameterKey(const std::string& key,
                                                                                   const Value& startValue,
                                                                                   const Value& endValue,
                                                                                   double startTime, double duration) {
    // Both values are checked before the object is made, so a refused call leaves nothing behind.
    // Since only doubles are stored, valueAtTime needs no kind checks.
    const double* s = numberOf(startValue);
    const double* e = numberOf(endValue);
    if (!s || !e) throw KtException(InvalidArgumentException, kNumbersOnly);
    auto a = std::make_shared<KtFilterAnimation>();
    a->key_ = key;
    a->startValue_ = *s;
    a->endValue_ = *e;
    a->startTime_ = startTime;
    a->duration_ = duration;
    return a;
}

// Both ends count as inside the window. Processing asks this before valueAtTime, which by itself
// would extrapolate outside the window.
bool KtFilterAnimation::hasValueAtTime(double t) const { return t >= startTime_ && t <= startTime_ + duration_; }

double KtFilterAnimation::valueAtTime(double t) const {
    // Keeps the division below from dividing by zero.
    if (duration_ == 0) return endValue_;
    // From 0 to 10, starting at 2 s and lasting 4 s, t = 3 gives 0 + (3 - 2) / 4 * 10 = 2.5.
    return startValue_ + (t - startTime_) / duration_ * (endValue_ - startValue_);
}

// ---- making filters --------------------------------------------------------------------------

std::shared_ptr<KtFilter> KtFilter::emptyFilter() { return std::make_shared<KtFilter>(); }

std::shared_ptr<KtFilter> KtFilter::filterWithCIFilter(std::shared_ptr<filters::Filter> filter) {
    auto f = emptyFilter();
    // The name must be read before the pointer is moved into the node, as the local pointer is
    // empty afterwards.
    if (filter) f->name = filter->displayName();
    f->ciFilter_ = std::move(filter);
    return f;
}

std::shared_ptr<KtFilter> KtFilter::filterWithCIFilterName(std::string_view name) {
    auto filter = filters::Filter::named(name);
    if (!filter) return nullptr;
    filter->setDefaults();
    return filterWithCIFilter(std::move(filter));
}

std::shared_ptr<KtFilter> KtFilter::filterWithAffineTransform(const AffineTransform& t) {
    auto f = filterWithCIFilterName("CIAffineTransform");
    // The six numbers go in as one vector, a kind of value that filter files store under
    // VectorsData.
    f->ciFilter_->setValue("inputTransform", filters::Vector{{t.a, t.b, t.c, t.d, t.tx, t.ty}});
    return f;
}

// The node gets a look and no engine filter. Setting a parameter on it therefore changes no stage
// and only informs the delegate, and its animations are not applied during processing.
std::shared_ptr<KtFilter> KtFilter::filterWithLook(filters::LookGroup look, std::string name) {
    auto f = emptyFilter();
    f->look_ = std::make_shared<filters::LookGroup>(std::move(look));
    f->name = std::move(name);
    return f;
}

// ---- parameters ---------------------------------------------------------------------------

Value KtFilter::parameterValueForKey(std::string_view key) const {
    // Kept values win over the engine's, so a caller who set a cube image gets those same bytes
    // back and not the converted floats.
    for (const auto& [k, v] : unwrappedValues_)
        if (k == key) return v;
    if (!ciFilter_) return {};
    return ciFilter_->value(key);
}

// Gives the cube's bytes, or nothing when the dimension is unusable, the header cannot be read,
// the pixel count is wrong or decoding fails. The caller treats all of these alike and clears the
// cube.
std::optional<std::string> KtFilter::cubeFromImage(const std::string& bytes) const {
    const double d = ciFilter_ ? ciFilter_->number(kCubeDimension) : 0;
    const int n = int(d);
    // The comparison with d turns down fractions: 16.5 becomes n = 16, which differs from 16.5. A
    // node without an engine filter has d = 0 and is turned down by n < 2.
    if (double(n) != d || n < 2 || n > kMaxCubeDimension) return std::nullopt;
    // The tiles must hold exactly n^3 pixels: anything larger is not decoded at all.
    auto size = encodedImageSize(bytes);
    // For n = 64 the image must have 64 * 64 * 64 = 262144 pixels, for instance 512 by 512. The
    // shape of the tiles is left to the conversion below.
    if (!size || size->first <= 0 || size->second <= 0 || size->first * size->second != long(n) * n * n)
        return std::nullopt;
    auto cube = filters::ColorCube::fromImageData(bytes, n);
    if (!cube) return std::nullopt;
    return cube->data();
}

// The value as given and the value handed to the engine part ways only for cube data. The delegate
// is told last, when both places already hold the new state.
void KtFilter::setParameterValue(const Value& value, const std::string& key) {
    auto forget = [&] {
        std::erase_if(unwrappedValues_, [&](const auto& e) { return e.first == key; });
    };
    Value handed = value;
    if (std::holds_alternative<std::monostate>(value)) {
        // An empty value also drops the kept image; otherwise parameterValueForKey would go on
        // returning it and the next file would contain it.
        forget();
    } else if (key == kCubeData) {
        // Starting from empty means that a value of another kind, or an image that cannot be
        // converted, clears the engine's old cube. Such an image is not kept either, so the
        // dimension has to be set before the image that fits it.
        handed = std::monostate{};
        forget();
        const filters::Data* data = std::get_if<filters::Data>(&value);
        // The data value is a pointer that may itself be null, so both levels are tested.
        if (data && *data) {
            if (auto cube = cubeFromImage(**data)) {
                unwrappedValues_.emplace_back(key, value);
                handed = std::make_shared<const std::string>(std::move(*cube));
            }
        }
    }
    if (ciFilter_) ciFilter_->setValue(key, handed);
    // The engine has the new dimension by now, and the nested call converts the kept image against
    // it. If the image does not hold n^3 pixels at that dimension, the nested call drops it and
    // clears the cube. The delegate hears of the cube data first and of the dimension after it.
    if (key == kCubeDimension) {
        for (const auto& [k, v] : unwrappedValues_) {
            if (k == kCubeData) {
                // The copy is needed because the nested call takes its value by reference and
                // erases this very entry before reading it.
                Value kept = v;
                setParameterValue(kept, kCubeData);
                // The nested call has changed the list being walked, so the loop's iterators are
                // no longer valid and it must stop here.
                break;
            }
        }
    }
    if (auto d = delegate.lock()) d->filterDidChangeParameter(*this, key);
}

// Null is ignored, so the loops over sub-filters can use each entry without a check. The order of
// adding is the order of processing.
void KtFilter::addSubFilter(std::shared_ptr<KtFilter> filter) {
    if (filter) subFilters_.push_back(std::move(filter));
}

KtFilterAnimationPtr KtFilter::addAnimationForParameterKey(const std::string& key, const Value& startValue,
                                                           const Value& endValue, double startTime, double duration) {
    // A value that is not a number throws here, before the list is touched.
    auto a = KtFilterAnimation::filterAnimationForParameterKey(key, startValue, endValue, startTime, duration);
    addAnimation(a);
    return a;
}

void KtFilter::addAnimation(KtFilterAnimationPtr animation) {
    if (animation) animations_.push_back(std::move(animation));
}

// Looks at the structure only: a disabled node with an engine filter is not empty, while a node
// whose sub-filters are all empty is.
bool KtFilter::isEmpty() const {
    if (ciFilter_ || look_) return false;
    return std::all_of(subFilters_.begin(), subFilters_.end(), [](const auto& f) { return f->isEmpty(); });
}

// Decides how far back a region may be applied. A disabled node passes its input on unchanged, so
// it moves nothing whatever it contains; otherwise one affine transform anywhere below is enough.
bool KtFilter::movesPixels() const {
    if (!enabled) return false;
    if (ciFilter_ && ciFilter_->name() == "CIAffineTransform") return true;
    return std::any_of(subFilters_.begin(), subFilters_.end(), [](const auto& f) { return f->movesPixels(); });
}

// ---- processing -----------------------------------------------------------------------------

KtImage KtFilter::imageByProcessingImage(const KtImage& image, double seconds,
                                         const std::optional<filters::Region>& region) {
    if (!enabled || !image) return image;
    if (auto d = delegate.lock()) d->filterWillProcessImageAtTime(*this, image, seconds);
    // A stage may be limited to the region only when nothing after it moves pixels.
    const size_t n = subFilters_.size();
    // (A stage that moves pixels makes its own region right, given all of its input.)
    size_t limitedFrom = 0;
    // The own stage runs last and may draw on pixels from outside the region, so every sub-filter
    // has to deliver its whole image.
    if (ciFilter_ && ciFilter_->name() == "CIAffineTransform") {
        limitedFrom = n;
    } else {
        // Searches from the end for the last sub-filter that moves pixels. With three sub-filters
        // and the mover at index 1, number 0 makes its whole image, while 1 and 2 get the region.
        // Without a mover, limitedFrom stays 0 and all of them are limited.
        for (size_t i = n; i-- > 0;) {
            if (subFilters_[i]->movesPixels()) {
                limitedFrom = i;
                break;
            }
        }
    }
    KtImage current = image;
    for (size_t i = 0; i < n; ++i) {
        current = subFilters_[i]->imageByProcessingImage(current, seconds,
                                                         i >= limitedFrom ? region : std::nullopt);
        // A missing image ends the chain at once, as the stages below dereference it.
        if (!current) return current;
    }
    // A look takes the place of the engine stage and returns here. The region is cut to the
    // image's extent, so the look is not asked for pixels the image does not have.
    if (look_) {
        const filters::Region part = region ? current->extent().intersection(*region) : current->extent();
        return std::make_shared<const filters::RgbaImage>(look_->apply(*current, part));
    }
    if (!ciFilter_) return current;
    // Animated values go through setParameterValue, so the delegate is told of each one. Outside
    // its window an animation sets nothing and the parameter keeps its last value. When two
    // animations of the same key are active, the later one in the list wins.
    for (const auto& a : animations_) {
        if (a->hasValueAtTime(seconds)) setParameterValue(a->valueAtTime(seconds), a->key());
    }
    // The image is set on the engine filter directly, which bypasses the delegate, and is taken
    // out again after rendering so that the filter does not hold on to the frame.
    ciFilter_->setValue(kInputImage, current);
    filters::ImagePtr out = region ? ciFilter_->outputImage(*region) : ciFilter_->outputImage();
    ciFilter_->setValue(kInputImage, std::monostate{});
    // Without an output from the engine, the result of the sub-filters is passed on instead of
    // nothing.
    return out ? out : current;
}

// The engine filter and the look are duplicated because processing and parameter changes act on
// them. The sub-filters are shared, so a parameter set on one of them shows in both trees.
std::shared_ptr<KtFilter> KtFilter::copy() const {
    auto f = emptyFilter();
    f->name = name;
    if (ciFilter_) f->ciFilter_ = ciFilter_->copy();
    if (look_) f->look_ = std::make_shared<filters::LookGroup>(*look_);
    f->unwrappedValues_ = unwrappedValues_;
    f->subFilters_ = subFilters_;
    f->animations_ = animations_;
    return f;
}

std::optional<std::string> KtFilter::colorCubeDataWithCGImage(const filters::RgbaImage& image, int dimension) {
    // Applies the same upper bound as cubeFromImage before any conversion work; the fit between
    // image and dimension is judged by fromTileImage.
    if (dimension > kMaxCubeDimension) return std::nullopt;
    auto cube = filters::ColorCube::fromTileImage(image, dimension);
    if (!cube) return std::nullopt;
    return cube->data();
}

// ---- filter files -----------------------------------------------------------------------------

struct KtFilter::Archive {
    // These limits are applied on reading. The largest cube, 64^3 entries of 16 bytes, takes
    // 4194304 bytes, half of the 8388608 allowed for a file.
    static constexpr size_t kMaxFileBytes = 8u << 20;
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxSubFilters = 32;
    static constexpr size_t kMaxAnimations = 32;
    static constexpr size_t kMaxVectorLength = 16;
    static constexpr size_t kMaxTextLength = 256;

    // ---- writing ----
    static Json binary(const std::string& bytes) {
        return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // Builds the record for one node and calls itself for the sub-filters. Engine values that are
    // neither numbers, vectors nor data, such as images or empty values, are left out without an
    // error.
    static Json write(const KtFilter& f) {
        Json rec = Json::object();
        rec["$class"] = "KtFilter";
        Json vectors = Json::array();
        Json unwrapped = Json::object();
        for (const auto& [k, v] : f.unwrappedValues_) {
            if (const auto* d = std::get_if<filters::Data>(&v); d && *d) unwrapped[k] = binary(**d);
        }
        if (f.ciFilter_) {
            Json params = Json::object();
            for (const std::string& key : f.ciFilter_->inputKeys()) {
                if (unwrapped.contains(key)) continue;  // written as given, converted again when read
                const Value& v = f.ciFilter_->value(key);
                if (const double* n = numberOf(v)) {
                    params[key] = *n;
                } else if (const auto* vec = std::get_if<filters::Vector>(&v)) {
                    // Each vector becomes a flat list with its key first, so an affine transform
                    // is written as "inputTransform" followed by its six numbers.
                    Json entry = Json::array({key});
                    for (double c : vec->values) entry.push_back(c);
                    vectors.push_back(std::move(entry));
                } else if (const auto* d = std::get_if<filters::Data>(&v); d && *d) {
                    params[key] = binary(**d);
                }
            }
            rec["CoreImageFilter"] = {{"FilterName", f.ciFilter_->name()}, {"Parameters", std::move(params)}};
        }
        rec["Enabled"] = f.enabled;
        rec["VectorsData"] = std::move(vectors);
        rec["UnwrappedValues"] = std::move(unwrapped);
        Json subs = Json::array();
        for (const auto& s : f.subFilters_) subs.push_back(write(*s));
        rec["SubFilters"] = std::move(subs);
        rec["Name"] = f.name;
        Json animations = Json::array();
        for (const auto& a : f.animations_) {
            animations.push_back({{"$class", "KtFilterAnimation"},
                                  {"Key", a->key()},
                                  {"StartValue", a->startValue()},
                                  {"EndValue", a->endValue()},
                                  {"StartTime", a->startTime()},
                                  {"Duration", a->duration()}});
        }
        rec["Animations"] = std::move(animations);
        return rec;
    }

    // ---- reading ----
    struct Refusal {
        // Carries the finished error from any depth of the reading code up to filterWithData,
        // which is where it is caught. The reading functions must therefore run inside that
        // function's try block.
        KtError error;
    };
    // Never returns, so the code after a failed check can rely on the condition without an else
    // branch.
    [[noreturn]] static void refuse(const std::string& reason) {
        throw Refusal{KtError::make(KtFilterGroupDomain, reason)};
    }
    // Whole numbers are accepted and converted to double. Infinity and NaN are refused, as they
    // would spread through the animation arithmetic and the range checks.
    static double finite(const Json& v, const std::string& what) {
        if (!v.is_number()) refuse(kNumbersOnly);
        double d = v.get<double>();
        if (!std::isfinite(d)) refuse(what + " is not a finite number");
        return d;
    }
    static std::string text(const Json& v, const std::string& what) {
        if (!v.is_string()) refuse(what + " is not a text");
        std::string s = v.get<std::string>();
        if (s.size() > kMaxTextLength) refuse(what + " is too long");
        return s;
    }
    static std::string bytesOf(const Json& v, const std::string& what) {
        if (!v.is_binary()) refuse(what + " is not data");
        const auto& b = v.get_binary();
        return std::string(b.begin(), b.end());
    }
    // An unknown key makes the whole file invalid instead of being skipped, so a key added to
    // write must also be added to the matching list in the reading code.
    static void onlyKeys(const Json& rec, std::initializer_list<const char*> keys) {
        for (const auto& [k, v] : rec.items()) {
            if (std::none_of(keys.begin(), keys.end(), [&](const char* a) { return k == a; }))
                refuse("unknown key \"" + k + "\" in a filter file");
        }
    }

    static std::shared_ptr<filters::Filter> readEngineFilter(const Json& core) {
        if (!core.is_object()) refuse("CoreImageFilter is not a dictionary");
        onlyKeys(core, {"FilterName", "Parameters"});
        if (!core.contains("FilterName")) refuse("CoreImageFilter has no name");
        std::string name = text(core["FilterName"], "FilterName");
        auto filter = filters::Filter::named(name);
        if (!filter) refuse("unknown filter \"" + name + "\"");
        if (core.contains("Parameters")) {
            const Json& params = core["Parameters"];
            if (!params.is_object()) refuse("Parameters is not a dictionary");
            // The dimension first: the cube data must fit it.
            std::vector<std::string> keys;
            for (const auto& [k, v] : params.items()) keys.push_back(k);
            // The object yields its keys in sorted order, which puts "inputCubeData" before
            // "inputCubeDimension". Without this step the data would be measured against the
            // dimension from before the file's own value was set.
            std::stable_partition(keys.begin(), keys.end(), [](const std::string& k) { return k == kCubeDimension; });
            for (const std::string& key : keys) {
                const Json& v = params[key];
                // The engine filter's own description of its inputs decides what is accepted, and
                // a key it does not know is refused.
                auto kind = filter->inputKind(key);
                if (!kind) refuse("\"" + name + "\" has no parameter \"" + key + "\"");
                if (*kind == filters::InputKind::Number) {
                    double d = finite(v, key);
                    if (key == kCubeDimension && (d != std::floor(d) || d < 2 || d > kMaxCubeDimension))
                        refuse("a colour cube of at most 64 per side");
                    filter->setValue(key, d);
                } else if (*kind == filters::InputKind::Data && key == kCubeData) {
                    std::string bytes = bytesOf(v, key);
                    const double n = filter->number(kCubeDimension);
                    // Each entry is four floats of 4 bytes, so a cube of 16 per side needs 16 * 16
                    // * 16 * 16 = 65536 bytes.
                    if (bytes.size() != size_t(n) * size_t(n) * size_t(n) * 16) refuse("the cube data does not fit its dimension");
                    filter->setValue(key, std::make_shared<const std::string>(std::move(bytes)));
                } else {
                    // Vectors end up here too, since their place in the file is VectorsData.
                    refuse("parameter \"" + key + "\" cannot be stored in a filter file");
                }
            }
        }
        return filter;
    }

    static std::shared_ptr<KtFilter> read(const Json& rec, int depth) {
        // The root has depth 0, so eight levels below it are read and a ninth is refused. The
        // check comes before anything else in the record is looked at.
        if (depth > kMaxDepth) refuse("sub-filters nest too deep");
        if (!rec.is_object() || !rec.contains("$class") || rec["$class"] != "KtFilter")
            throw Refusal{KtError::make(KtFilterDomain, "Invalid serialized class type")};
        onlyKeys(rec, {"$class", "CoreImageFilter", "Enabled", "VectorsData", "UnwrappedValues", "SubFilters", "Name",
                       "Animations"});
        auto f = KtFilter::emptyFilter();
        if (rec.contains("CoreImageFilter")) f->ciFilter_ = readEngineFilter(rec["CoreImageFilter"]);
        // A record without the Enabled key reads as switched off, unlike a newly made filter,
        // which starts enabled.
        f->enabled = false;
        if (rec.contains("Enabled")) {
            if (!rec["Enabled"].is_boolean()) refuse("Enabled is not a boolean");
            f->enabled = rec["Enabled"].get<bool>();
        }
        if (rec.contains("VectorsData")) {
            const Json& vectors = rec["VectorsData"];
            if (!vectors.is_array()) refuse("VectorsData is not a list");
            for (const Json& entry : vectors) {
                // The first element is the key, hence the one extra place. An entry with a key
                // alone passes and gives an empty vector.
                if (!entry.is_array() || entry.empty() || entry.size() > kMaxVectorLength + 1)
                    refuse("a vector entry of the wrong size");
                std::string key = text(entry[0], "a vector key");
                // inputKind gives an empty optional for an unknown key, which also differs from
                // Vector, so this one comparison refuses both unknown keys and keys of another
                // kind.
                if (!f->ciFilter_ || f->ciFilter_->inputKind(key) != filters::InputKind::Vector)
                    refuse("\"" + key + "\" is no vector parameter");
                filters::Vector vec;
                for (size_t i = 1; i < entry.size(); ++i) vec.values.push_back(finite(entry[i], key));
                f->ciFilter_->setValue(key, std::move(vec));
            }
        }
        if (rec.contains("UnwrappedValues")) {
            const Json& unwrapped = rec["UnwrappedValues"];
            if (!unwrapped.is_object()) refuse("UnwrappedValues is not a dictionary");
            for (const auto& [key, v] : unwrapped.items()) {
                if (key != kCubeData) refuse("\"" + key + "\" is no converted parameter");
                std::string bytes = bytesOf(v, key);
                // Goes through the public setter so that the image is kept and converted again at
                // the dimension read above. An image that does not convert is dropped by the
                // setter and does not make the file invalid.
                f->setParameterValue(std::make_shared<const std::string>(std::move(bytes)), key);
            }
        }
        if (rec.contains("SubFilters")) {
            const Json& subs = rec["SubFilters"];
            if (!subs.is_array()) refuse("SubFilters is not a list");
            if (subs.size() > kMaxSubFilters) refuse("too many sub-filters");
            for (const Json& s : subs) f->subFilters_.push_back(read(s, depth + 1));
        }
        if (rec.contains("Name"))
            f->name = text(rec["Name"], "Name");
        else if (f->ciFilter_)
            f->name = f->ciFilter_->name();
        if (rec.contains("Animations")) {
            const Json& animations = rec["Animations"];
            if (!animations.is_array()) refuse("Animations is not a list");
            if (animations.size() > kMaxAnimations) refuse("too many animations");
            for (const Json& a : animations) {
                if (!a.is_object() || !a.contains("$class") || a["$class"] != "KtFilterAnimation")
                    throw Refusal{KtError::make(KtFilterDomain, "Invalid serialized class type")};
                onlyKeys(a, {"$class", "Key", "StartValue", "EndValue", "StartTime", "Duration"});
                for (const char* k : {"Key", "StartValue", "EndValue", "StartTime", "Duration"})
                    if (!a.contains(k)) refuse(std::string("an animation without ") + k);
                std::string key = text(a["Key"], "an animation key");
                // The key can be checked only against an engine filter; a node without one accepts
                // any key, and its animations then have no stage to act on.
                if (f->ciFilter_ && f->ciFilter_->inputKind(key) != filters::InputKind::Number)
                    refuse("\"" + key + "\" is no number parameter");
                double start = finite(a["StartValue"], "StartValue"), end = finite(a["EndValue"], "EndValue");
                double startTime = finite(a["StartTime"], "StartTime"), duration = finite(a["Duration"], "Duration");
                // With a negative duration the window would end before it starts, and
                // hasValueAtTime could never be true.
                if (duration < 0) refuse("an animation of negative duration");
                f->addAnimationForParameterKey(key, start, end, startTime, duration);
            }
        }
        return f;
    }
};

std::string KtFilter::archivedData() const { return plist::write(Archive::write(*this), plist::Format::Binary); }

bool KtFilter::writeToFile(const std::string& path, KtError* error) const {
    if (files::writeFileAtomic(path, archivedData())) return true;
    if (error) *error = KtError::make(KtFilterGroupDomain, "Cannot write the filter file at " + path);
    return false;
}

// Both kinds of exception that reading raises on purpose end here as an error value and a null
// result, so a caller never receives a partly built tree.
std::shared_ptr<KtFilter> KtFilter::filterWithData(std::string_view data, KtError* error) {
    try {
        if (data.size() > Archive::kMaxFileBytes) Archive::refuse("the filter file is too large");
        auto root = plist::parse(data);
        if (!root) Archive::refuse("The data is not a filter file (no property list)");
        return Archive::read(*root, 0);
    } catch (const Archive::Refusal& r) {
        if (error) *error = r.error;
    } catch (const KtException& e) {
        if (error) *error = KtError::make(KtFilterGroupDomain, e.reason());
    }
    return nullptr;
}

std::shared_ptr<KtFilter> KtFilter::filterWithContentsOfURL(const std::string& path, KtError* error) {
    std::string p = path.rfind("file://", 0) == 0 ? path.substr(7) : path;
    // Asks for the size before loading, so an oversized file is not read into memory.
    // filterWithData checks again because it can also be called with bytes directly.
    if (files::fileSize(p) > Archive::kMaxFileBytes) {
        if (error) *error = KtError::make(KtFilterGroupDomain, "the filter file is too large");
        return nullptr;
    }
    auto bytes = files::readFile(p);
    if (!bytes) {
        if (error) *error = KtError::make(KtFilterGroupDomain, "Cannot read the filter file at " + p);
        return nullptr;
    }
    return filterWithData(*bytes, error);
}
