/*
 * Turns the raw bytes of registry values into text or numbers, and text back into such bytes.
 * Bytes are put together by hand, so the result does not depend on the machine's byte order.
 */
#include "platform/registry.h"

#include "util/utf.h"

namespace scorvel::platform {

std::optional<std::string> registry_value_as_text(const RegistryValue& value) {
  const auto type = static_cast<RegistryType>(value.type);
  if (type != RegistryType::String && type != RegistryType::ExpandString && type != RegistryType::MultiString) {
    return std::nullopt;
  }
  std::u16string units;
  // A leftover odd byte is ignored: three bytes give one unit.
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  // The trailing NULs are gone by now, so line feeds replace just the inner ones: "a", NUL, "b",
  // NUL, NUL gives "a\nb".
  if (type == RegistryType::MultiString) {
    for (auto& unit : units) {
      if (unit == u'\0') unit = u'\n';
    }
  }
  return utf::utf16_to_utf8(units);
}

std::optional<std::uint32_t> registry_value_as_dword(const RegistryValue& value) {
  const auto type = static_cast<RegistryType>(value.type);
  if (value.data.size() != 4) return std::nullopt;
  const auto& b = value.data;
  // Bytes 78 56 34 12 give 0x12345678. The top byte is widened to unsigned first, as shifting it
  // as an int could reach the sign bit.
  if (type == RegistryType::Dword) return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  if (type == RegistryType::DwordBigEndian) {
    return b[3] | (b[2] << 8) | (b[1] << 16) | (static_cast<std::uint32_t>(b[0]) << 24);
  }
  return std::nullopt;
}

RegistryValue registry_text_value(const std::string& text) {
  RegistryValue value{static_cast<std::uint32_t>(RegistryType::String), {}};
  for (char16_t unit : utf::utf8_to_utf16(text)) {
    value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

}  // namespace scorvel::platform
