#pragma once
// Text with Pango: one font map configured from the resources' fonts.conf, one layout
// per (text, attributes, layout options) kept in a small cache, and the same layout for
// measuring and for drawing, so that what a label measured is what it draws.
//
// Coordinates are points: the Pango context works at 72 dpi without hinting, so layout
// metrics do not depend on the scale the frame is drawn at.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Text.h"

typedef struct _cairo cairo_t;

namespace kit::render {

class TextEngine {
public:
    // The process's engine (fonts are set up on first use).
    static TextEngine& shared();

    // Size of the laid-out text: the widest kept line and the height of the kept lines.
    Size measure(const AttributedString& text, const Font& baseFont, const TextLayoutOptions& options);
    double lineHeight(const Font& font);
    // Draws the text at the top left of `rect` in the current user space of `cr`.
    // Wider text is aligned within rect's width; lines beyond options.maxLines and, when
    // the mode truncates, text beyond rect's height are not drawn.
    void draw(cairo_t* cr, const AttributedString& text, const Font& baseFont, const Color& baseColor,
              const Rect& rect, const TextLayoutOptions& options);

    // The caret before UTF-16 index `index` and the index nearest to `point` for text drawn
    // by draw() into `rect` (see TextMeasurer).
    Rect caretRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                   const TextLayoutOptions& options, size_t index);
    size_t indexAtPoint(const AttributedString& text, const Font& baseFont, const Rect& rect,
                        const TextLayoutOptions& options, Point point);
    // Byte offsets where the laid-out lines begin (see TextMeasurer).
    std::vector<size_t> lineStarts(const AttributedString& text, const Font& baseFont,
                                   const TextLayoutOptions& options);
    // Where draw() puts the glyphs of the kept lines (see TextMeasurer::inkRect).
    Rect inkRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                 const TextLayoutOptions& options);

    // The font file family that `font` resolves to (e.g. "Noto Sans CJK SC").
    std::string resolvedFamily(const Font& font);
    // Characters of `text` that no installed font can show (drawn as boxes).
    int missingGlyphs(const std::string& text, const Font& font);
    // The fontconfig file in use ("" when the system's configuration serves).
    std::string configFile() const;

    // Cached layouts (for tests of the cache); clear() drops them.
    size_t cachedLayouts() const;
    void clear();

    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;
    ~TextEngine();

private:
    TextEngine();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The measurer that answers through the engine.
std::shared_ptr<TextMeasurer> pangoTextMeasurer();

}  // namespace kit::render
