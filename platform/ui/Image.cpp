/*
 * Builds images from files, encoded bytes, ready pixels or a flat colour, and serves named ones
 * from a cache kept in the application context. Each factory fills a data block that copies of the
 * image then share; decoded pixels are added to it later, on the first call of bitmap(). A named
 * image passes through imageFolder(), fromFile() and fromData(), which reads just the size from
 * the header. One mutex guards decoder, folder and cache together, and it is released before files
 * are read or pixels decoded.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"

namespace kit {

namespace fs = std::filesystem;

// `mutex` guards `bitmap` and `decodeTried` alone. The other fields are read without a lock, so
// they must be complete before the image is handed to a caller or put in the cache.
struct Image::Data {
    std::string name;
    std::string path;
    std::string encoded;
    std::optional<Color> solid;
    bool placeholder = false;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1;
    mutable std::mutex mutex;
    mutable std::shared_ptr<const Bitmap> bitmap;
    // Set on the first request whatever its outcome, so a null result is remembered too and not
    // tried again.
    mutable bool decodeTried = false;
};

namespace {

// What the application context's images share: the decoder (kit::render::install()
// installs the renderer's), the folder of named images and the named images read so far.
struct Images {
    std::mutex mutex;
    Image::Decoder decoder;
    std::string folder;
    std::map<std::string, Image> named;  // by name and the scale they were chosen for
};
Images& images() { return AppContext::current().get<Images>(); }

const std::string& emptyString() {
    static const std::string s;
    return s;
}

bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Something must stand before the suffix: "icon@2x" gives 2, while a bare "@2x" gives the
// fallback.
double scaleFromName(const std::string& stem, double fallback) {
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    return fallback;
}

std::string defaultFolder() { return (fs::path(Bundle::main().resourcePath()) / "images").string(); }

}  // namespace

bool Image::readHeaderSize(std::string_view b, int& w, int& h) { return readImageSize(b, w, h); }

// Looks no further than the header, so bytes with a readable size but a damaged body still give a
// non-empty image; the damage shows when bitmap() decodes them.
Image Image::fromData(std::string bytes, double scale) {
    int w = 0, h = 0;
    if (!readHeaderSize(bytes, w, h)) return {};
    Image img;
    img.data_ = std::make_shared<Data>();
    img.data_->encoded = std::move(bytes);
    img.data_->pixelWidth = w;
    img.data_->pixelHeight = h;
    // A zero or negative scale becomes 1, because size() divides by it.
    img.data_->scale = scale > 0 ? scale : 1;
    return img;
}

Image Image::fromFile(const std::string& path, double scale) {
    std::string bytes;
    if (!readFile(path, bytes)) return {};
    Image img = fromData(std::move(bytes), scaleFromName(fs::path(path).stem().string(), scale));
    if (img.data_) img.data_->path = path;
    return img;
}

Image Image::fromBitmap(Bitmap bitmap, double scale) {
    return fromBitmap(std::make_shared<const Bitmap>(std::move(bitmap)), scale);
}

Image Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale) {
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return {};
    Image img;
    img.data_ = std::make_shared<Data>();
    img.data_->pixelWidth = bitmap->width;
    img.data_->pixelHeight = bitmap->height;
    img.data_->scale = scale > 0 ? scale : 1;
    img.data_->bitmap = std::move(bitmap);
    // The pixels are already there, so bitmap() returns them without asking for a decoder.
    img.data_->decodeTried = true;
    return img;
}

// Rounds to whole pixels, at least one each way: 10.5 points at scale 2 make 21 pixels, and a zero
// size makes 1. That minimum also keeps fromBitmap() from returning an empty image, whose null
// data the last step would dereference.
Image Image::solid(const Color& color, Size size, double scale) {
    if (scale <= 0) scale = 1;
    int w = std::max(1, static_cast<int>(size.width * scale + 0.5));
    int h = std::max(1, static_cast<int>(size.height * scale + 0.5));
    Bitmap bm;
    bm.width = w;
    bm.height = h;
    // Colour channels are multiplied by alpha before packing as ARGB. Pure red at alpha 0.5 gives
    // 128 for both alpha and red, so the pixel is 0x80800000.
    auto c = [&](double v) { return static_cast<uint32_t>(std::clamp(v * color.a, 0.0, 1.0) * 255 + 0.5); };
    uint32_t a = static_cast<uint32_t>(std::clamp(color.a, 0.0, 1.0) * 255 + 0.5);
    bm.pixels.assign(static_cast<size_t>(w) * h, (a << 24) | (c(color.r) << 16) | (c(color.g) << 8) | c(color.b));
    Image img = fromBitmap(std::move(bm), scale);
    img.data_->solid = color;
    return img;
}

Image Image::named(std::string_view nameView) {
    std::string name(nameView);
    if (name.empty()) return {};
    Images& shared = images();
    // The screen's scale chooses between the @2x and @3x files.
    const bool threeTimes = Screen::scale() >= 3;
    // The two scale classes choose different files for one name, so they are cached apart. The
    // line break keeps the 3x key of "icon" distinct from an image really named "icon@3x".
    const std::string key = threeTimes ? name + "\n@3x" : name;
    {
        // Held for the lookup alone: imageFolder() below locks the same non-recursive mutex. Two
        // threads may therefore both read a file; the later one replaces the cache entry and both
        // images stay valid.
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto it = shared.named.find(key);
        if (it != shared.named.end()) return it->second;
    }
    fs::path folder = imageFolder();
    std::vector<std::string> candidates;
    fs::path given(name);
    if (given.has_extension() && (given.extension() == ".png" || given.extension() == ".jpg" ||
                                  given.extension() == ".jpeg")) {
        candidates.push_back(name);
    } else {
        const char* order[] = {"@2x", "@3x", ""};
        // On a 3x screen "icon" is looked for as icon@3x, icon@2x, then icon, each as .png before
        // .jpg; otherwise @2x comes first.
        if (threeTimes) std::swap(order[0], order[1]);
        for (const char* suffix : order)
            for (const char* ext : {".png", ".jpg"}) candidates.push_back(name + suffix + ext);
    }
    Image found;
    for (auto& c : candidates) {
        fs::path p = folder / c;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        found = fromFile(p.string(), 1.0);
        if (!found.isEmpty()) break;
    }
    if (found.isEmpty()) {
        // Not cached: the file may still appear.
        Image missing;
        // Every miss gets its own block, so two placeholders for the same name do not compare
        // equal.
        missing.data_ = std::make_shared<Data>();
        missing.data_->name = name;
        missing.data_->placeholder = true;
        missing.data_->decodeTried = true;
        return missing;
    }
    found.data_->name = name;
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.named[key] = found;
    return found;
}

bool Image::isEmpty() const { return !data_ || data_->placeholder; }
bool Image::isPlaceholder() const { return data_ && data_->placeholder; }

Size Image::size() const {
    if (!data_) return {};
    return {data_->pixelWidth / data_->scale, data_->pixelHeight / data_->scale};
}
double Image::scale() const { return data_ ? data_->scale : 1.0; }
int Image::pixelWidth() const { return data_ ? data_->pixelWidth : 0; }
int Image::pixelHeight() const { return data_ ? data_->pixelHeight : 0; }
const std::string& Image::name() const { return data_ ? data_->name : emptyString(); }
const std::string& Image::path() const { return data_ ? data_->path : emptyString(); }
const std::string& Image::encoded() const { return data_ ? data_->encoded : emptyString(); }
const Color* Image::solidColor() const { return data_ && data_->solid ? &*data_->solid : nullptr; }

// The image's mutex stays locked while decoding, so threads asking at once wait for a single
// decode. The decoder is copied out first to leave the shared mutex free meanwhile. A decoder must
// not call bitmap() on the same image, which would deadlock.
std::shared_ptr<const Bitmap> Image::bitmap() const {
    if (!data_) return nullptr;
    std::lock_guard<std::mutex> lock(data_->mutex);
    if (!data_->decodeTried) {
        data_->decodeTried = true;
        Decoder dec;
        {
            Images& shared = images();
            std::lock_guard<std::mutex> g(shared.mutex);
            dec = shared.decoder;
        }
        if (dec && !data_->encoded.empty()) data_->bitmap = dec(data_->encoded);
    }
    return data_->bitmap;
}

void Image::setDecoder(Decoder decoder) {
    Images& shared = images();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.decoder = std::move(decoder);
}

// Cache keys do not include the folder, so entries from the old one have to go. Images already
// handed out keep their data.
void Image::setImageFolder(const std::string& folder) {
    Images& shared = images();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.folder = folder;
    shared.named.clear();
}

// An empty stored folder stands for the default, so setting "" returns to it.
std::string Image::imageFolder() {
    Images& shared = images();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.folder.empty()) return shared.folder;
    }
    return defaultFolder();
}

void Image::clearCache() {
    Images& shared = images();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.named.clear();
}

}  // namespace kit
