#pragma once
// Fonts by family name and size in points. The renderer maps names it does not have
// (e.g. "FZLTHJW--GB1-0") to an installed font with CJK coverage.

#include <string>

namespace kit {

struct Font {
    std::string family = systemFamily();
    double size = 17;
    bool bold = false;
    bool italic = false;

    Font() = default;
    Font(std::string family_, double size_, bool bold_ = false) : family(std::move(family_)), size(size_), bold(bold_) {}

    static Font system(double size) { return Font(systemFamily(), size); }
    static Font boldSystem(double size) { return Font(systemFamily(), size, true); }
    static Font named(std::string name, double size) { return Font(std::move(name), size); }
    static const char* systemFamily() { return "System"; }

    Font withSize(double s) const { Font f = *this; f.size = s; return f; }
    Font withBold(bool b) const { Font f = *this; f.bold = b; return f; }
    bool isSystem() const { return family == systemFamily(); }

    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace kit
