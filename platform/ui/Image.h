#pragma once
// Images with a scale: size in points = pixels / scale. An image is a cheap value that
// shares its immutable data. Named images come from the resource folder's images/
// ("name", "name@2x", "name@3x" with .png or .jpg); a missing name gives an empty
// placeholder image that keeps the name.
//
// Pixels are decoded lazily by the decoder the renderer installs; headless, an image
// from a PNG or JPEG still knows its size from the file's header.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/DecodedImage.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace kit {

class Image {
public:
    // Turns encoded bytes (PNG, JPEG) into pixels; null when it cannot.
    using Decoder = std::function<std::shared_ptr<const Bitmap>(const std::string& bytes)>;

    Image() = default;  // the empty image

    static Image named(std::string_view name);
    // A file; the scale comes from an "@2x"/"@3x" suffix of its name, else `scale`.
    static Image fromFile(const std::string& path, double scale = 1.0);
    // Encoded bytes (PNG or JPEG); empty when the size cannot be read.
    static Image fromData(std::string bytes, double scale = 1.0);
    static Image fromBitmap(Bitmap bitmap, double scale = 1.0);
    // Shares pixels someone else made (a video frame): no copy; the pixels must not
    // change while an image holds them.
    static Image fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0);
    // A solid colour of `size` points (clear for the "transparent 1x1" images).
    static Image solid(const Color& color, Size size, double scale = 1.0);

    bool isEmpty() const;
    explicit operator bool() const { return !isEmpty(); }
    // What named() gives for a name without a file: an empty image that keeps the name,
    // in whose place the renderer draws a neutral placeholder of the size asked for.
    bool isPlaceholder() const;
    Size size() const;  // points
    double scale() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // The resource name or file path it was made from (empty otherwise).
    const std::string& name() const;
    const std::string& path() const;
    // The encoded bytes, empty for bitmaps and solid colours.
    const std::string& encoded() const;
    // The solid colour of an image made by solid().
    const Color* solidColor() const;
    // Decoded pixels, through the installed decoder (cached); null when unavailable.
    std::shared_ptr<const Bitmap> bitmap() const;

    // Same data (or both empty).
    friend bool operator==(const Image& a, const Image& b) { return a.data_ == b.data_; }

    // These belong to the application context (kit::AppContext): a new one has no
    // decoder until kit::render::install(), the default folder and no named image read.
    static void setDecoder(Decoder decoder);
    // The folder of named images (default: the "images" folder of the resources).
    static void setImageFolder(const std::string& folder);
    static std::string imageFolder();
    // Drops cached named images.
    static void clearCache();

    // Pixel size from a PNG or JPEG header; false when it is neither.
    static bool readHeaderSize(std::string_view bytes, int& width, int& height);

private:
    struct Data;
    std::shared_ptr<Data> data_;
};

}  // namespace kit
