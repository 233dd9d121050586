/*
 * Turns drawing calls into a list of plain records that a test can inspect, instead of pixels.
 * save, restore and concat keep a current transform, and calls that take a Rect store it mapped
 * through that transform, so places compare directly however deeply the drawing was nested. Paths
 * and layers record no place.
 */
#pragma once
// A canvas that records what is drawn, in window coordinates where that matters.

#include <string>
#include <vector>

#include "platform/ui/Canvas.h"

namespace kit::test {

class RecordingCanvas : public Canvas {
public:
    struct Op {
        std::string kind;  // "fill", "stroke", "text", "image", "clip", "layer", "shadow", "path"
        Rect rect;         // in the canvas's device space (transform applied)
        std::string text;
        Color color;
        double alpha = 1;
    };
    // In call order. Nothing here empties it, so a second drawing pass adds to the first.
    std::vector<Op> ops;

    void save() override { stack_.push_back(ctm_); }
    // A restore without a matching save is ignored. Clips recorded since the save stay in the
    // list.
    void restore() override {
        if (!stack_.empty()) {
            ctm_ = stack_.back();
            stack_.pop_back();
        }
    }
    // The operand order matters: a scale and a translation don't commute.
    void concat(const AffineTransform& t) override { ctm_ = t.concat(ctm_); }
    void clip(const Rect& r, const CornerRadii&) override { add("clip", ctm_.apply(r)); }
    // Ops drawn inside the layer keep their own alpha, and its end leaves no mark.
    void beginLayer(double alpha) override { add("layer", {}, "", {}, alpha); }
    void endLayer() override {}
    void fillRect(const Rect& r, const Color& c, const CornerRadii&) override { add("fill", ctm_.apply(r), "", c); }
    void strokeRect(const Rect& r, double, const Color& c, const CornerRadii&) override {
        add("stroke", ctm_.apply(r), "", c);
    }
    // Fills and strokes of paths both record as "path", so only the color can tell them apart.
    void fillPath(const Path&, const Color& c) override { add("path", {}, "", c); }
    void strokePath(const Path&, double, const Color& c) override { add("path", {}, "", c); }
    void drawShadow(const Rect& r, const CornerRadii&, const Color& c, Size, double) override {
        add("shadow", ctm_.apply(r), "", c);
    }
    void drawText(const AttributedString& t, const Font&, const Color& c, const Rect& r,
                  const TextLayoutOptions&) override {
        add("text", ctm_.apply(r), t.text(), c);
    }
    void drawImage(const Image& img, const Rect& r, double alpha) override {
        add("image", ctm_.apply(r), img.name(), {}, alpha);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& o : ops)
            if (o.kind == "text") out.push_back(o.text);
        return out;
    }

private:
    void add(const char* kind, const Rect& r, const std::string& text = "", const Color& c = {}, double alpha = 1) {
        Op op;
        op.kind = kind;
        op.rect = r;
        op.text = text;
        op.color = c;
        op.alpha = alpha;
        ops.push_back(op);
    }
    AffineTransform ctm_;
    std::vector<AffineTransform> stack_;
};

}  // namespace kit::test
