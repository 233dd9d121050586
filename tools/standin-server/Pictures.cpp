/*
 * Draws the server's PNG pictures with cairo and Pango and keeps them as files under the world's
 * folder, one subfolder per kind. A request goes through picturePath, which returns the file if it
 * is there and otherwise takes the text and size for the item, from the database for all kinds but
 * marks, and hands them to drawPicture. The colours and bubbles come from a Dice seeded with the
 * server's seed, the kind and the name, so nothing about a picture's look has to be stored.
 * drawAllPictures does the same work ahead of time, gathering the pictures the database refers to
 * and running picturePath over them on a few threads. The threads share no drawing state, only the
 * database and the folder.
 */
#include "tools/standin-server/Pictures.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};

// Picks colours and numbers from the digest of the picture's seed text.
class Dice {
public:
    explicit Dice(const std::string& seedText) : digest_(md5Hex(seedText) + sha1Hex(seedText)) {}
    // Each call reads four hex digits (0 to 65535) and moves on, even when `n` is not positive and
    // the answer is 0. The two digests make 72 digits and the position wraps at 68, so the draws
    // repeat after 17 calls. An added or moved call shifts all later draws and so changes how
    // pictures look.
    int next(int n) {
        int v = std::stoi(digest_.substr(pos_, 4), nullptr, 16);
        pos_ = (pos_ + 4) % (digest_.size() - 4);
        return n > 0 ? v % n : 0;
    }
    Rgb color() {
        static const Rgb palette[] = {{0.96, 0.45, 0.55}, {0.36, 0.62, 0.95}, {0.99, 0.66, 0.29},
                                      {0.45, 0.80, 0.60}, {0.62, 0.48, 0.93}, {0.98, 0.50, 0.40},
                                      {0.30, 0.75, 0.80}, {0.93, 0.36, 0.66}, {0.55, 0.70, 0.30}};
        // The 9 must match the palette's length. Two draws can hit the same entry, and the
        // gradient is then one flat colour.
        return palette[next(9)];
    }

private:
    std::string digest_;
    size_t pos_ = 0;
};

void fillGradient(cairo_t* cr, int w, int h, Rgb a, Rgb b) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    // The context holds its own reference to the pattern as its source, so ours can go here.
    cairo_pattern_destroy(p);
}

// Centred text within `width`, wrapped, in white with a soft shadow.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double width, double size, bool bold = true) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
    // An absolute size is in pixels of the picture, not in points, so it does not depend on a
    // screen resolution.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    int tw = 0, th = 0;
    // Measured only after width, wrap and text are set, so that a title of several lines is
    // centred by its full height.
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_move_to(cr, x + 1.5, y - th / 2.0 + 1.5);
    pango_cairo_show_layout(cr, layout);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, x, y - th / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

void bubbles(cairo_t* cr, Dice& dice, int w, int h, int count) {
    for (int i = 0; i < count; ++i) {
        // In a picture 200 wide the radius is 10 to 59, and the opacity below is 0.08 to 0.22.
        double r = 10 + dice.next(std::max(1, w / 4));
        cairo_arc(cr, dice.next(w), dice.next(h), r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.08 + dice.next(15) / 100.0);
        cairo_fill(cr);
    }
}

// The first character of a UTF-8 text.
std::string firstCharacter(const std::string& text) {
    if (text.empty()) return "趣";
    unsigned char c = static_cast<unsigned char>(text[0]);
    // The lead byte tells the length: a Chinese character usually starts with 0xE4 to 0xE9 and so
    // takes 3 bytes. A text cut short gives the bytes it has.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return text.substr(0, std::min(n, text.size()));
}

}  // namespace

bool drawPicture(const std::string& path, const std::string& kind, const std::string& seedText,
                 const std::string& title, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    Dice dice(seedText);
    Rgb a = dice.color(), b = dice.color();
    fillGradient(cr, width, height, a, b);

    if (kind == "avatar") {
        bubbles(cr, dice, width, height, 3);
        drawText(cr, firstCharacter(title), 0, height / 2.0, width, height * 0.45);
    } else if (kind == "cover") {
        bubbles(cr, dice, width, height, 8);
        // A band across the middle carries the title.
        cairo_rectangle(cr, 0, height * 0.42, width, height * 0.16);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
        cairo_fill(cr);
        // At 270 × 480 the band runs from 201.6 to 278.4 and the text is centred on 240, in a box
        // 243 wide. A long title grows evenly up and down, past the band if need be.
        drawText(cr, title, width * 0.05, height * 0.5, width * 0.9, width * 0.09);
        drawText(cr, "Quvela", 0, height * 0.92, width, width * 0.05, false);
    } else if (kind == "photo") {
        bubbles(cr, dice, width, height, 12);
    } else if (kind == "gift") {
        cairo_arc(cr, width / 2.0, height / 2.0, width * 0.4, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        cairo_fill(cr);
        drawText(cr, firstCharacter(title), 0, height / 2.0, width, height * 0.4);
    } else if (kind == "advert") {
        bubbles(cr, dice, width, height, 10);
        drawText(cr, title, width * 0.05, height / 2.0, width * 0.9, height * 0.16);
    } else {  // mark
        // Any kind not named above is drawn this way too; picturePath turns unknown kinds away
        // before they get here.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_set_line_width(cr, 4);
        // The 4 wide stroke is centred on this path, so the frame covers 2 to 6 pixels from each
        // edge.
        cairo_rectangle(cr, 4, 4, width - 8, height - 8);
        cairo_stroke(cr);
        drawText(cr, title, 0, height / 2.0, width, height * 0.4);
    }

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Written aside and moved in place: a reader never sees half a file.
    std::string tmp = path + ".tmp" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // The thread's hash in the name keeps apart two threads that draw the same absent picture at
    // once. The temporary file lies in the same folder, so the rename stays within one file
    // system.
    bool ok = cairo_surface_write_to_png(surface, tmp.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::error_code ec;
    if (ok) fs::rename(tmp, path, ec);
    if (!ok || ec) fs::remove(tmp, ec);
    return ok && !ec;
}

std::optional<std::string> picturePath(Server& server, const std::string& kind, const std::string& name) {
    World& world = server.world();
    fs::path folder = fs::path(world.folder()) / "pictures" / kind;
    fs::path file = folder / (name + ".png");
    std::error_code ec;
    // A file that exists is not compared with the database, so a changed nickname or title shows
    // only once the old file is gone.
    if (fs::exists(file, ec)) return file.string();

    std::string title;
    int width = 0, height = 0;
    {
        auto c = world.db().acquire();
        if (kind == "avatar" || kind == "photo") {
            // A photo's name starts with its user's id: "12-3" looks up user 12. The nickname is
            // not drawn on a photo; the query serves to refuse a user who does not exist.
            std::string user = kind == "photo" ? name.substr(0, name.find('-')) : name;
            auto s = c->prepare("SELECT nickname FROM users WHERE id = ?");
            s.with(user);
            if (!s.step()) return std::nullopt;
            title = s.text(0);
            width = height = kind == "avatar" ? 200 : 400;
        } else if (kind == "cover") {
            auto s = c->prepare("SELECT title FROM videos WHERE id = ?");
            s.with(name);
            if (!s.step()) return std::nullopt;
            title = s.text(0);
            width = 270;
            height = 480;
        } else if (kind == "gift") {
            auto s = c->prepare("SELECT descript FROM gifts WHERE gid = ?");
            s.with(name);
            if (!s.step()) return std::nullopt;
            title = s.text(0);
            width = height = 120;
        } else if (kind == "advert") {
            auto s = c->prepare("SELECT title FROM adverts WHERE id = ?");
            s.with(name);
            if (!s.step()) return std::nullopt;
            title = s.text(0);
            // The banner's 640 × 180 shape, drawn at 1.5 times its size.
            width = 960;
            height = 270;
        } else if (kind == "mark") {
            // Raising kWaterMarkCount needs a text here too: an entry left out would be null, and
            // `title` cannot be made from null.
            static const char* marks[kWaterMarkCount] = {"Quvela", "今日份", "开心", "Vlog", "周末",
                                                          "美食", "文字", "花字", "标题"};
            int n = std::atoi(name.c_str());
            // Comparing with the number written back refuses "01" and "3x", which atoi would
            // accept, so each mark has a single name and file.
            if (n < 1 || n > kWaterMarkCount || name != std::to_string(n)) return std::nullopt;
            title = marks[n - 1];
            width = 160;
            height = 80;
        } else {
            return std::nullopt;
        }
    }
    // An error here is not looked at, because without the folder writing the PNG fails and
    // drawPicture reports it.
    fs::create_directories(folder, ec);
    // With seed 7, avatar 12 gives "7/avatar/12", so the same id under another kind gets its own
    // colours.
    std::string seedText = std::to_string(server.options().seed) + "/" + kind + "/" + name;
    if (!drawPicture(file.string(), kind, seedText, title, width, height)) return std::nullopt;
    return file.string();
}

int drawAllPictures(Server& server) {
    // A set, since several rows may name the same picture and it should be drawn once.
    std::set<std::pair<std::string, std::string>> pictures;  // kind, name
    // A stored address of a drawn picture ("pictures/<kind>/<name>.png"); others are
    // uploads or outside addresses.
    auto addStored = [&](const std::string& stored) {
        const std::string prefix = "pictures/", suffix = ".png";
        if (stored.rfind(prefix, 0) != 0 || stored.size() <= prefix.size() + suffix.size() ||
            stored.compare(stored.size() - suffix.size(), suffix.size(), suffix) != 0)
            return;
        // "pictures/avatar/12.png" leaves "avatar/12", which becomes the pair avatar and 12.
        const std::string rest = stored.substr(prefix.size(), stored.size() - prefix.size() - suffix.size());
        const size_t slash = rest.find('/');
        if (slash != std::string::npos && slash > 0) pictures.insert({rest.substr(0, slash), rest.substr(slash + 1)});
    };
    {
        auto c = server.world().db().acquire();
        auto users = c->prepare("SELECT id, avatar, photos FROM users");
        while (users.step()) {
            const std::string avatar = users.text(1);
            // Without a stored address the picture goes by the row's own id; covers are treated
            // alike.
            if (avatar.empty()) pictures.insert({"avatar", users.text(0)});
            addStored(avatar);
            const std::string photos = users.text(2);
            for (size_t at = 0; at < photos.size();) {
                // The last address has no comma after it, so the end of the text stands in and the
                // loop stops. Empty pieces fail addStored's prefix test.
                const size_t comma = std::min(photos.find(',', at), photos.size());
                addStored(photos.substr(at, comma - at));
                at = comma + 1;
            }
        }
        auto videos = c->prepare("SELECT id, cover FROM videos");
        while (videos.step()) {
            const std::string cover = videos.text(1);
            if (cover.empty()) pictures.insert({"cover", videos.text(0)});
            addStored(cover);
        }
        auto gifts = c->prepare("SELECT gid FROM gifts");
        while (gifts.step()) pictures.insert({"gift", gifts.text(0)});
        auto adverts = c->prepare("SELECT id FROM adverts");
        while (adverts.step()) pictures.insert({"advert", adverts.text(0)});
    }
    for (int n = 1; n <= kWaterMarkCount; ++n) pictures.insert({"mark", std::to_string(n)});
    // On a few threads, as requests would draw them.
    const std::vector<std::pair<std::string, std::string>> list(pictures.begin(), pictures.end());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // Each index goes to one thread only. After a failure no thread starts another picture,
        // though those under way are finished.
        for (size_t i; !failed && (i = next++) < list.size();)
            if (!picturePath(server, list[i].first, list[i].second)) failed = true;
    };
    std::vector<std::thread> threads;
    const unsigned helpers = std::min(3u, std::thread::hardware_concurrency());
    // Counting from 1 leaves a share to the calling thread: four cores give two threads besides
    // it. When the core count is unknown (0), none is started and the caller draws everything.
    for (unsigned t = 1; t < helpers; ++t) threads.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so they must end before it returns.
    for (auto& t : threads) t.join();
    return failed ? -1 : int(list.size());
}

}  // namespace standin
