#pragma once
// A read-only view of the few registry values the program reads. Backends without a registry map
// them to the closest facts they have; every other value is "not found".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace scorvel::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

enum class RegistryType : std::uint32_t {
  None = 0,
  String = 1,          // REG_SZ
  ExpandString = 2,    // REG_EXPAND_SZ
  Binary = 3,          // REG_BINARY
  Dword = 4,           // REG_DWORD
  DwordBigEndian = 5,  // REG_DWORD_BIG_ENDIAN
  Link = 6,
  MultiString = 7,     // REG_MULTI_SZ
  Qword = 11,          // REG_QWORD
};

struct RegistryValue {
  std::uint32_t type = 0;           // RegistryType, or another number the store holds
  std::vector<std::uint8_t> data;   // raw bytes; texts are UTF-16LE with a trailing NUL
};

struct RegistryFailure {
  std::uint32_t code;  // a Windows system error code (2: not found)
  std::string message;
};

class RegistryView {
 public:
  virtual ~RegistryView() = default;
  virtual std::expected<RegistryValue, RegistryFailure> read(RegistryRoot root, const std::string& key,
                                                              const std::string& value_name) = 0;
};

// A value as text: REG_SZ and REG_EXPAND_SZ decoded from UTF-16 (unpaired surrogates become
// U+FFFD, trailing NULs removed), REG_MULTI_SZ with its strings joined by line feeds; none for
// any other type.
std::optional<std::string> registry_value_as_text(const RegistryValue& value);
// A REG_DWORD of exactly four bytes (or a big-endian one, swapped); none otherwise.
std::optional<std::uint32_t> registry_value_as_dword(const RegistryValue& value);
// The other way round, for backends that build values: UTF-16LE text with a trailing NUL.
RegistryValue registry_text_value(const std::string& text);

}  // namespace scorvel::platform
