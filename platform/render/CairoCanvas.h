#pragma once
// kit::Canvas on a Cairo context: rounded rectangles with a radius per corner, borders
// inside the edge, blurred shadows, alpha groups, clipping, transforms, Pango text
// (through the TextEngine) and images with their content placed by the caller.
//
// A named image without a file, and an image whose pixels cannot be decoded, is drawn as
// a neutral placeholder filling the destination.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Region.h"

typedef struct _cairo cairo_t;

namespace kit::render {

class CairoCanvas : public Canvas {
public:
    // Draws on `cr` (not owned), whose user space is in points.
    explicit CairoCanvas(cairo_t* cr);
    ~CairoCanvas() override;

    cairo_t* context() const { return cr_; }

    // The pixels of the target (device space) that are drawn: the renderer clips `cr` to
    // them before it hands the context over. What a pixel shows may depend on drawing
    // around it (the shadow cast by drawn content, moved and blurred): that drawing is then
    // done as far around these pixels as it reaches, so that they come out as in a picture
    // drawn whole. Without a call, the canvas draws all of its clip.
    void limitTo(const Region& pixels);
    // False when the limited drawing could not come out as in a whole picture: a shadow
    // cast by content beyond what a translucent layer, begun for the limited pixels,
    // holds. Those pixels are then to be drawn again without a limit.
    bool limitHeld() const { return limitHeld_; }

    void save() override;
    void restore() override;
    void concat(const AffineTransform& t) override;
    void clip(const Rect& rect, const CornerRadii& radii = {}) override;
    void beginLayer(double alpha) override;
    void endLayer() override;

    void fillRect(const Rect& rect, const Color& color, const CornerRadii& radii = {}) override;
    void strokeRect(const Rect& rect, double width, const Color& color, const CornerRadii& radii = {}) override;
    void fillPath(const Path& path, const Color& color) override;
    void strokePath(const Path& path, double width, const Color& color) override;
    void drawShadow(const Rect& rect, const CornerRadii& radii, const Color& color, Size offset,
                    double blurRadius) override;
    void beginContentShadow(const Color& color, Size offset, double blurRadius, const Rect& extent) override;
    void endContentShadow() override;
    void drawText(const AttributedString& text, const Font& baseFont, const Color& baseColor, const Rect& rect,
                  const TextLayoutOptions& options) override;
    void drawImage(const Image& image, const Rect& dest, double alpha = 1.0) override;
    void drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha = 1.0) override;
    bool isVisible(const Rect& rect) const override;
    bool clipInside(const Rect& rect) const override;
    std::shared_ptr<LayerCache> recordLayer(const Rect& rect, const std::function<void(Canvas&)>& draw) override;
    bool drawLayer(const LayerCache& cache, double alpha) override;

    // The look of a missing image.
    void drawPlaceholder(const Rect& dest, double alpha = 1.0);

    // Colours of the placeholder.
    static constexpr Color kPlaceholderFill{0.894, 0.894, 0.906, 1};    // #e4e4e7
    static constexpr Color kPlaceholderStroke{0.78, 0.78, 0.80, 1};

private:
    void addPath(const Path& path);
    void addRect(const Rect& rect, const CornerRadii& radii);
    void setColor(const Color& c);

    // An open group: a layer composited with an alpha, or content that casts a shadow.
    struct Group {
        double alpha = 1;
        bool shadow = false;
        Color color;
        Size offset;
        double blur = 0;
        size_t clips = 0;      // clips_ when the group began
        bool widened = false;  // its content is drawn beyond the pixels drawn (limitTo)
        Rect pixels;           // a layer begun while limited: the device pixels it holds
    };
    // A clip made by clip(), in the user space it was made in.
    struct ViewClip {
        AffineTransform space;
        Rect rect;
        CornerRadii radii;
    };
    // Clips the context to the pixels whose content is drawn now, grown by the reach of a
    // content shadow about to begin (within `extent`, user space), and to the views' clips
    // as they were made.
    void widenForShadow(const Group& shadow, const Rect& extent);
    // The device pixels holding `rect` (user space), whole.
    Rect devicePixels(const Rect& rect) const;
    // drawBitmap of a picture that `owner` holds, when known (a picture kept by its owner
    // may be kept sampled, see drawBitmapOnGrid).
    void drawPicture(const Bitmap& bitmap, const std::shared_ptr<const Bitmap>& owner, const Rect& dest, double alpha);
    // drawPicture where the user space is scaled and moved only (false: not drawn).
    bool drawBitmapOnGrid(const Bitmap& bitmap, const std::shared_ptr<const Bitmap>& owner, const Rect& dest,
                          double alpha);
    // The whole device pixels of `area` (device space) that the clip holds whole; empty
    // when they are not known (a rounded or turned clip).
    Rect wholePixelsInside(const Rect& area) const;

    cairo_t* cr_;
    std::vector<Group> groups_;
    std::vector<ViewClip> clips_;  // the views' clips in force
    std::vector<size_t> saved_;    // clips_ at each open save()
    // Device pixels whose content is drawn, one entry for each widened group open (and
    // the pixels limitTo gave); empty: all of the clip.
    std::vector<Region> drawn_;
    bool limitHeld_ = true;
};

}  // namespace kit::render
