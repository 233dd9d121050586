#pragma once
// What a web page shows, read from its HTML by an HTML5 parser (gumbo) and mapped to
// what the web view draws: paragraphs of styled text with their links, pictures, rules
// and line breaks. Every page comes from outside, so what it may cost is bounded
// (WebPageBudget): bytes read and parsed, parser memory and time, text shown, views
// made and pictures loaded. Reading and laying out run on any thread; they touch no view.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace kit {

// What one page may cost. The defaults are sound for the pages the application shows;
// the dictionary "webPageBudget" of Config.plist may change each of them.
struct WebPageBudget {
    // The reply's body: a longer one fails the load ("maxBytesRead").
    uint64_t bytesRead = 16ull << 20;
    // HTML read by the parser: the rest of a longer page is cut ("maxBytesParsed").
    uint64_t bytesParsed = 8ull << 20;
    // The parser's memory: past it the page fails ("maxParseMemory").
    uint64_t parseMemory = 64ull << 20;
    // CPU seconds of the parser: past them the page fails ("maxParseSeconds").
    double parseSeconds = 2.0;
    // Text shown: a page with more shows its beginning and a line saying it is cut
    // ("maxTextBytes").
    uint64_t textBytes = 256ull << 10;
    // Views made for the page's content, the cut line included ("maxViews").
    uint64_t views = 1000;
    // Pictures loaded for one page; later ones show their alternative text ("maxImages").
    uint64_t images = 20;
    // Elements nested deeper count for their text only ("maxDepth").
    uint64_t depth = 256;

    // The defaults changed by a settings dictionary; values that are not positive
    // numbers are ignored.
    static WebPageBudget fromSettings(const Json& settings);
    // The budget of Config.plist's "webPageBudget" (read once in each application context).
    static const WebPageBudget& configured();
};

// A page read from HTML.
struct HtmlPage {
    struct Link {
        std::string href;
        std::string text;
    };
    // A piece of a paragraph's text in one style; bytes of the paragraph's text.
    struct Run {
        size_t begin = 0, end = 0;
        bool bold = false;
        int link = -1;  // index in `links`
    };
    struct Block {
        enum class Kind { Text, Image, Rule, Cut };  // Cut: the line where a page is cut
        Kind kind = Kind::Text;
        // Text: its lines ('\n' between them) and styles. Headings have a level (1-6).
        std::string text;
        std::vector<Run> runs;
        int heading = 0;
        // Image: its address as written, its alternative text and the size the page
        // asks for (0: not given).
        std::string source;
        double width = 0, height = 0;
        // Space above the block: a paragraph's gap (true) or a line break (false).
        bool gap = false;
    };
    std::string title;
    // The readable text: paragraphs separated by an empty line, lines by a line break.
    std::string text;
    std::vector<Link> links;
    std::vector<Block> blocks;
    // More than the budget allows: the page is shown up to here, then the cut line.
    bool cut = false;
    // The parser gave up (its memory or time budget): why, else empty.
    std::string failure;
};

// Reads `html` with the HTML5 parser within `budget`; pictures are made absolute against
// `baseURL`. `cancelled` (when given) stops the work as soon as it is set; the page then
// comes back empty with failure "cancelled".
HtmlPage parseHtml(std::string_view html, std::string_view baseURL = "",
                   const WebPageBudget& budget = WebPageBudget::configured(),
                   const std::atomic<bool>* cancelled = nullptr);
// `href` made absolute against `base` (an http, https or file address).
std::string resolveAddress(const std::string& base, const std::string& href);

// Plain text as a page: its lines kept as they are, within the text budget.
HtmlPage plainTextPage(std::string_view text, const WebPageBudget& budget = WebPageBudget::configured());

// The page laid out for a width: one piece per view, top to bottom, in content points.
struct WebPageLayout {
    struct Piece {
        HtmlPage::Block::Kind kind = HtmlPage::Block::Kind::Text;
        size_t block = 0;  // in HtmlPage::blocks (the cut line: past them)
        Rect frame;
        // Text pieces: the text with its styles, and where the links are.
        AttributedString text;
        struct LinkRange {
            TextRange range;  // UTF-16
            int link = -1;
        };
        std::vector<LinkRange> links;
    };
    double width = 0;
    double height = 0;
    std::vector<Piece> pieces;
};

// Lays `page` out `width` points wide (a margin included), measuring text with the
// installed measurer. A long paragraph is split into pieces of whole lines; pieces past
// the view budget are dropped. `cancelled` stops the work early.
WebPageLayout layoutHtmlPage(const HtmlPage& page, double width, const WebPageBudget& budget,
                             const std::atomic<bool>* cancelled = nullptr);

namespace web_style {
constexpr double kMargin = 12;
Font bodyFont();
Font fontFor(int heading, bool bold);
Color textColor();
Color linkColor();
Color noteColor();
// The line shown where a page is cut.
const char* cutLine();
}  // namespace web_style

}  // namespace kit
