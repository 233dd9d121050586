#pragma once
// Texts of server replies read as addresses: trimmed of white space, and kept only when
// they are web addresses (nothing else is handed to the image loader or the player).

#include <optional>
#include <string>
#include <string_view>

namespace shell_text {

// The text without white space and line breaks at either end.
std::string trimmed(std::string_view text);
// The trimmed text when it is an http or https address; "" otherwise.
std::string webAddress(const std::optional<std::string>& text);

}  // namespace shell_text
