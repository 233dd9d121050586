#pragma once
// What text fields and text views share while text is edited: the text, whether editing
// is on, the edits typing makes, and how a text input becomes the first responder. The
// owner asks its own delegate, tells its own listeners and redraws.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Responder.h"
#include "platform/ui/Text.h"

namespace kit {

class TextEditingState {
public:
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    bool isEditing() const { return editing_; }
    void setEditing(bool on) { editing_ = on; }

    // Replaces `range` (UTF-16) with `replacement` when the range lies inside the text and
    // allow() agrees (it is asked only then); false otherwise.
    template <class Allow>
    bool replace(TextRange range, const std::string& replacement, Allow allow) {
        size_t len = text::utf16Length(text_);
        if (range.location > len || range.length > len - range.location) return false;
        if (!allow()) return false;
        auto next = text::replace(text_, range, replacement);
        if (!next) return false;
        text_ = std::move(*next);
        return true;
    }
    // Where typing goes: the end of the text.
    TextRange insertionPoint() const { return {text::utf16Length(text_), 0}; }
    // What backspace removes: the last code point (two units beyond U+FFFF); none when
    // the text is empty.
    std::optional<TextRange> lastCharacter() const;

private:
    std::string text_;
    bool editing_ = false;
};

// True when there is no delegate or its question `ask` (asked with `args`) says yes.
template <class Delegate, class... Params, class... Args>
bool delegateAllows(const std::weak_ptr<Delegate>& delegate, bool (Delegate::*ask)(Params...), Args&&... args) {
    auto d = delegate.lock();
    return !d || ((*d).*ask)(std::forward<Args>(args)...);
}

// becomeFirstResponder for a text input: true when it is first already; false when it
// cannot become first or shouldBegin() refuses; else the responder's own change.
template <class ShouldBegin>
bool beginEditing(Responder& input, ShouldBegin shouldBegin) {
    if (input.isFirstResponder()) return true;
    if (!input.canBecomeFirstResponder() || !shouldBegin()) return false;
    return input.Responder::becomeFirstResponder();
}

}  // namespace kit
