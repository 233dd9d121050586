/*
 * Keeps a button's look per control state and pushes the values for the current state into its two
 * subviews. The setters and stateDidChange go through updateContent, which resolves each value
 * through lookup and asks for layout and redraw. layoutSubviews then places picture and title side
 * by side as one group, while the background image is painted by draw rather than by a subview.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/Canvas.h"

namespace kit {

Button::Button(ButtonType type) : type_(type) {}

std::shared_ptr<Button> Button::make(ButtonType type, const Rect& frame) {
    // The type goes in through the constructor because initWithFrame already makes the title
    // label, whose font size depends on it.
    auto b = std::make_shared<Button>(type);
    b->initWithFrame(frame);
    return b;
}

void Button::initWithFrame(const Rect& frame) {
    Control::initWithFrame(frame);
    (void)titleLabel();
    (void)imageView();
}

std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = Label::make("", Font::system(type_ == ButtonType::System ? 15 : 18));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
        addSubview(titleLabel_);
        // titleLabel_ is set by now, and updateContent reads the members rather than the
        // accessors, so this does not recurse. It fills the new label with the values set so far.
        updateContent();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::make();
        imageView_->setContentMode(ContentMode::Center);
        insertSubview(imageView_, 0);
        updateContent();
    }
    return imageView_;
}

// An exact match of the state set wins, then Disabled, Selected and Highlighted in that order,
// then Normal. For Selected|Highlighted with entries for Selected, Highlighted and Normal, the
// result is the Selected one; nullopt means that none of these steps found an entry.
template <class T>
std::optional<T> Button::lookup(const std::map<ControlStates, T>& m, ControlStates s) {
    if (auto it = m.find(s); it != m.end()) return it->second;
    if (s & ControlState::Disabled) {
        if (auto it = m.find(ControlState::Disabled); it != m.end()) return it->second;
    }
    if (s & ControlState::Selected) {
        if (auto it = m.find(ControlState::Selected); it != m.end()) return it->second;
    }
    if (s & ControlState::Highlighted) {
        if (auto it = m.find(ControlState::Highlighted); it != m.end()) return it->second;
    }
    if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(const std::optional<std::string>& title, ControlStates state) {
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    updateContent();
}

void Button::setTitleColor(const std::optional<Color>& color, ControlStates state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    updateContent();
}

void Button::setImage(const Image& image, ControlStates state) {
    if (image.isEmpty()) images_.erase(state);
    else images_[state] = image;
    updateContent();
}

void Button::setBackgroundImage(const Image& image, ControlStates state) {
    // An image that is empty but a placeholder is kept, since draw still hands it to the canvas.
    if (image.isEmpty() && !image.isPlaceholder()) backgrounds_.erase(state);
    else backgrounds_[state] = image;
    updateContent();
}

void Button::setAttributedTitle(const std::optional<AttributedString>& title, ControlStates state) {
    if (title) attributedTitles_[state] = *title;
    else attributedTitles_.erase(state);
    updateContent();
}

std::optional<std::string> Button::titleForState(ControlStates s) const { return lookup(titles_, s); }

Color Button::titleColorForState(ControlStates s) const {
    if (auto c = lookup(titleColors_, s)) return *c;
    // The built-in colours apply only when lookup finds nothing, so a colour set for Normal also
    // covers disabled and highlighted and replaces the grey and the faded tint.
    if (type_ == ButtonType::System) {
        Color t = tintColor();
        if (s & ControlState::Disabled) return Color::white(0.6, 1);
        if (s & ControlState::Highlighted) return t.withAlpha(0.2);
        return t;
    }
    return Color::white();
}

Image Button::imageForState(ControlStates s) const { return lookup(images_, s).value_or(Image()); }
Image Button::backgroundImageForState(ControlStates s) const { return lookup(backgrounds_, s).value_or(Image()); }
std::optional<AttributedString> Button::attributedTitleForState(ControlStates s) const {
    return lookup(attributedTitles_, s);
}

std::string Button::currentTitle() const {
    // An attributed title wins even when it is only the Normal fallback: set for Normal, it hides
    // a plain title set for Highlighted.
    if (auto a = attributedTitleForState(state())) return a->text();
    return titleForState(state()).value_or("");
}

void Button::stateDidChange() {
    updateContent();
    Control::stateDidChange();
}

void Button::updateContent() {
    ControlStates s = state();
    if (titleLabel_) {
        if (auto a = attributedTitleForState(s)) titleLabel_->setAttributedText(*a);
        else titleLabel_->setText(titleForState(s).value_or(""));
        titleLabel_->setTextColor(titleColorForState(s));
    }
    if (imageView_) {
        imageView_->setImage(imageForState(s));
        // The picture dims to 0.7 only while there is no entry under Highlighted itself; a picture
        // supplied for that state is shown at full strength.
        imageView_->setAlpha((s & ControlState::Highlighted) && adjustsImageWhenHighlighted &&
                                     images_.find(ControlState::Highlighted) == images_.end()
                                 ? 0.7
                                 : 1.0);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    if (!titleLabel_ || titleLabel_->text().empty()) return {0, 0};
    return titleLabel_->sizeThatFits({});
}

Rect Button::imageRectForContentRect(const Rect& content) const {
    Image img = currentImage();
    if (img.isEmpty()) return {content.midX(), content.midY(), 0, 0};
    Size is = img.size(), ts = titleSize();
    is.width = std::min(is.width, content.width());
    is.height = std::min(is.height, content.height());
    // Picture and title are centred as one group: in content 100 wide, a picture of 20 and a title
    // of 40 make 60, so the picture starts at 20 and the title at 40.
    double total = is.width + ts.width;
    double x = content.midX() - total / 2;
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Left) x = content.minX();
    else if (contentHorizontalAlignment == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    Rect r{x, content.midY() - is.height / 2, is.width, is.height};
    const EdgeInsets& e = imageEdgeInsets;
    // Half the inset difference is the shift that centring in the inset box would give: left 10
    // and right 0 move the picture by 5.
    return r.offsetBy((e.left - e.right) / 2, (e.top - e.bottom) / 2);
}

Rect Button::titleRectForContentRect(const Rect& content) const {
    Image img = currentImage();
    double iw = img.isEmpty() ? 0 : std::min(img.size().width, content.width());
    Size ts = titleSize();
    // The picture takes its width first and the title gets what remains, never below zero.
    ts.width = std::min(ts.width, std::max(0.0, content.width() - iw));
    ts.height = std::min(ts.height, content.height());
    double total = iw + ts.width;
    double x = content.midX() - total / 2;
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Left) x = content.minX();
    else if (contentHorizontalAlignment == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    Rect r{x + iw, content.midY() - ts.height / 2, ts.width, ts.height};
    const EdgeInsets& e = titleEdgeInsets;
    // A left-aligned title moves by the full difference, so a left inset of 10 shifts it by 10,
    // not 5.
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Left) return r.offsetBy(e.left - e.right, (e.top - e.bottom) / 2);
    return r.offsetBy((e.left - e.right) / 2, (e.top - e.bottom) / 2);
}

void Button::layoutSubviews() {
    Rect content = bounds().inset(contentEdgeInsets);
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

Size Button::sizeThatFits(Size) const {
    Size ts = titleSize();
    Image img = currentImage();
    Size is = img.isEmpty() ? Size{0, 0} : img.size();
    const EdgeInsets& c = contentEdgeInsets;
    double w = ts.width + is.width + c.left + c.right;
    double h = std::max(ts.height, is.height) + c.top + c.bottom;
    // With neither title nor picture the button still gets at least 30 by 34.
    if (ts.width == 0 && is.width == 0) {
        w = std::max(w, 30.0);
        h = std::max(h, 34.0);
    }
    return {std::ceil(w), std::ceil(h)};
}

void Button::draw(Canvas& canvas, const Rect& rect) {
    Image bg = currentBackgroundImage();
    if (!bg.isEmpty() || bg.isPlaceholder()) canvas.drawImage(bg, rect);
}

}  // namespace kit
