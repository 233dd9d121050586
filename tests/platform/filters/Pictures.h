#pragma once
// Pictures the filter tests draw for themselves, and comparisons of pictures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/filters/RgbaImage.h"

namespace kit::filters::test {

inline uint8_t level(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// One colour all over (components 0..1).
inline RgbaImage flat(int width, int height, double r, double g, double b, double a = 1.0) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, level(r), level(g), level(b), level(a));
    return image;
}

// Repeatable noise in -1..1 for a pixel.
inline double noise(int x, int y, int channel) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(channel) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffff) / 32767.5 - 1.0;
}

// A made-up portrait: a noisy skin-coloured face with dark eyes, hair and a red mouth
// on a gradient, a white and a mid-grey patch at the top corners and a row of colour
// bars at the bottom. Sizes scale with the picture.
inline RgbaImage portrait(int width, int height) {
    RgbaImage image(width, height);
    const double cx = 0.5 * width, cy = 0.52 * height, rx = 0.2 * width, ry = 0.36 * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            double r = 0.22 + 0.25 * v, g = 0.32 + 0.2 * v, b = 0.55 + 0.15 * u;
            const double fx = (x + 0.5 - cx) / rx, fy = (y + 0.5 - cy) / ry;
            const double face = fx * fx + fy * fy;
            if (face < 1.0) {
                r = 0.86 - 0.08 * fy;
                g = 0.63 - 0.06 * fy;
                b = 0.50 - 0.05 * fy;
                const double n = 0.035;
                r += n * noise(x, y, 0);
                g += n * noise(x, y, 1);
                b += n * noise(x, y, 2);
                if (fy < -0.55) r = 0.18, g = 0.12, b = 0.09;  // hair
                for (double ex : {-0.4, 0.4}) {
                    const double dx = (fx - ex) / 0.16, dy = (fy + 0.15) / 0.07;
                    if (dx * dx + dy * dy < 1.0) r = 0.1, g = 0.08, b = 0.07;  // eyes
                }
                if (std::fabs(fx) < 0.35 && std::fabs(fy - 0.45) < 0.05) r = 0.75, g = 0.18, b = 0.22;  // mouth
            }
            if (u < 0.12 && v < 0.16) r = g = b = 1.0;                     // white patch
            if (u > 0.88 && v < 0.16) r = g = b = 0.5;                     // grey patch
            if (v > 0.9) {                                                 // colour bars
                static const double bars[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
                const double* c = bars[std::min(5, int(u * 6))];
                r = c[0], g = c[1], b = c[2];
            }
            image.setPixel(x, y, level(r), level(g), level(b));
        }
    return image;
}

struct Difference {
    int largest = 0;      // the largest difference of one sample (channel of a pixel)
    long beyond2 = 0;     // samples that differ by more than 2 levels
    long samples = 0;
    bool sameExtent = true;
};

inline Difference compare(const RgbaImage& a, const RgbaImage& b) {
    Difference d;
    if (!(a.extent() == b.extent())) {
        d.sameExtent = false;
        return d;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x) {
            int diff = std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
            d.largest = std::max(d.largest, diff);
            d.beyond2 += diff > 2;
            ++d.samples;
        }
    return d;
}

}  // namespace kit::filters::test
