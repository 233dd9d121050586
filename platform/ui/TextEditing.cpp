#include "platform/ui/TextEditing.h"

namespace kit {

std::optional<TextRange> TextEditingState::lastCharacter() const {
    if (text_.empty()) return std::nullopt;
    size_t pos = 0, lastStart = 0;
    while (pos < text_.size()) {
        lastStart = pos;
        text::decode(text_, pos);
    }
    size_t units = text::utf16Length(std::string_view(text_).substr(lastStart));
    return TextRange{text::utf16Length(text_) - units, units};
}

}  // namespace kit
