#pragma once
// Standard Base64 with "=" padding (the alphabet of RFC 4648), through libsodium.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scorvel::base64 {

// Blanks around the text are the caller's to remove.
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);
std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace scorvel::base64
