#pragma once
// JPEG encoding of a rendered frame (libjpeg-turbo): covers are written this way.
//
// The pixels are taken as premultiplied ARGB32, as Cairo and Frame keep them; a JPEG
// has no alpha, so a translucent pixel comes out as if drawn over black (render over an
// opaque background for anything else). Quality runs from 0 to 1 as the phone
// platform's JPEG representation takes it (1.0 is libjpeg's 100).

#include <cstdint>
#include <optional>
#include <string>

namespace kit::render {

class Frame;

// The JPEG bytes; nothing (with `error` set) for an empty picture or a library failure.
std::optional<std::string> encodeJpeg(const uint32_t* pixels, int width, int height, int stride, double quality,
                                      std::string* error = nullptr);
std::optional<std::string> encodeJpeg(const Frame& frame, double quality, std::string* error = nullptr);

// Encodes and writes the file atomically (a temporary file renamed into place).
bool writeJpeg(const Frame& frame, const std::string& path, double quality, std::string* error = nullptr);

}  // namespace kit::render
