/*
 * Lays out attributed text with Pango, draws it through cairo, and answers measuring, caret,
 * hit-testing and ink questions about it. Arguments become a string key; layoutFor() looks the key
 * up in a most-recently-used cache and calls build() on a miss. Measuring, drawing and hit-testing
 * thus read the same kind of Laid, and draw(), inkRect(), caretRect() and indexAtPoint() also
 * share maxHeightFor() and originFor(), so a caret or a tap lands where the glyphs are drawn. One
 * mutex guards the cache and must be held for as long as a Laid reference from it is in use. A
 * stateless adapter at the end offers the shared engine as a TextMeasurer.
 */
#include "platform/render/TextEngine.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Bundle.h"

namespace kit::render {

namespace {

// Colour of spans that carry none of their own: drawn in the cairo source colour, so
// that one layout serves every colour the text is drawn in.
constexpr Color kNoColor{-1, -1, -1, -1};

// Counts layouts, not bytes. The same string at two widths, or measured without a height limit and
// drawn with one, takes two entries.
constexpr size_t kCacheCapacity = 512;

// "Helvetica-Bold", "PingFangSC-Medium": the family and a weight from the suffix.
void splitStyle(const Font& font, std::string& family, PangoWeight& weight, PangoStyle& style) {
    // The font's flags give the starting weight and style; a suffix in the family name is then
    // laid over them.
    family = font.family;
    weight = font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL;
    style = font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL;
    static const std::pair<const char*, PangoWeight> suffixes[] = {
        {"-Bold", PANGO_WEIGHT_BOLD},         {"-Semibold", PANGO_WEIGHT_SEMIBOLD},
        {"-Medium", PANGO_WEIGHT_MEDIUM},     {"-Regular", PANGO_WEIGHT_NORMAL},
        {"-Light", PANGO_WEIGHT_LIGHT},       {"-Thin", PANGO_WEIGHT_THIN},
        {"-Italic", PANGO_WEIGHT_NORMAL},     {"-BoldItalic", PANGO_WEIGHT_BOLD},
    };
    // For "PingFangSC-Medium" the family becomes "PingFangSC" and the weight goes from 400 to 500.
    // The first match ends the search, so one suffix at most is removed.
    for (auto& [suffix, w] : suffixes) {
        std::string s(suffix);
        // The name must be longer than the suffix, so a family that is nothing but "-Bold" stays
        // as it is instead of becoming empty.
        if (family.size() > s.size() && family.compare(family.size() - s.size(), s.size(), s) == 0) {
            family.resize(family.size() - s.size());
            // The heavier of flag and suffix wins: a bold font named "...-Medium" keeps 700.
            if (w > weight) weight = w;
            if (s.find("Italic") != std::string::npos) style = PANGO_STYLE_ITALIC;
            break;
        }
    }
    if (family.empty()) family = Font::systemFamily();
}

// The caller owns the description and frees it with pango_font_description_free(). A size of zero
// or less becomes 17. The size is absolute, in Pango units (17 gives 17 * 1024 = 17408), so the
// resolution does not scale it.
PangoFontDescription* describe(const Font& font) {
    std::string family;
    PangoWeight weight;
    PangoStyle style;
    splitStyle(font, family, weight, style);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, weight);
    pango_font_description_set_style(d, style);
    double size = font.size > 0 ? font.size : 17;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

// Pango colours have 16 bits per channel. Values outside 0..1 are clamped, and adding 0.5 rounds
// to nearest: 0.5 gives 32768 and 1.0 gives 65535.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// The closing '|' keeps neighbouring numbers apart: 1 then 23 gives "1|23|", while 12 then 3 gives
// "12|3|".
void appendNumber(std::string& key, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g|", v);
    key += buf;
}

void appendColor(std::string& key, const Color& c) {
    appendNumber(key, c.r);
    appendNumber(key, c.g);
    appendNumber(key, c.b);
    appendNumber(key, c.a);
}

void appendFont(std::string& key, const Font& f) {
    key += f.family;
    key += '|';
    appendNumber(key, f.size);
    key += f.bold ? 'B' : '-';
    key += f.italic ? 'I' : '-';
}

bool truncates(LineBreakMode m) {
    return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateMiddle || m == LineBreakMode::TruncateTail;
}

// Copying a Laid copies the bare layout pointer without taking a reference. The cache entry owns
// the single reference, which is given back on eviction, in clear() and in the destructor. Sizes
// here are in points, already divided by PANGO_SCALE.
struct Laid {
    PangoLayout* layout = nullptr;
    Size size;               // kept lines: widest logical width, height
    bool clipLines = false;  // lines beyond the kept ones exist and must not be drawn
    double inkLeft = 0;      // left of the widest line's logical box (alignment in width)
    Rect ink;                // where the kept lines' glyphs lie (layout coordinates)
};

}  // namespace

// `order` holds the entries by recency and `index` finds them by key. The two must change
// together, as each key in `index` points at a node of `order`; a std::list is used because its
// iterators survive moves and the removal of other nodes.
struct TextEngine::Impl {
    mutable std::mutex mutex;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::string configPath;
    std::list<std::pair<std::string, Laid>> order;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, Laid>>::iterator> index;
    // Keyed by appendFont() alone and not bounded by kCacheCapacity; clear() empties it.
    std::map<std::string, double> lineHeights;

    // The steps depend on each other: the font configuration comes first, then the font map that
    // uses it, then the context made from that map. Without a usable fonts.conf, `config` stays
    // null, `configPath` stays empty and Pango falls back on fontconfig's default configuration.
    Impl() {
        std::string path;
        try {
            path = (std::filesystem::path(Bundle::main().resourcePath()) / "fonts.conf").string();
        } catch (...) {
            path.clear();
        }
        // The error_code form reports a file system error as "not a regular file" instead of
        // throwing out of the constructor.
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            config = FcConfigCreate();
            if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) &&
                FcConfigBuildFonts(config)) {
                configPath = path;
                // Made the process's current configuration before the font map exists:
                // Pango's font map otherwise initialises fontconfig's default one on a
                // thread of its own (parsing the whole system configuration a second
                // time) and the first text waits for that thread.
                FcConfigSetCurrent(config);
            } else {
                // A configuration that parsed only in part is dropped as a whole, so the font map
                // below sees either all of fonts.conf or none of it.
                FcConfigDestroy(config);
                config = nullptr;
            }
        }
        // The FreeType kind is asked for by name because that font map is the fontconfig-based
        // one, which can take a configuration of its own.
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (config && PANGO_IS_FC_FONT_MAP(fontMap)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72.0);
        context = pango_font_map_create_context(fontMap);
        cairo_font_options_t* fo = cairo_font_options_create();
        // No hinting, unrounded metrics and, below, unrounded glyph positions keep advances
        // fractional. Widths and line breaks measured here therefore still hold when the text is
        // drawn on a scaled cairo context.
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, fo);
        cairo_font_options_destroy(fo);
        pango_cairo_context_set_resolution(context, 72.0);
        pango_context_set_round_glyph_positions(context, FALSE);
        // The language steers which font is picked for Han characters, whose preferred shapes
        // differ between Chinese and Japanese.
        pango_context_set_language(context, pango_language_from_string("zh-cn"));
    }

    ~Impl() {
        for (auto& e : order) g_object_unref(e.second.layout);
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
        if (config) FcConfigDestroy(config);
    }

    // A positive spacing in the options overrides the text's own: options 0 and text 4 give 4.
    // keyOf() and build() both ask here, so the key describes the spacing the layout really has.
    static double spacingOf(const AttributedString& text, const TextLayoutOptions& o) {
        return o.lineSpacing > 0 ? o.lineSpacing : text.lineSpacing;
    }

    // Whatever build() takes into account has to show in the key; a new option read there must be
    // added here too, or a layout made for other settings would be handed back. The colour passed
    // to draw() is left out on purpose, since the layout does not contain it.
    static std::string keyOf(const AttributedString& text, const std::vector<AttributedString::Span>& spans,
                             const Font& base, const TextLayoutOptions& o, double maxHeight) {
        std::string key;
        key.reserve(text.text().size() + 64 + spans.size() * 48);
        appendFont(key, base);
        appendNumber(key, o.maxWidth);
        appendNumber(key, o.maxLines);
        appendNumber(key, static_cast<int>(o.lineBreakMode));
        appendNumber(key, static_cast<int>(o.alignment));
        appendNumber(key, spacingOf(text, o));
        appendNumber(key, maxHeight);
        for (auto& sp : spans) {
            appendNumber(key, double(sp.begin));
            appendFont(key, sp.font);
            appendColor(key, sp.color);
            if (sp.backgroundColor) appendColor(key, *sp.backgroundColor);
            if (sp.underline) {
                key += 'U';
                appendColor(key, sp.underlineColor);
            }
            key += ';';
        }
        // The text goes last, so its content, whatever characters it holds, cannot run into a
        // field after it.
        key += '\n';
        key += text.text();
        return key;
    }

    // Makes a new layout and hands its one reference to the caller. Fonts, colours and underlines
    // become attributes first, then width, wrapping and ellipsis are set, and only then are the
    // lines counted and measured, since asking for lines makes Pango lay the text out.
    Laid build(const AttributedString& text, const std::vector<AttributedString::Span>& spans, const Font& base,
               const TextLayoutOptions& o, double maxHeight) {
        Laid out;
        PangoLayout* layout = pango_layout_new(context);
        out.layout = layout;
        PangoFontDescription* baseDesc = describe(base);
        pango_layout_set_font_description(layout, baseDesc);
        pango_font_description_free(baseDesc);
        pango_layout_set_text(layout, text.text().data(), static_cast<int>(text.text().size()));

        PangoAttrList* attrs = pango_attr_list_new();
        // Pango counts attribute ranges in UTF-8 bytes with the end excluded; the span's begin and
        // end are passed on as they are. The list takes ownership of the attribute.
        auto insert = [&](PangoAttribute* a, const AttributedString::Span& sp) {
            a->start_index = static_cast<guint>(sp.begin);
            a->end_index = static_cast<guint>(sp.end);
            pango_attr_list_insert(attrs, a);
        };
        for (auto& sp : spans) {
            // Spans in the base font need no attribute, as the layout's own description covers
            // them.
            if (!(sp.font == base)) {
                PangoFontDescription* d = describe(sp.font);
                insert(pango_attr_font_desc_new(d), sp);
                pango_font_description_free(d);
            }
            // A span without a colour gets no foreground attribute, which leaves it to the cairo
            // source colour that draw() sets.
            if (!(sp.color == kNoColor)) {
                insert(pango_attr_foreground_new(channel(sp.color.r), channel(sp.color.g), channel(sp.color.b)), sp);
                // pango_attr_foreground_new() takes no alpha, so a translucent colour needs a
                // second attribute over the same range.
                if (sp.color.a < 1) insert(pango_attr_foreground_alpha_new(channel(sp.color.a)), sp);
            }
            if (sp.backgroundColor && sp.backgroundColor->a > 0) {
                const Color& c = *sp.backgroundColor;
                insert(pango_attr_background_new(channel(c.r), channel(c.g), channel(c.b)), sp);
                if (c.a < 1) insert(pango_attr_background_alpha_new(channel(c.a)), sp);
            }
            if (sp.underline) {
                insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), sp);
                // Without a colour attribute the underline follows the colour of its text.
                if (!(sp.underlineColor == kNoColor))
                    insert(pango_attr_underline_color_new(channel(sp.underlineColor.r), channel(sp.underlineColor.g),
                                                          channel(sp.underlineColor.b)),
                           sp);
            }
        }
        pango_layout_set_attributes(layout, attrs);
        // The layout holds its own reference to the list, so this one is given back.
        pango_attr_list_unref(attrs);

        double spacing = spacingOf(text, o);
        if (spacing > 0) pango_layout_set_spacing(layout, static_cast<int>(spacing * PANGO_SCALE));
        // With a width set below, Pango aligns lines within that width. Without one it can align
        // them only against each other, and originFor() then places the whole block in the
        // rectangle.
        switch (o.alignment) {
        case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
        default: break;
        }

        bool oneLine = o.maxLines == 1;
        bool clipMode = o.lineBreakMode == LineBreakMode::Clip;
        // A single clipped line gets no width: with one it would wrap and lose the part of a word
        // that should show cut off at the edge. draw() clips it to the rectangle instead.
        if (o.maxWidth > 0 && !(oneLine && clipMode)) {
            // Rounded down so that lines never exceed the width asked for: 100.3 gives 102707
            // units, not 102708.
            pango_layout_set_width(layout, static_cast<int>(std::floor(o.maxWidth * PANGO_SCALE)));
            // PANGO_WRAP_WORD_CHAR breaks between words and goes inside a word only when it does
            // not fit on a line by itself.
            pango_layout_set_wrap(layout, o.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR
                                                                                     : PANGO_WRAP_WORD_CHAR);
            if (truncates(o.lineBreakMode)) {
                PangoEllipsizeMode mode = o.lineBreakMode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                          : o.lineBreakMode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                             : PANGO_ELLIPSIZE_END;
                if (o.maxLines > 0) {
                    pango_layout_set_ellipsize(layout, mode);
                    // A negative height is a number of lines per paragraph: maxLines 2 becomes -2.
                    // Text of several paragraphs can thus still have more lines than maxLines,
                    // which the count below deals with.
                    pango_layout_set_height(layout, -o.maxLines);
                } else if (maxHeight > 0) {
                    pango_layout_set_ellipsize(layout, mode);
                    // A positive height is a limit in Pango units; lines that do not fit are
                    // replaced by the ellipsis. measure() passes 0 and so gets the full,
                    // unshortened height.
                    pango_layout_set_height(layout, static_cast<int>(maxHeight * PANGO_SCALE));
                }
            }
        }

        // The kept lines.
        int lineCount = pango_layout_get_line_count(layout);
        // With 5 lines and maxLines 3, `keep` is 3 and clipLines is true. The layout itself still
        // holds all 5, so the drawing code must cut the rest off.
        int keep = o.maxLines > 0 ? std::min(lineCount, o.maxLines) : lineCount;
        out.clipLines = keep < lineCount;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int index = 0;
        double width = 0, bottom = 0, left = 1e9;
        do {
            if (index >= keep) break;
            PangoRectangle ink, logical;
            pango_layout_iter_get_line_extents(it, &ink, &logical);
            width = std::max(width, double(logical.width) / PANGO_SCALE);
            // The smallest left edge among the kept lines, which need not be that of the widest
            // one.
            left = std::min(left, double(logical.x) / PANGO_SCALE);
            // Line positions count from the top of the layout, so the last kept line's bottom is
            // the total height, spacing between lines included.
            bottom = double(logical.y + logical.height) / PANGO_SCALE;
            // A blank line has no ink; skipping it keeps its empty rectangle from stretching the
            // union.
            if (ink.width > 0 && ink.height > 0) {
                Rect lineInk{double(ink.x) / PANGO_SCALE, double(ink.y) / PANGO_SCALE, double(ink.width) / PANGO_SCALE,
                             double(ink.height) / PANGO_SCALE};
                out.ink = out.ink.isEmpty() ? lineInk : out.ink.unionWith(lineInk);
            }
            ++index;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        out.size = {width, bottom};
        out.inkLeft = left < 1e9 ? left : 0;
        return out;
    }

    // The layout for these arguments, built or from the cache (the caller holds mutex).
    const Laid& layoutFor(const AttributedString& text, const Font& base, const TextLayoutOptions& o,
                          double maxHeight) {
        // kNoColor is passed as the default colour so that uncoloured spans can be told apart from
        // coloured ones, and the same layout serves any base colour.
        auto spans = text.spans(base, kNoColor);
        std::string key = keyOf(text, spans, base, o, maxHeight);
        auto found = index.find(key);
        if (found != index.end()) {
            // splice() moves the node to the front without copying it, so the iterator stored in
            // `index` stays valid.
            order.splice(order.begin(), order, found->second);
            return found->second->second;
        }
        Laid laid = build(text, spans, base, o, maxHeight);
        order.emplace_front(key, laid);
        index[key] = order.begin();
        // The 513th entry pushes out the one unused for longest. The new entry is at the front and
        // cannot be the one removed. `last` refers into the node, so its key must be erased from
        // `index` before pop_back() destroys it.
        while (order.size() > kCacheCapacity) {
            auto& last = order.back();
            g_object_unref(last.second.layout);
            index.erase(last.first);
            order.pop_back();
        }
        // The reference lives in the cache: a later layoutFor() may evict it and clear() destroys
        // it, hence callers keep the mutex until they are done with it.
        return order.front().second;
    }
};

TextEngine& TextEngine::shared() {
    // Kept for the whole process, for speed: the fonts are found and loaded once (a
    // fresh font map per application context would cost each test case that), and it is
    // never destroyed, so that no exit handler of Pango or Fontconfig runs before it.
    // It holds no thread and is used from the main thread only.
    static TextEngine* engine = new TextEngine();
    return *engine;
}

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
TextEngine::~TextEngine() = default;

// Empty text measures 0 by 0, not one line high; lineHeight() gives the height of a line without
// text.
Size TextEngine::measure(const AttributedString& text, const Font& baseFont, const TextLayoutOptions& options) {
    if (text.empty()) return {0, 0};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->layoutFor(text, baseFont, options, 0).size;
}

// Lays out a short sample once per font and remembers its logical height, which comes from the
// font's metrics and not from the ink of the letters.
double TextEngine::lineHeight(const Font& font) {
    std::string key;
    appendFont(key, font);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->lineHeights.find(key);
    if (it != impl_->lineHeights.end()) return it->second;
    PangoLayout* layout = pango_layout_new(impl_->context);
    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, "Ag", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    double h = double(logical.height) / PANGO_SCALE;
    impl_->lineHeights[key] = h;
    return h;
}

namespace {

// The height truncated text may fill (0: no limit), as draw() lays the text out.
double maxHeightFor(const Rect& rect, const TextLayoutOptions& options) {
    // A height limit applies only to truncated, wrapped text without a line limit. In other cases
    // 0 is returned, so that draw() finds the very entry measure() made instead of building a
    // second one per rectangle height.
    if (options.maxLines == 0 && truncates(options.lineBreakMode) && options.maxWidth > 0 && rect.height() > 0)
        return rect.height();
    return 0;
}

// Where draw() puts the layout's origin.
Point originFor(const Laid& laid, const Rect& rect, const TextLayoutOptions& options) {
    double x = rect.x(), y = rect.y();
    // In a rectangle at x 10 and 100 wide, text 40 wide leaves 60 free: centred it starts at 40,
    // right-aligned at 70. If the text is wider, `free` is negative and centred text sticks out on
    // both sides.
    if (options.maxWidth <= 0 && rect.width() > 0) {
        // Unwrapped text: aligned within the rect as a whole.
        double free = rect.width() - laid.size.width;
        if (options.alignment == TextAlignment::Center) x += free / 2;
        else if (options.alignment == TextAlignment::Right) x += free;
        // Shifts the layout so that its leftmost kept line, not its origin, starts at x.
        x -= laid.inkLeft;
    }
    return {x, y};
}

}  // namespace

void TextEngine::draw(cairo_t* cr, const AttributedString& text, const Font& baseFont, const Color& baseColor,
                      const Rect& rect, const TextLayoutOptions& options) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Laid& laid = impl_->layoutFor(text, baseFont, options, maxHeightFor(rect, options));
    // The source colour and the clip are changed below; save and restore keep both from leaking
    // into the caller's later drawing.
    cairo_save(cr);
    cairo_set_source_rgba(cr, baseColor.r, baseColor.g, baseColor.b, baseColor.a);
    Point origin = originFor(laid, rect, options);
    double x = origin.x, y = origin.y;
    bool oneLineClip = options.maxLines == 1 && options.lineBreakMode == LineBreakMode::Clip && rect.width() > 0;
    if (laid.clipLines || oneLineClip) {
        // When only surplus lines are to be hidden, the clip matters in height alone. It is made
        // 1e6 wide around the rectangle so that glyphs reaching past the sides are not cut.
        double w = oneLineClip ? rect.width() : 1e6;
        double left = oneLineClip ? rect.x() : rect.x() - 5e5;
        cairo_rectangle(cr, left, y, w, laid.size.height);
        cairo_clip(cr);
    }
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, laid.layout);
    cairo_restore(cr);
}

Rect TextEngine::inkRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                         const TextLayoutOptions& options) {
    if (text.empty()) return {};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Laid& laid = impl_->layoutFor(text, baseFont, options, maxHeightFor(rect, options));
    // Text of spaces alone has no ink. The empty result is returned before the offset, so it
    // carries no position.
    if (laid.ink.isEmpty()) return {};
    Point origin = originFor(laid, rect, options);
    Rect ink = laid.ink.offsetBy(origin.x, origin.y);
    // draw() clips a single clipped line to the rectangle's width.
    if (options.maxLines == 1 && options.lineBreakMode == LineBreakMode::Clip && rect.width() > 0)
        ink = ink.intersection({rect.x(), ink.y(), rect.width(), ink.height()});
    return ink;
}

Rect TextEngine::caretRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                           const TextLayoutOptions& options, size_t index) {
    if (text.empty()) {
        // lineHeight() locks the mutex itself and std::mutex is not recursive, so this branch has
        // to finish before the lock below is taken.
        double h = lineHeight(baseFont);
        double x = rect.x();
        double avail = options.maxWidth > 0 ? options.maxWidth : rect.width();
        bool oneLineClip = options.maxLines == 1 && options.lineBreakMode == LineBreakMode::Clip;
        // With no glyphs to ask, the caret goes where the first one would appear: in 100 points
        // from x 10, centred gives 60 and right-aligned 110. A single clipped line with a maxWidth
        // stays at the left, since build() sets no width for it and originFor() does not shift it.
        if (avail > 0 && !(options.maxWidth > 0 && oneLineClip)) {
            if (options.alignment == TextAlignment::Center) x += avail / 2;
            else if (options.alignment == TextAlignment::Right) x += avail;
        }
        return {x, rect.y(), 0, h};
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Laid& laid = impl_->layoutFor(text, baseFont, options, maxHeightFor(rect, options));
    Point origin = originFor(laid, rect, options);
    PangoRectangle pos;
    // Pango wants a byte index while `index` counts UTF-16 units: after a single "é", index 1 is
    // byte 2. The rectangle returned is zero wide, at the character's leading edge.
    pango_layout_index_to_pos(laid.layout, static_cast<int>(text::utf8Offset(text.text(), index)), &pos);
    return {origin.x + double(pos.x) / PANGO_SCALE, origin.y + double(pos.y) / PANGO_SCALE, 0,
            double(pos.height) / PANGO_SCALE};
}

size_t TextEngine::indexAtPoint(const AttributedString& text, const Font& baseFont, const Rect& rect,
                                const TextLayoutOptions& options, Point point) {
    if (text.empty()) return 0;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Laid& laid = impl_->layoutFor(text, baseFont, options, maxHeightFor(rect, options));
    Point origin = originFor(laid, rect, options);
    int byte = 0, trailing = 0;
    // The point is first made relative to the layout's origin. Pango picks the nearest position
    // for a point outside the text, so a tap beside or below it still gives an index.
    pango_layout_xy_to_index(laid.layout, static_cast<int>((point.x - origin.x) * PANGO_SCALE),
                             static_cast<int>((point.y - origin.y) * PANGO_SCALE), &byte, &trailing);
    const std::string& s = text.text();
    // The byte position is clamped to the text before the prefix is cut and counted in UTF-16
    // units, the same units caretRect() takes.
    size_t pos = std::min(static_cast<size_t>(std::max(byte, 0)), s.size());
    size_t index = text::utf16Length(std::string_view(s).substr(0, pos));
    // `trailing` is not 0 when the point lies past the middle of the character.
    if (trailing > 0) index = text::nextCharacter(s, index);
    // Snaps back to a boundary, so the caret never lands inside a character made of several units.
    return text::characterBoundaryAtOrBefore(s, index);
}

std::vector<size_t> TextEngine::lineStarts(const AttributedString& text, const Font& baseFont,
                                           const TextLayoutOptions& options) {
    std::vector<size_t> starts;
    if (text.empty()) return starts;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Height limit 0, as in measure(), so both use the same cached layout.
    const Laid& laid = impl_->layoutFor(text, baseFont, options, 0);
    // The list belongs to the layout and is not freed here. The starts are byte offsets into the
    // UTF-8 text, and lines beyond maxLines are included if the layout has them.
    for (GSList* l = pango_layout_get_lines_readonly(laid.layout); l; l = l->next)
        starts.push_back(size_t(static_cast<PangoLayoutLine*>(l->data)->start_index));
    return starts;
}

// Loads the font as the layouts would and reports the family really found, which after
// fontconfig's substitution may differ from the one asked for; empty when no font loads.
std::string TextEngine::resolvedFamily(const Font& font) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PangoFontDescription* d = describe(font);
    PangoFont* f = pango_font_map_load_font(impl_->fontMap, impl_->context, d);
    pango_font_description_free(d);
    if (!f) return {};
    PangoFontDescription* got = pango_font_describe(f);
    std::string family = pango_font_description_get_family(got) ? pango_font_description_get_family(got) : "";
    pango_font_description_free(got);
    g_object_unref(f);
    return family;
}

// Counts the characters for which no font had a glyph, fallback fonts included. The layout is made
// for this one question and bypasses the cache.
int TextEngine::missingGlyphs(const std::string& text, const Font& font) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PangoLayout* layout = pango_layout_new(impl_->context);
    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int missing = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return missing;
}

std::string TextEngine::configFile() const { return impl_->configPath; }

size_t TextEngine::cachedLayouts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->order.size();
}

// Lets go of layouts and line heights but keeps the font map and context, so the fonts need not be
// loaded again. The lock keeps a layout from being freed while draw() is using it.
void TextEngine::clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& e : impl_->order) g_object_unref(e.second.layout);
    impl_->order.clear();
    impl_->index.clear();
    impl_->lineHeights.clear();
}

namespace {
// Holds no state: separate instances all reach the one shared engine and its cache.
class PangoMeasurer : public TextMeasurer {
public:
    Size measure(const AttributedString& text, const Font& baseFont, const TextLayoutOptions& options) override {
        return TextEngine::shared().measure(text, baseFont, options);
    }
    double lineHeight(const Font& font) override { return TextEngine::shared().lineHeight(font); }
    Rect caretRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                   const TextLayoutOptions& options, size_t index) override {
        return TextEngine::shared().caretRect(text, baseFont, rect, options, index);
    }
    std::vector<size_t> lineStarts(const AttributedString& text, const Font& baseFont,
                                   const TextLayoutOptions& options) override {
        return TextEngine::shared().lineStarts(text, baseFont, options);
    }
    size_t indexAtPoint(const AttributedString& text, const Font& baseFont, const Rect& rect,
                        const TextLayoutOptions& options, Point point) override {
        return TextEngine::shared().indexAtPoint(text, baseFont, rect, options, point);
    }
    Rect inkRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                 const TextLayoutOptions& options) override {
        return TextEngine::shared().inkRect(text, baseFont, rect, options);
    }
};
}  // namespace

// Makes a new adapter per call; the engine itself, with its font loading, is created by the first
// question asked of it.
std::shared_ptr<TextMeasurer> pangoTextMeasurer() { return std::make_shared<PangoMeasurer>(); }

}  // namespace kit::render
