#pragma once
// Decorations placed over a picture: the sticker view (a content view that can be moved
// with a finger, also beyond its superview's edges, resized by its corner handle and
// closed by its close handle) and the text-label view (a one-line text field with a
// shadow that can be moved and closed). Each shows its editing handles on demand; the
// delegates hear touches ending, editing beginning and closing.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace kit {

class StickerView;

class StickerViewDelegate {
public:
    virtual ~StickerViewDelegate() = default;
    virtual void stickerViewDidBeginEditing(StickerView& sticker) {}
    virtual void stickerViewDidEndEditing(StickerView& sticker) {}  // a touch on it ended
    virtual void stickerViewDidClose(StickerView& sticker) {}
    virtual void stickerViewDidCustomButtonTap(StickerView& sticker) {}
};

class StickerView : public View {
public:
    static constexpr double kHandleSize = 24;
    static constexpr double kMinimumSize = 48;

    std::string className() const override { return "StickerView"; }
    static std::shared_ptr<StickerView> make(const Rect& frame, const ViewPtr& content);
    void initWithFrame(const Rect& frame) override;

    ViewPtr contentView() const { return content_; }
    void setContentView(const ViewPtr& content);
    std::weak_ptr<StickerViewDelegate> delegate;
    bool preventsPositionOutsideSuperview = false;
    bool preventsResizing = false;
    bool preventsDeleting = false;
    bool preventsCustomButton = true;
    // Off: the sticker is opaque while moved.
    bool translucencySticker = false;

    void showEditingHandles();
    void hideEditingHandles();
    bool isEditingHandlesHidden() const { return handlesHidden_; }
    ButtonPtr closeButton() const { return close_; }
    ViewPtr resizeHandle() const { return resize_; }
    // Closes the sticker as its close handle does (removed from its superview).
    void close();

    void layoutSubviews() override;
    void touchesEnded(const Touches& touches, const Event& event) override;

private:
    void onMove(PanGestureRecognizer& g);
    void onResize(PanGestureRecognizer& g);
    ViewPtr content_;
    ButtonPtr close_, custom_;
    ViewPtr resize_;
    bool handlesHidden_ = true;
    Point moveStart_;
    Rect resizeStart_;
};

using StickerViewPtr = std::shared_ptr<StickerView>;

class TextLabelView;

class TextLabelViewDelegate {
public:
    virtual ~TextLabelViewDelegate() = default;
    virtual void labelViewDidBeginEditing(TextLabelView& label) {}
    virtual void labelViewDidClose(TextLabelView& label) {}
    virtual void labelViewDidShowEditingHandles(TextLabelView& label) {}
    virtual void labelViewDidHideEditingHandles(TextLabelView& label) {}
    virtual void labelViewDidStartEditing(TextLabelView& label) {}  // a touch began on it
};

class TextLabelView : public View {
public:
    std::string className() const override { return "TextLabelView"; }
    static std::shared_ptr<TextLabelView> make(const Rect& frame);
    void initWithFrame(const Rect& frame) override;

    TextFieldPtr textField() const { return field_; }
    std::weak_ptr<TextLabelViewDelegate> delegate;
    void showEditingHandles();
    void hideEditingHandles();
    bool isEditingHandlesHidden() const { return handlesHidden_; }
    ButtonPtr closeButton() const { return close_; }
    void close();
    // Fits the label around its text (at least `minimumWidth` wide).
    void sizeToFitText(double minimumWidth = 60);

    void layoutSubviews() override;
    void touchesBegan(const Touches& touches, const Event& event) override;

private:
    void onMove(PanGestureRecognizer& g);
    TextFieldPtr field_;
    ButtonPtr close_;
    bool handlesHidden_ = true;
    Point moveStart_;
    std::shared_ptr<TextFieldDelegate> fieldWatcher_;
};

using TextLabelViewPtr = std::shared_ptr<TextLabelView>;

}  // namespace kit
