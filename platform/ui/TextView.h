#pragma once
// Multi-line text views. The return key inserts "\n" through shouldChangeTextInRange,
// where screens catch it (to send a message, for one).

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace kit {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
    virtual void textViewDidBeginEditing(TextView& view) {}
    virtual bool textViewShouldEndEditing(TextView& view) { return true; }
    virtual void textViewDidEndEditing(TextView& view) {}
    virtual bool shouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView& view) {}
};

class TextView : public View, public TextInput {
public:
    TextView();
    std::string className() const override { return "TextView"; }
    static std::shared_ptr<TextView> make(const Rect& frame = {});

    const std::string& text() const { return edit_.text(); }
    void setText(const std::string& text);
    Font font = Font::system(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Natural;
    EdgeInsets textContainerInset{8, 5, 8, 5};
    bool editable = true;
    bool selectable = true;
    KeyboardType keyboard = KeyboardType::Default;
    ReturnKeyType returnKey = ReturnKeyType::Default;
    std::weak_ptr<TextViewDelegate> delegate;
    bool isEditing() const { return edit_.isEditing(); }

    bool replaceRange(TextRange range, const std::string& replacement);

    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void pressReturn() override { insertText("\n"); }
    bool hasText() const override { return !text().empty(); }
    KeyboardType keyboardType() const override { return keyboard; }
    ReturnKeyType returnKeyType() const override { return returnKey; }

    bool canBecomeFirstResponder() const override { return editable; }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesBegan(const Touches& touches, const Event& event) override {}
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    TextEditingState edit_;
};

using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace kit
