#pragma once
// The 64^3 colour cube the export benchmarks apply, and the same cube as an Adobe .cube
// file for the ffmpeg command they compare with (red fastest, as the cube's own order).

#include <array>
#include <cmath>
#include <fstream>
#include <string>

#include "platform/filters/ColorCube.h"

namespace bench {

inline const kit::filters::ColorCube& benchCube() {
    static const kit::filters::ColorCube* c = new kit::filters::ColorCube(
        kit::filters::ColorCube::fromFunction(64, [](float r, float g, float b) {
            return std::array<float, 3>{0.05f + 0.95f * std::pow(r, 0.9f), 0.03f + 0.92f * g, 0.08f + 0.8f * b};
        }));
    return *c;
}

inline bool writeBenchCubeFile(const std::string& file) {
    std::ofstream out(file);
    const auto& c = benchCube();
    out << "LUT_3D_SIZE " << c.dimension << "\n";
    for (size_t i = 0; i < c.entries.size(); i += 4)
        out << c.entries[i] << " " << c.entries[i + 1] << " " << c.entries[i + 2] << "\n";
    return bool(out);
}

}  // namespace bench
