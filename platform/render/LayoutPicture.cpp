#include "platform/render/LayoutPicture.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UiAutomation.h"

namespace kit::render {

DrawnFrame::DrawnFrame(const Frame& frame, double scale, std::vector<Rect> statusBarMarks)
    : frame_(frame), scale_(scale > 0 ? scale : 1), marks_(std::move(statusBarMarks)) {}

std::optional<Color> DrawnFrame::backgroundIn(const Rect& rect, const Color& ink) const {
    const int x0 = std::max(0, int(std::floor(rect.minX() * scale_)));
    const int y0 = std::max(0, int(std::floor(rect.minY() * scale_)));
    const int x1 = std::min(frame_.width(), int(std::ceil(rect.maxX() * scale_)));
    const int y1 = std::min(frame_.height(), int(std::ceil(rect.maxY() * scale_)));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    // Colours counted in bins of 16 levels a channel, on at most about 4000 pixels.
    struct Bin {
        int count = 0;
        double r = 0, g = 0, b = 0;
    };
    std::vector<Bin> bins(4096);
    const int step = std::max(1, int(std::sqrt(double(x1 - x0) * double(y1 - y0) / 4000.0)));
    int total = 0;
    for (int y = y0; y < y1; y += step) {
        for (int x = x0; x < x1; x += step) {
            const uint32_t p = frame_.pixel(x, y);
            const double a = double(p >> 24) / 255.0;
            if (a <= 0) continue;
            const double r = std::min(1.0, double((p >> 16) & 0xff) / 255.0 / a);
            const double g = std::min(1.0, double((p >> 8) & 0xff) / 255.0 / a);
            const double b = std::min(1.0, double(p & 0xff) / 255.0 / a);
            Bin& bin = bins[size_t(int(r * 15.99)) << 8 | size_t(int(g * 15.99)) << 4 | size_t(int(b * 15.99))];
            ++bin.count;
            bin.r += r;
            bin.g += g;
            bin.b += b;
            ++total;
        }
    }
    if (total == 0) return std::nullopt;
    auto mean = [](const Bin& bin) { return Color(bin.r / bin.count, bin.g / bin.count, bin.b / bin.count, 1); };
    auto nearInk = [&](const Bin& bin) {
        Color c = mean(bin);
        return std::max({std::fabs(c.r - ink.r), std::fabs(c.g - ink.g), std::fabs(c.b - ink.b)}) < 0.12;
    };
    // What is not the text's own colour, when enough of the rectangle shows it (the
    // ground may be of several colours: a picture, a video); else the text stands on its
    // own colour, and the commonest colour of all is behind it.
    Bin other;
    const Bin* any = nullptr;
    for (const Bin& bin : bins) {
        if (bin.count == 0) continue;
        if (!any || bin.count > any->count) any = &bin;
        if (!nearInk(bin)) {
            other.count += bin.count;
            other.r += bin.r;
            other.g += bin.g;
            other.b += bin.b;
        }
    }
    if (other.count * 5 >= total) return mean(other);
    return mean(*any);
}

std::vector<LayoutFinding> checkLayout(const UiAutomation& ui, const std::string& png) {
    Renderer renderer;
    Frame frame;
    renderer.renderPicture(frame);
    if (!png.empty()) frame.writePNG(png);
    DrawnFrame drawn(frame, renderer.scale(), renderer.statusBarMarks());
    return ui.checkLayout(&drawn);
}

}  // namespace kit::render
