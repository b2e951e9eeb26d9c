/*
 * Answers registry reads from an in-memory map that the setters fill with raw bytes, so a reader
 * has to decode them as it would real registry data. Setting the same root, key and name again
 * replaces the earlier value, type included.
 */
#pragma once

#include <map>
#include <tuple>

#include "platform/registry.h"

namespace scorvel::platform::fake {

class FakeRegistry final : public RegistryView {
 public:
  std::expected<RegistryValue, RegistryFailure> read(RegistryRoot root, const std::string& key,
                                                     const std::string& value_name) override {
    // The lookup is an exact match, letter case included, so a test must store a key spelled as
    // the reader spells it.
    auto it = values.find({root, key, value_name});
    if (it == values.end()) return std::unexpected(RegistryFailure{2, "The system cannot find the file specified."});
    return it->second;
  }

  // Stores a text value as the registry holds it: UTF-16LE with a trailing NUL.
  void set_string(RegistryRoot root, const std::string& key, const std::string& name,
                  const std::u16string& text, RegistryType type = RegistryType::String) {
    RegistryValue value{static_cast<std::uint32_t>(type), {}};
    for (char16_t c : text) {
      // Low byte first: U+20AC is stored as AC 20.
      value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
      value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // One NUL code unit takes two bytes, so empty text still yields two bytes of data.
    value.data.push_back(0);
    value.data.push_back(0);
    values[{root, key, name}] = std::move(value);
  }
  void set_dword(RegistryRoot root, const std::string& key, const std::string& name,
                 std::uint32_t number) {
    RegistryValue value{static_cast<std::uint32_t>(RegistryType::Dword), {}};
    // Little-endian: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    values[{root, key, name}] = std::move(value);
  }

  std::map<std::tuple<RegistryRoot, std::string, std::string>, RegistryValue> values;
};

}  // namespace scorvel::platform::fake
