#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) for login tokens and
// Basic credentials.
#include <optional>
#include <string>
#include <string_view>

namespace mosaro {

std::string base64Encode(std::string_view bytes);
// Blanks around the text are ignored; anything else that is not Base64
// (a bad character, a wrong length, data after padding) gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace mosaro
