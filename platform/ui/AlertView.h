#pragma once
// Alert views: a title, a message and buttons. The cancel button, when there is one, has
// index 0 and the other buttons follow from 1 (from 0 without a cancel button). A tap on
// a button tells the delegate (and the click handler) the index, then dismisses the
// alert. A shown alert is kept alive until dismissed, and lies over the key window.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace kit {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView& alert, int index) {}
    virtual void willDismissWithButtonIndex(AlertView& alert, int index) {}
    virtual void didDismissWithButtonIndex(AlertView& alert, int index) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput };

class AlertView : public View {
public:
    std::string className() const override { return "AlertView"; }

    static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           const std::optional<std::string>& cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles = {});

    std::string title;
    std::string message;
    std::weak_ptr<AlertViewDelegate> delegate;
    // Runs after the delegate's clickedButtonAtIndex.
    std::function<void(AlertView&, int)> onClick;

    // Adds a button; returns its index.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text input of the text-input styles (index 0), or null.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    void show();
    bool isVisible() const { return visible_; }
    // Dismisses without telling clickedButtonAtIndex (the dismiss hooks are told).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // What a tap on button `index` does: click, then dismiss.
    void clickButton(int index);
    std::shared_ptr<Button> buttonAtIndex(int index) const;

    // Shown alerts, in the order shown (the last is on top).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static void dismissAll();

    void layoutSubviews() override;
    static constexpr double kWidth = 270;

private:
    void build();
    std::vector<std::string> titles_;
    int cancelIndex_ = -1;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool visible_ = false;
    ViewPtr box_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::shared_ptr<TextField> field_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

using AlertViewPtr = std::shared_ptr<AlertView>;

}  // namespace kit
