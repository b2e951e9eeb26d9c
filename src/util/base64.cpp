#include "util/base64.h"

#include <fmt/format.h>
#include <sodium.h>

namespace scorvel::base64 {

namespace {

bool is_symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why `text` is not standard padded Base64: a symbol outside the alphabet (padding included
// before the end), then the length, then the padding or the last symbol's unused bits.
std::string failure(std::string_view text) {
  bool padding = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      padding = true;
    } else if (padding || !is_symbol(c)) {
      return fmt::format("Invalid symbol {}, offset {}.", c, i);
    }
  }
  if (text.size() % 4 != 0) return "Invalid input length";
  return "Invalid padding";
}

bool ready() {
  static const int status = sodium_init();
  return status >= 0;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  if (!ready()) return std::unexpected(std::string("the Base64 decoder could not start"));
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  const int status = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                                       sodium_base64_VARIANT_ORIGINAL);
  if (status != 0 || end != text.data() + text.size()) return std::unexpected(failure(text));
  bytes.resize(length);
  return bytes;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  if (!ready()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace scorvel::base64
