#pragma once
// Colours as RGBA components in 0..1 (not premultiplied).

#include <optional>
#include <string_view>

namespace kit {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    constexpr Color() = default;
    constexpr Color(double r_, double g_, double b_, double a_ = 1.0) : r(r_), g(g_), b(b_), a(a_) {}

    // Components 0..255, alpha 0..1.
    static constexpr Color rgb(double r255, double g255, double b255, double alpha = 1.0) {
        return {r255 / 255.0, g255 / 255.0, b255 / 255.0, alpha};
    }
    static constexpr Color white(double w, double alpha = 1.0) { return {w, w, w, alpha}; }
    // Hex text with or without "#": "rgb", "rgba", "rrggbb" or "rrggbbaa". Anything
    // else gives nullopt.
    static std::optional<Color> parseHex(std::string_view text);
    // As parseHex, with `alpha` replacing the alpha of 3- and 6-digit forms; text that
    // is not a colour gives clear.
    static Color hex(std::string_view text, double alpha = 1.0);

    constexpr Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    constexpr bool isClear() const { return a <= 0; }

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    // The platform's default tint (buttons, switches, segmented controls).
    static constexpr Color tint() { return {0, 122 / 255.0, 1, 1}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace kit
