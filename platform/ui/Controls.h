#pragma once
// Value controls: switch, slider, progress view, page control and segmented control.
// Value changes made by touch send value-changed; those made from code do not.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace kit {

class Switch : public Control {
public:
    Switch();
    std::string className() const override { return "Switch"; }
    static std::shared_ptr<Switch> make(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor;
    std::optional<Color> thumbTintColor;

    Size sizeThatFits(Size) const override { return {51, 31}; }
    void endTracking(const Touch& touch, const Event& event) override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    bool on_ = false;
};

class Slider : public Control {
public:
    Slider();
    std::string className() const override { return "Slider"; }
    static std::shared_ptr<Slider> make(const Rect& frame = {});

    double value() const { return value_; }
    // Clamped to [minimumValue, maximumValue].
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    double maximumValue() const { return max_; }
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    // While dragging: value-changed on every move (else once at the end).
    bool continuous = true;

    void setThumbImage(const Image& image, ControlStates state = ControlState::Normal);
    void setMinimumTrackImage(const Image& image, ControlStates state = ControlState::Normal);
    void setMaximumTrackImage(const Image& image, ControlStates state = ControlState::Normal);
    Image thumbImageForState(ControlStates state) const;
    Image minimumTrackImageForState(ControlStates state) const;
    Image maximumTrackImageForState(ControlStates state) const;
    std::optional<Color> minimumTrackTintColor, maximumTrackTintColor, thumbTintColor;

    // Where the thumb is drawn for the current value.
    Rect thumbRect() const;
    // The value at x (own coordinates) along the track.
    double valueAtX(double x) const;

    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 118, 31}; }
    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch& touch, const Event& event) override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    static Image pick(const std::map<ControlStates, Image>& m, ControlStates s);
    Size thumbSize() const;
    double value_ = 0, min_ = 0, max_ = 1;
    bool changedWhileTracking_ = false;
    std::map<ControlStates, Image> thumbs_, minTracks_, maxTracks_;
};

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    std::string className() const override { return "ProgressView"; }
    static std::shared_ptr<ProgressView> make(ProgressViewStyle style = ProgressViewStyle::Default);

    double progress() const { return progress_; }
    // Clamped to 0..1.
    void setProgress(double p, bool animated = false);
    ProgressViewStyle style = ProgressViewStyle::Default;
    std::optional<Color> progressTintColor, trackTintColor;
    Image progressImage, trackImage;

    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 150, 2}; }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    double progress_ = 0;
};

class PageControl : public Control {
public:
    PageControl();
    std::string className() const override { return "PageControl"; }
    static std::shared_ptr<PageControl> make(const Rect& frame = {});

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    // Clamped to the pages.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool on);
    std::optional<Color> pageIndicatorTintColor, currentPageIndicatorTintColor;
    // Dot images (used instead of colours when set).
    Image pageIndicatorImage, currentPageIndicatorImage;
    double dotDiameter = 7;
    double dotSpacing = 9;

    Size sizeForNumberOfPages(int pages) const;
    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
    // A tap left or right of the current dot moves one page and sends value-changed.
    void endTracking(const Touch& touch, const Event& event) override;
    void draw(Canvas& canvas, const Rect& rect) override;
    // The frame of dot `page` (own coordinates).
    Rect dotRect(int page) const;

private:
    void updateHidden();
    int pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
};

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    SegmentedControl();
    std::string className() const override { return "SegmentedControl"; }
    static std::shared_ptr<SegmentedControl> make(const std::vector<std::string>& items, const Rect& frame = {});

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    void insertSegment(const std::string& title, int index);
    void removeSegment(int index);
    void removeAllSegments();
    std::string titleForSegment(int index) const;
    void setTitle(const std::string& title, int index);
    void setEnabled(bool on, int segment);
    bool isEnabledForSegment(int segment) const;
    int selectedSegmentIndex() const { return selected_; }
    // From code: no value-changed. Out-of-range indexes select none.
    void setSelectedSegmentIndex(int index);
    bool momentary = false;
    // Title fonts and colours per state (normal and selected).
    void setTitleTextAttributes(const TextAttributes& attributes, ControlStates state);
    TextAttributes titleTextAttributes(ControlStates state) const;

    // The segment at x (own coordinates), or -1.
    int segmentAtX(double x) const;
    Rect segmentRect(int index) const;
    void endTracking(const Touch& touch, const Event& event) override;
    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    std::vector<std::string> titles_;
    std::vector<bool> enabled_;
    int selected_ = kNoSegment;
    std::map<ControlStates, TextAttributes> attributes_;
};

}  // namespace kit
