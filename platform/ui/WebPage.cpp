/*
 * Turns HTML bytes into a flat list of blocks, and that list into positioned pieces ready to
 * become views. parseHtml cuts the input to its budget, runs the gumbo parser on memory it can
 * drop at once, and lets a Mapper walk the tree into text, image and rule blocks before the tree
 * is freed. layoutHtmlPage then stacks those blocks from top to bottom at a given width and splits
 * long text into smaller pieces. One WebPageBudget bounds both stages: a parse that runs out of
 * memory or time gives a failure, while text or blocks past their limits give a shortened page
 * marked as cut. The cancel flag is polled throughout, and a cancelled stage discards its partial
 * result.
 */
#include "platform/ui/WebPage.h"

#include <gumbo.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Url.h"

namespace kit {

// ---- the budget -------------------------------------------------------------------------

WebPageBudget WebPageBudget::fromSettings(const Json& settings) {
    // The defaults of the struct stand for whatever the settings leave out, so a missing, mistyped
    // or out-of-range entry costs that one field only.
    WebPageBudget b;
    if (!settings.is_object()) return b;
    // Goes through double, which holds whole numbers below 1e15 exactly, so the cast cannot
    // overflow or round up. A fraction is dropped (2.9 gives 2), and zero or a negative number
    // leaves the default.
    auto count = [&](const char* key, uint64_t& field) {
        auto it = settings.find(key);
        if (it != settings.end() && it->is_number() && it->get<double>() >= 1 && it->get<double>() < 1e15)
            field = uint64_t(it->get<double>());
    };
    count("maxBytesRead", b.bytesRead);
    count("maxBytesParsed", b.bytesParsed);
    count("maxParseMemory", b.parseMemory);
    count("maxTextBytes", b.textBytes);
    count("maxViews", b.views);
    count("maxImages", b.images);
    count("maxDepth", b.depth);
    // Unlike the counts, a time may be less than one, such as 0.5, so the test is for above zero.
    if (auto it = settings.find("maxParseSeconds"); it != settings.end() && it->is_number() &&
                                                     it->get<double>() > 0 && it->get<double>() < 1e6)
        b.parseSeconds = it->get<double>();
    return b;
}

const WebPageBudget& WebPageBudget::configured() {
    // Read once in each application context, from the Config.plist of its resources.
    struct Configured {
        const WebPageBudget budget = [] {
            // No Config.plist, or one that is not a dictionary, ends as a null Json, for which
            // fromSettings returns the defaults.
            auto config = Bundle::main().plistResource("Config");
            return fromSettings(config && config->is_object() ? config->value("webPageBudget", Json()) : Json());
        }();
    };
    return AppContext::current().get<Configured>().budget;
}

// ---- styles -----------------------------------------------------------------------------

namespace web_style {
Font bodyFont() { return Font::system(16); }
// Heading 0 is body text, 1 to 6 are the HTML levels. Levels 4 to 6 have the body's size and stand
// out by their bold face alone; the clamp keeps an odd level inside the table.
Font fontFor(int heading, bool bold) {
    static const double sizes[] = {16, 22, 19, 17, 16, 16, 16};
    Font f = Font::system(sizes[std::clamp(heading, 0, 6)]);
    f.bold = bold || heading > 0;
    return f;
}
Color textColor() { return Color::rgb(34, 34, 34); }
Color linkColor() { return Color::tint(); }
Color noteColor() { return Color::gray(); }
// Says that the page is too long and the rest of it is not shown; layoutHtmlPage puts it under the
// last piece of a shortened page.
const char* cutLine() { return "页面过长,后面的内容没有显示"; }
}  // namespace web_style

namespace {

// ---- the parser's memory ------------------------------------------------------------------

// Every allocation of one parse, in a list, so that a parse stopped half way (cancelled,
// or past its memory or time) leaves nothing behind. The parser has no way to be stopped
// and checks no allocation, so the allocator leaves it with longjmp: the parser is C code
// holding nothing but this memory, and no C++ object lives in the frames skipped.
enum Stop { kRunning = 0, kCancelled, kTooLarge, kTooSlow };

// Header in front of each block handed to the parser. Its alignment makes the memory right after
// it as well aligned as malloc's own, and the links both ways let arenaFree unlink a block without
// a search.
struct alignas(std::max_align_t) Allocation {
    Allocation* prev;
    Allocation* next;
};

// Counts the time this thread spent running, not the time it waited. Values from different threads
// cannot be compared, so the deadline must be computed on the thread that parses.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The state of one parse, reached from the C callbacks through userdata. The escape point holds
// only while parseInArena is running, so nothing may allocate from the arena after that has
// returned; freeing is still allowed.
struct Arena {
    std::jmp_buf escape;
    const std::atomic<bool>* cancelled = nullptr;
    uint64_t limit = 0;
    double cpuDeadline = 0;
    uint64_t bytes = 0;
    unsigned calls = 0;
    Allocation* head = nullptr;

    // Serves both a stopped parse and a finished one, in place of gumbo's own destroy call. Every
    // pointer into the tree, attribute values included, is dead afterwards.
    void freeAll() {
        while (head) {
            Allocation* next = head->next;
            std::free(head);
            head = next;
        }
        bytes = 0;
    }
};

// The checks for cancellation, memory and time come before malloc, so a jump out of here leaves no
// block outside the list.
void* arenaAllocate(void* userdata, size_t size) {
    auto* arena = static_cast<Arena*>(userdata);
    if (arena->cancelled && arena->cancelled->load(std::memory_order_relaxed)) std::longjmp(arena->escape, kCancelled);
    if (arena->bytes + size > arena->limit) std::longjmp(arena->escape, kTooLarge);
    // Reading the clock costs far more than the rest of this function, so it happens on every 64th
    // call only: the 64th, the 128th and so on.
    if ((++arena->calls & 63) == 0 && threadCpuSeconds() > arena->cpuDeadline) std::longjmp(arena->escape, kTooSlow);
    auto* a = static_cast<Allocation*>(std::malloc(sizeof(Allocation) + size));
    // The parser would use a null result unchecked, so a failed malloc ends the parse as too
    // large.
    if (!a) std::longjmp(arena->escape, kTooLarge);
    a->prev = nullptr;
    a->next = arena->head;
    if (arena->head) arena->head->prev = a;
    arena->head = a;
    // Counts what malloc really set aside, header and rounding included, so many tiny blocks weigh
    // their true cost.
    arena->bytes += malloc_usable_size(a);
    return a + 1;
}

// Like free, accepts null. Stepping back one header finds the links; a block without a predecessor
// is the head of the list.
void arenaFree(void* userdata, void* ptr) {
    if (!ptr) return;
    auto* arena = static_cast<Arena*>(userdata);
    auto* a = static_cast<Allocation*>(ptr) - 1;
    if (a->prev) a->prev->next = a->next;
    else arena->head = a->next;
    if (a->next) a->next->prev = a->prev;
    // Must be read before the free, and with the same measure arenaAllocate added, or the count
    // would drift over a long parse.
    arena->bytes -= malloc_usable_size(a);
    std::free(a);
}

// Runs the parser; the output lives in `arena` (null when it stopped).
Stop parseInArena(Arena& arena, const char* data, size_t size, GumboOutput** output) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arenaAllocate;
    options.deallocator = arenaFree;
    options.userdata = &arena;
    options.max_errors = 0;  // the errors are of no use here and may be legion
    *output = nullptr;
    // Returns 0 when called directly and the Stop value when arenaAllocate jumps back, which is
    // why the reasons for stopping are all non-zero.
    int stopped = setjmp(arena.escape);
    if (stopped != kRunning) {
        // The half-built tree cannot be used or handed to gumbo for destruction; the list of
        // allocations is enough to release it.
        arena.freeAll();
        return Stop(stopped);
    }
    *output = gumbo_parse_with_options(&options, data, size);
    return kRunning;
}

// ---- text helpers -------------------------------------------------------------------------

bool isSpaceByte(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

// The longest beginning of `s` of at most `bytes` bytes that ends on a character boundary.
size_t utf8Prefix(std::string_view s, size_t bytes) {
    // This also keeps s[bytes] below in range. That is the first byte left out: while it continues
    // a character (10xxxxxx), the cut moves back. For "a中", 4 bytes long, a limit of 2 or 3 gives
    // 1.
    if (bytes >= s.size()) return s.size();
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
    return bytes;
}

// Valid UTF-8 (invalid bytes become U+FFFD), for text that did not pass the parser.
std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        size_t at = pos;
        char32_t c = text::decode(s, pos);
        // A U+FFFD already in the input decodes to the same value as an error, so its three bytes
        // are compared to tell them apart.
        if (c == 0xFFFD && !(pos - at == 3 && s.compare(at, 3, "\xEF\xBF\xBD") == 0)) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0) {
            // A zero byte is replaced too, so the result holds none.
            out += "\xEF\xBF\xBD";
        } else {
            // Copies the source bytes of a good character instead of encoding it again.
            out.append(s.substr(at, pos - at));
        }
    }
    return out;
}

// ---- from the parser's tree to blocks --------------------------------------------------------

const char* attribute(const GumboElement& e, const char* name) {
    // The value belongs to the parser's tree, so it must be copied before the arena is freed. Null
    // means the attribute is missing, which differs from an empty one.
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

// Reads the leading number and ignores what follows: "120px" gives 120. Zero means not known, and
// stands for missing, non-numeric, negative, infinite or huge values alike.
double dimension(const GumboElement& e, const char* name) {
    const char* v = attribute(e, name);
    if (!v) return 0;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v || !std::isfinite(d) || d <= 0 || d > 10000) return 0;
    return d;
}

// Ordered by strength, because requestBreak compares the values.
enum class Break { None, Line, Gap };

// Flattens nested elements into blocks. Starts and ends of elements only change counters and note
// a wanted break; the break is carried out when visible text arrives, so empty or deeply nested
// containers leave no empty blocks. Use one for a single page: walk, then finish.
class Mapper {
public:
    // The budget and the base address are not copied, so both must outlive the mapper.
    Mapper(HtmlPage& page, const WebPageBudget& budget, std::string_view base, const std::atomic<bool>* cancelled)
        : page_(page), budget_(budget), base_(base), cancelled_(cancelled) {}

    // Walks the tree without recursion (pages nest deeper than a stack allows).
    void walk(const GumboNode* root) {
        struct Frame {
            const GumboNode* node;
            unsigned next;  // the next child to visit
            bool handled;   // the element's start was handled (its end must be too)
        };
        // Holds the path from the root to the current node, so its size before a push is the depth
        // of the new child, with the root at 0.
        std::vector<Frame> stack;
        stack.push_back({root, 0, enter(root, 0)});
        unsigned steps = 0;
        while (!stack.empty() && !full_) {
            // Returns without a sign of having stopped early; parseHtml looks at the flag again
            // and throws the page away.
            if ((++steps & 1023) == 0 && cancelled_ && cancelled_->load(std::memory_order_relaxed)) return;
            // This reference dies at the push below, so the child index is advanced first and the
            // loop starts over right after pushing.
            Frame& f = stack.back();
            const GumboVector* children = childrenOf(f.node);
            if (children && f.next < children->length) {
                auto* child = static_cast<const GumboNode*>(children->data[f.next++]);
                size_t depth = stack.size();
                stack.push_back({child, 0, enter(child, depth)});
                continue;
            }
            // Only elements whose start changed something are left, which keeps the bold,
            // preformatted and list state balanced.
            if (f.handled) leave(f.node);
            stack.pop_back();
        }
    }

    void finish() {
        // Comes before full_ is read, since adding the last block can itself exceed the view
        // budget.
        closeBlock();
        page_.cut = full_;
        // The readable text: paragraphs apart by an empty line.
        std::string& out = page_.text;
        for (const auto& b : page_.blocks) {
            if (b.kind != HtmlPage::Block::Kind::Text || b.text.empty()) continue;
            if (!out.empty()) out += b.gap ? "\n\n" : "\n";
            out += b.text;
        }
    }

private:
    // Children to walk: none for elements whose content is not shown.
    static const GumboVector* childrenOf(const GumboNode* node) {
        if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return nullptr;
        const GumboElement& e = node->v.element;
        // Foreign content such as SVG or MathML is skipped with everything inside it.
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return nullptr;
        switch (e.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TEXTAREA:
        // The title has been read by enter already; walking into it would show it again in the
        // body.
        case GUMBO_TAG_TITLE:
            return nullptr;
        default:
            return &e.children;
        }
    }

    // Handles a node's start; true when its end must be handled too.
    bool enter(const GumboNode* node, size_t depth) {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            addText(node->v.text.text);
            return false;
        case GUMBO_NODE_ELEMENT:
            break;
        default:
            return false;
        }
        const GumboElement& e = node->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
        // The first title that is not blank wins. This stands before the depth test, so a deeply
        // nested title still counts.
        if (e.tag == GUMBO_TAG_TITLE && page_.title.empty()) readTitle(e);
        if (depth > budget_.depth) return false;  // its text only
        if (int level = headingLevel(e.tag)) {
            requestBreak(Break::Gap);
            // The level is copied into a block when that block starts, so the gap requested before
            // it is what keeps earlier text out of the heading.
            heading_ = level;
            return true;
        }
        switch (e.tag) {
        case GUMBO_TAG_BR:
            lineBreak();
            return false;
        case GUMBO_TAG_HR:
            rule();
            return false;
        case GUMBO_TAG_IMG:
            image(e);
            return false;
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_TH:
            // A header cell is both bold and a cell, so its end has to undo the bold.
            ++bold_;
            if (e.tag == GUMBO_TAG_TH) cell();
            return true;
        case GUMBO_TAG_TD:
            cell();
            return false;
        case GUMBO_TAG_A:
            // Runs refer to a link by its index in page_.links. An anchor without href is plain
            // text, and one inside another link is ignored, so a single link is open at a time.
            if (const char* href = attribute(e, "href"); href && link_ < 0) {
                link_ = int(page_.links.size());
                page_.links.push_back({href, ""});
                return true;
            }
            return false;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
            // Tested before the push: the outermost list stands apart like a paragraph, a nested
            // one just starts a new line.
            requestBreak(lists_.empty() ? Break::Gap : Break::Line);
            lists_.push_back(e.tag == GUMBO_TAG_OL ? 1 : 0);
            return true;
        case GUMBO_TAG_LI:
            requestBreak(Break::Line);
            if (!lists_.empty()) {
                int& n = lists_.back();
                // The marker waits for the item's first text. In "<ol><li><p>a" the item asks for
                // a line and the paragraph for a gap, then "1. " and "a" land together in the new
                // block.
                pendingMarker_ = n > 0 ? std::to_string(n++) + ". " : lists_.size() > 1 ? "◦ " : "• ";
            }
            // No end to handle: the next item or the end of the list asks for the break.
            return false;
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP:
            requestBreak(Break::Gap);
            ++pre_;
            return true;
        case GUMBO_TAG_TR:
            requestBreak(Break::Line);
            firstCell_ = true;
            return false;
        default:
            break;
        }
        if (Break b = breakOf(e.tag); b != Break::None) {
            requestBreak(b);
            // The end asks for the same break again, so text right after "</p>" is kept apart as
            // well.
            return true;
        }
        return false;
    }

    void leave(const GumboNode* node) {
        const GumboElement& e = node->v.element;
        if (headingLevel(e.tag)) {
            requestBreak(Break::Gap);
            heading_ = 0;
            return;
        }
        switch (e.tag) {
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_TH:
            --bold_;
            return;
        case GUMBO_TAG_A:
            // link_ is valid here, because enter returns true only for the anchor that set it.
            page_.links[size_t(link_)].text = collapsed(linkText_);
            linkText_.clear();
            link_ = -1;
            return;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
            // Popped before the test, so the outermost list gets a gap after it just as it got one
            // before it.
            lists_.pop_back();
            requestBreak(lists_.empty() ? Break::Gap : Break::Line);
            return;
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP:
            --pre_;
            requestBreak(Break::Gap);
            return;
        default:
            requestBreak(breakOf(e.tag));
        }
    }

    // 1 to 6 for a heading, else 0.
    static int headingLevel(GumboTag tag) {
        // Relies on gumbo numbering H1 to H6 in a row.
        return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6 ? int(tag - GUMBO_TAG_H1) + 1 : 0;
    }

    // Gap leaves space as between paragraphs, Line only ends the current line, and None lets
    // inline elements flow on. Lists, items, rows, headings and preformatted text are handled in
    // enter and leave.
    static Break breakOf(GumboTag tag) {
        switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_FORM:
            return Break::Gap;
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_HTML:
            return Break::Line;
        default:
            return Break::None;
        }
    }

    void readTitle(const GumboElement& e) {
        std::string t;
        for (unsigned i = 0; i < e.children.length; ++i) {
            auto* c = static_cast<const GumboNode*>(e.children.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE) t += c->v.text.text;
        }
        // Cut before collapsing, so a huge title costs little and no character is split.
        page_.title = collapsed(t.substr(0, utf8Prefix(t, 1024)));
    }

    // A space is written only once a further character follows, which drops white space at both
    // ends: " a \n b " gives "a b".
    static std::string collapsed(std::string_view s) {
        std::string out;
        bool space = false;
        for (char c : s) {
            if (isSpaceByte(c)) {
                space = true;
                continue;
            }
            if (space && !out.empty()) out += ' ';
            space = false;
            out += c;
        }
        return out;
    }

    // The strongest break wins and they do not add up: "</p></div><p>" asks for Gap, Line and Gap
    // and yields one Gap.
    void requestBreak(Break b) {
        if (b > pending_) pending_ = b;
    }

    // A table cell: apart from the one before it on its row.
    void cell() {
        // The space is only noted here and appears if the cell has text, so "<td>a<td>b" reads "a
        // b".
        if (!firstCell_) space_ = true;
        firstCell_ = false;
    }

    // Starts the text that follows the pending break.
    void applyBreak() {
        Break b = pending_;
        pending_ = Break::None;
        if (b == Break::None) {
            // After an image, or at the very start, no block is open, so text begins one even
            // though no break was asked for.
            if (!open_) startBlock(false);
            return;
        }
        space_ = false;
        // A line break inside an open block becomes a newline in the same block, so a run of short
        // divs shares one view. A gap, or having no text yet to continue, starts a new block.
        if (!open_ || b == Break::Gap || current_.text.empty()) {
            closeBlock();
            startBlock(b == Break::Gap);
            return;
        }
        trimTrailingSpace();
        // A newline already written by a BR serves for this break too, so "a<br><div>b" gives
        // "a\nb".
        if (!current_.text.empty() && current_.text.back() != '\n') append("\n");
    }

    void startBlock(bool gap) {
        closeBlock();
        // The readable text parts paragraphs with an empty line, lines with a break.
        if (anyText_) textBytes_ += gap ? 2 : 1;
        current_ = {};
        current_.heading = heading_;
        // The first block always carries a gap; layoutHtmlPage ignores it at the top of the page.
        current_.gap = gap || !anyBlock_;
        open_ = true;
    }

    void closeBlock() {
        if (!open_) return;
        open_ = false;
        trimTrailingSpace();
        while (!current_.text.empty() && current_.text.back() == '\n') current_.text.pop_back();
        // Trimming may have shortened the text under the runs, so they are clipped to it and those
        // left empty are dropped.
        for (auto& r : current_.runs) r.end = std::min(r.end, current_.text.size());
        std::erase_if(current_.runs, [](const HtmlPage::Run& r) { return r.begin >= r.end; });
        // A block without text vanishes here and uses up none of the view budget.
        if (current_.text.empty()) return;
        anyText_ = true;
        addBlock(std::move(current_));
    }

    // Blocks of every kind pass through here, so this is where the view budget ends the walk. With
    // 3 views, two blocks fit and the third sets full_.
    void addBlock(HtmlPage::Block&& b) {
        // One view at least per block, and the cut line's.
        if (page_.blocks.size() + 1 >= budget_.views) {
            full_ = true;
            return;
        }
        anyBlock_ = true;
        page_.blocks.push_back(std::move(b));
    }

    void trimTrailingSpace() {
        while (open_ && !current_.text.empty() && current_.text.back() == ' ') current_.text.pop_back();
    }

    // Appends text in the current style, within the text budget.
    void append(std::string_view s) {
        if (full_ || s.empty()) return;
        // The separators counted by startBlock can carry textBytes_ past the budget, and a plain
        // unsigned subtraction would then wrap to a huge number.
        uint64_t room = budget_.textBytes > textBytes_ ? budget_.textBytes - textBytes_ : 0;
        if (s.size() > room) {
            s = s.substr(0, utf8Prefix(s, size_t(room)));
            full_ = true;
        }
        if (s.empty()) return;
        textBytes_ += s.size();
        size_t begin = current_.text.size();
        current_.text.append(s);
        if (link_ >= 0) linkText_.append(s);
        bool bold = bold_ > 0;
        // Only styled text gets runs, in byte offsets, and text that continues the same style
        // extends the last one. "a<b>b</b>c" gives "abc" with a single run from 1 to 2.
        auto& runs = current_.runs;
        if (!runs.empty() && runs.back().end == begin && runs.back().bold == bold && runs.back().link == link_) {
            runs.back().end = current_.text.size();
        } else if (bold || link_ >= 0) {
            runs.push_back({begin, current_.text.size(), bold, link_});
        }
    }

    void addText(const char* raw) {
        std::string_view s(raw);
        if (s.empty() || full_) return;
        // Preformatted text keeps its spaces and newlines exactly; only the pending break and
        // marker go before it.
        if (pre_ > 0) {
            startText();
            append(s);
            return;
        }
        // White space collapses; a no-break space stays, as a plain space.
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (isSpaceByte(c)) {
                // The flag outlives this text node: in "a <b>b</b>" the space is written together
                // with the "b" of the next node.
                space_ = true;
                continue;
            }
            if (out.empty()) {
                // Comes before the test of space_, because a break or a marker clears that flag.
                // No space is written at the start of a block or of a line.
                startText();
                if (space_ && !current_.text.empty() && current_.text.back() != '\n') out += ' ';
            } else if (space_) {
                out += ' ';
            }
            space_ = false;
            if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
                out += ' ';
                // A no-break space takes two bytes, and both are used up here. It leaves space_
                // unset, so several in a row stay several spaces.
                ++i;
            } else {
                out += c;
            }
            // Long text is passed on in parts, so an exceeded budget ends the work early. The next
            // character finds out empty again and looks at the end of current_ to decide on a
            // space.
            if (out.size() >= 4096) {
                append(out);
                out.clear();
                if (full_) return;
            }
        }
        append(out);
    }

    // Before visible text: the pending break, and a list item's marker.
    void startText() {
        if (!open_ || pending_ != Break::None) applyBreak();
        if (pendingMarker_.empty()) return;
        // A moved-from string has no defined content, hence the clear that follows.
        std::string m = std::move(pendingMarker_);
        pendingMarker_.clear();
        // The marker ends in a space of its own.
        space_ = false;
        append(m);
    }

    void lineBreak() {
        // With no text before it there is no line to end, so leading BRs are ignored. Later ones
        // replace a pending break, and two in a row leave an empty line.
        if (!open_ || current_.text.empty()) return;
        pending_ = Break::None;
        trimTrailingSpace();
        space_ = false;
        append("\n");
    }

    void rule() {
        closeBlock();
        HtmlPage::Block b;
        b.kind = HtmlPage::Block::Kind::Rule;
        b.gap = true;
        addBlock(std::move(b));
        // Makes whatever comes next a block with a gap, matching the gap above the rule.
        pending_ = Break::Gap;
    }

    void image(const GumboElement& e) {
        const char* src = attribute(e, "src");
        std::string address = src ? resolveAddress(std::string(base_), src) : "";
        if (!isWebAddress(address) || images_ >= budget_.images) {
            // Not shown as a picture: its alternative text stands in.
            if (const char* alt = attribute(e, "alt"); alt && *alt) {
                // The flags around the alternative text keep it from running into the words beside
                // it.
                space_ = true;
                addText(alt);
                space_ = true;
            }
            return;
        }
        ++images_;
        // The image takes over the pending break. Text after it starts a new block anyway, since
        // none is open.
        bool gap = pending_ == Break::Gap;
        closeBlock();
        HtmlPage::Block b;
        b.kind = HtmlPage::Block::Kind::Image;
        b.source = address;
        b.width = dimension(e, "width");
        b.height = dimension(e, "height");
        b.gap = gap || !anyBlock_;
        // An image has no text, so an empty run carries its link. It goes straight to addBlock and
        // so escapes the removal of empty runs in closeBlock.
        if (link_ >= 0) b.runs.push_back({0, 0, false, link_});
        addBlock(std::move(b));
        pending_ = Break::None;
        space_ = false;
    }

    HtmlPage& page_;
    const WebPageBudget& budget_;
    std::string_view base_;
    const std::atomic<bool>* cancelled_;
    // Being filled while open_ is true; closeBlock moves it into the page.
    HtmlPage::Block current_;
    bool open_ = false;
    bool anyBlock_ = false;
    bool anyText_ = false;
    Break pending_ = Break::None;
    // White space was seen but not yet written.
    bool space_ = false;
    // A budget was exceeded: the walk ends and finish marks the page as cut.
    bool full_ = false;
    bool firstCell_ = true;
    // A depth rather than a flag, so the inner end of "<b><strong>" does not switch bold off.
    int bold_ = 0;
    int heading_ = 0;
    int pre_ = 0;
    // Index into page_.links, or -1 outside a link.
    int link_ = -1;
    std::string linkText_;
    std::vector<int> lists_;  // 0: bullets, else the next number
    std::string pendingMarker_;
    // Includes the newlines finish will put between blocks, so the budget applies to the joined
    // text.
    uint64_t textBytes_ = 0;
    uint64_t images_ = 0;
};

}  // namespace

HtmlPage parseHtml(std::string_view html, std::string_view baseURL, const WebPageBudget& budget,
                   const std::atomic<bool>* cancelled) {
    HtmlPage page;
    // Remembered until the end, because finish overwrites page.cut with the mapper's own result.
    bool cutInput = html.size() > budget.bytesParsed;
    if (cutInput) html = html.substr(0, utf8Prefix(html, size_t(budget.bytesParsed)));
    auto arena = std::make_unique<Arena>();
    arena->cancelled = cancelled;
    arena->limit = budget.parseMemory;
    // Covers the parser alone; the walk that follows is bounded by the text, view and image
    // budgets and the cancel flag.
    arena->cpuDeadline = threadCpuSeconds() + budget.parseSeconds;
    GumboOutput* output = nullptr;
    switch (parseInArena(*arena, html.data(), html.size(), &output)) {
    case kCancelled:
        page.failure = "cancelled";
        return page;
    case kTooLarge:
        page.failure = "The page is too large to show.";
        return page;
    case kTooSlow:
        page.failure = "The page is too complex to show.";
        return page;
    case kRunning:
        break;
    }
    Mapper mapper(page, budget, baseURL, cancelled);
    mapper.walk(output->document);
    mapper.finish();
    // Possible only now that the walk is over: the page holds its own copies of text, links and
    // addresses.
    arena->freeAll();  // the whole tree at once
    // A walk cancelled half way looks like a short page, so the result is replaced by a failure.
    if (cancelled && cancelled->load()) {
        page = {};
        page.failure = "cancelled";
    }
    page.cut = page.cut || cutInput;
    return page;
}

HtmlPage plainTextPage(std::string_view text, const WebPageBudget& budget) {
    HtmlPage page;
    bool cut = text.size() > budget.textBytes;
    // Cut before the conversion, on a character boundary, so the cut itself adds no replacement
    // character.
    if (cut) text = text.substr(0, utf8Prefix(text, size_t(budget.textBytes)));
    HtmlPage::Block b;
    b.text = validUtf8(text);
    b.gap = true;
    page.text = b.text;
    if (!b.text.empty()) page.blocks.push_back(std::move(b));
    page.cut = cut;
    return page;
}

std::string resolveAddress(const std::string& base, const std::string& href) {
    if (href.empty()) return base;
    if (Url::parse(href)) return href;  // absolute: it has a scheme of its own
    auto url = Url::parse(base);
    // Without a usable base there is nothing to resolve against, so the reference comes back
    // unchanged.
    if (!url || !url->hasAuthority) return href;
    // "//host/x" brings its own host and takes only the scheme from the base.
    if (href.rfind("//", 0) == 0) return url->scheme + ":" + href;
    // The reference's own parts: path, then "?query", then "#fragment".
    std::string_view ref = href;
    std::optional<std::string> fragment, query;
    // The fragment is split off first, since a "?" after "#" belongs to it: "a?x#b?c" has the
    // query "x" and the fragment "b?c".
    if (auto hash = ref.find('#'); hash != std::string_view::npos) {
        fragment = std::string(ref.substr(hash + 1));
        ref = ref.substr(0, hash);
    }
    if (auto q = ref.find('?'); q != std::string_view::npos) {
        query = std::string(ref.substr(q + 1));
        ref = ref.substr(0, q);
    }
    // The base's own fragment and query are replaced even when the reference has none.
    url->fragment = fragment;
    url->query = query;
    if (ref.empty()) {  // "#top" or "?x=1": the same document
        if (url->path.empty()) url->path = "/";
        return url->toString();
    }
    std::string joined;
    if (ref.front() == '/') {
        joined = std::string(ref);
    } else {
        std::string dir = url->path.empty() ? "/" : url->path;
        // Keeps the base path up to its last slash: "/a/b.html" with "c.png" gives "/a/c.png".
        joined = dir.substr(0, dir.rfind('/') + 1) + std::string(ref);
    }
    // Removes "." and ".." segments.
    std::vector<std::string> parts;
    size_t p = 0;
    // Runs once more when p equals the size, so the empty segment after a final slash is seen.
    // "/a/b/../c/" leaves a, c and an empty one, which join to "/a/c/".
    while (p <= joined.size()) {
        size_t e = joined.find('/', p);
        if (e == std::string::npos) e = joined.size();
        std::string seg = joined.substr(p, e - p);
        if (seg == "..") {
            // A ".." above the root has nothing to remove and is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (seg != "." && !(seg.empty() && e != joined.size())) {
            parts.push_back(seg);
        }
        p = e + 1;
    }
    url->path.clear();
    for (auto& seg : parts) url->path += "/" + seg;
    if (url->path.empty()) url->path = "/";
    return url->toString();
}

// ---- layout ---------------------------------------------------------------------------------

namespace {

constexpr double kGap = 10;           // between paragraphs
constexpr size_t kPieceBytes = 3000;  // text of one view at most (about 40 lines)

// Shared by measuring and line finding, so both wrap the text the same way.
TextLayoutOptions pieceOptions(double width) {
    TextLayoutOptions o;
    o.maxWidth = width;
    o.lineBreakMode = LineBreakMode::WordWrap;
    o.alignment = TextAlignment::Natural;
    return o;
}

// Bytes [begin, end) of a text block as an attributed string with its links.
void styledPiece(const HtmlPage::Block& b, size_t begin, size_t end, WebPageLayout::Piece& piece) {
    std::string_view all(b.text);
    piece.text = AttributedString(std::string(all.substr(begin, end - begin)));
    // Runs are in byte offsets, attributes in UTF-16 units from the start of the piece. The cursor
    // only moves forward, so the text is counted once however many runs there are. In "中文ab" a run
    // over bytes 6 to 8 becomes position 2, length 2.
    size_t at = begin, units = 0;  // UTF-16 units of [begin, at)
    auto unitsTo = [&](size_t byte) {
        // A run reaching over the edge of the piece is clipped to it; the neighbouring piece gets
        // the rest.
        byte = std::clamp(byte, begin, end);
        if (byte > at) {
            units += text::utf16Length(all.substr(at, byte - at));
            at = byte;
        }
        return units;
    };
    for (const auto& r : b.runs) {
        if (r.end <= begin || r.begin >= end) continue;
        size_t from = unitsTo(r.begin), to = unitsTo(r.end);
        if (to <= from) continue;
        TextAttributes a;
        // Takes the block's heading level, so bold words keep the size of the text around them.
        if (r.bold) a.font = web_style::fontFor(b.heading, true);
        if (r.link >= 0) {
            a.color = web_style::linkColor();
            a.underline = true;
            piece.links.push_back({{from, to - from}, r.link});
        }
        piece.text.addAttributes({from, to - from}, a);
    }
}

// Where the next piece of a long paragraph begins: after the last whole line within
// kPieceBytes, so that the pieces wrap as the paragraph would.
size_t pieceEnd(const HtmlPage::Block& b, size_t begin, const Font& font, double width) {
    size_t end = begin + utf8Prefix(std::string_view(b.text).substr(begin), kPieceBytes);
    WebPageLayout::Piece window;
    styledPiece(b, begin, end, window);
    auto starts = textMeasurer().lineStarts(window.text, font, pieceOptions(width));
    // The last line found may go on past the window, so the piece ends where that line begins. The
    // result must lie beyond begin, or the loop in layoutHtmlPage would not advance.
    if (starts.size() > 1 && starts.back() > 0 && starts.back() < end - begin) return begin + starts.back();
    // No line ends within: a break after white space in the second half, else anywhere.
    std::string_view w = std::string_view(b.text).substr(begin, end - begin);
    // For a full window of 3000 bytes the search runs back no further than 1501, so pieces do not
    // become tiny.
    for (size_t i = w.size(); i > w.size() / 2; --i)
        if (w[i - 1] == ' ' || w[i - 1] == '\n') return begin + i;
    return end;
}

}  // namespace

WebPageLayout layoutHtmlPage(const HtmlPage& page, double width, const WebPageBudget& budget,
                             const std::atomic<bool>* cancelled) {
    using Kind = HtmlPage::Block::Kind;
    auto stopped = [&] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    WebPageLayout out;
    out.width = width;
    // Stays positive even when the margins use up the whole width.
    const double inner = std::max(1.0, width - 2 * web_style::kMargin);
    // Views for the page's own blocks: one is kept for the cut line.
    const size_t room = budget.views > 1 ? size_t(budget.views) - 1 : 0;
    double y = web_style::kMargin;
    // y is the bottom of the last piece, and the next one is placed from there.
    auto add = [&](WebPageLayout::Piece&& p) {
        out.pieces.push_back(std::move(p));
        y = out.pieces.back().frame.maxY();
    };
    auto topOf = [&](const HtmlPage::Block& b) { return y + (out.pieces.empty() ? 0 : b.gap ? kGap : 0); };
    // Returns false when the limit or the cancel flag stopped it inside the block; the pieces
    // added so far remain.
    auto textPieces = [&](const HtmlPage::Block& b, size_t index, Kind kind, size_t limit) {
        Font font = kind == Kind::Cut ? web_style::bodyFont() : web_style::fontFor(b.heading, false);
        // The gap applies to the block's first piece only; later ones start exactly at the bottom
        // of the one before, so the paragraph shows no seam.
        double top = topOf(b);
        for (size_t begin = 0; begin < b.text.size();) {
            if (out.pieces.size() >= limit || stopped()) return false;
            size_t end = b.text.size() - begin > kPieceBytes ? pieceEnd(b, begin, font, inner) : b.text.size();
            WebPageLayout::Piece p;
            p.kind = kind;
            p.block = index;
            styledPiece(b, begin, end, p);
            Size s = textMeasurer().measure(p.text, font, pieceOptions(inner));
            p.frame = {web_style::kMargin, top, inner, std::ceil(s.height)};
            add(std::move(p));
            top = y;
            begin = end;
        }
        return true;
    };
    bool whole = true;
    for (size_t i = 0; i < page.blocks.size() && whole; ++i) {
        const auto& b = page.blocks[i];
        if (b.kind == Kind::Cut) break;
        if (out.pieces.size() >= room || stopped()) {
            whole = false;
            break;
        }
        switch (b.kind) {
        case Kind::Text:
            whole = textPieces(b, i, Kind::Text, room);
            break;
        case Kind::Image: {
            double w = b.width > 0 ? std::min(b.width, inner) : inner;
            // A declared width is capped and the height scaled along: 600 by 400 in an inner width
            // of 300 gives 300 by 200. Without a width the image fills the line, with its declared
            // height or else half its width.
            double h = b.width > 0 && b.height > 0 ? w * b.height / b.width : b.height > 0 ? b.height : w / 2;
            WebPageLayout::Piece p;
            p.kind = Kind::Image;
            p.block = i;
            // Bounds the height, so an extreme ratio cannot stretch the page without end.
            p.frame = {web_style::kMargin, topOf(b), w, std::min(h, 4 * inner)};
            add(std::move(p));
            break;
        }
        case Kind::Rule: {
            WebPageLayout::Piece p;
            p.kind = Kind::Rule;
            p.block = i;
            // Half a gap above the line here and half below it through y, on top of the gaps of
            // the blocks themselves.
            p.frame = {web_style::kMargin, topOf(b) + kGap / 2, inner, 1};
            add(std::move(p));
            y += kGap / 2;
            break;
        }
        case Kind::Cut:
            break;
        }
    }
    // Checked before the cut line is added, since a cancelled layout also leaves whole false and
    // is not a shortened page.
    if (stopped()) return {};
    // The content may have been shortened by this layout or earlier by the parsing; one line
    // covers both.
    if (!whole || page.cut) {
        HtmlPage::Block cut;
        cut.text = web_style::cutLine();
        cut.gap = true;
        // Uses the view kept back by room. Its block index is one past the page's last block, so
        // it must not be used to look up a block.
        textPieces(cut, page.blocks.size(), Kind::Cut, size_t(-1));
    }
    out.height = y + web_style::kMargin;
    return out;
}

}  // namespace kit
