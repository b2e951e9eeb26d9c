#pragma once
// Minisign signatures checked with libsodium: the public key (a minisign public-key file, as the
// Base64 of its text or as the text itself) and a signature file (likewise) against the bytes
// of a package. Any malformed input fails closed, with a text that says what was wrong.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace scorvel::updater {

struct PublicKey {
  std::uint8_t key_id[8]{};
  std::uint8_t key[32]{};
};

// A public-key file's text ("untrusted comment: ...", then the key line), or its Base64.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text_or_base64);

// Verifies `signature` (a .minisig file's text, or its Base64) over `data`: equal key ids, an
// "ED" signature over the BLAKE2b-512 of the data (or a legacy "Ed" one over the data itself),
// and the global signature over the signature and the trusted comment. Returns the trusted
// comment.
std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                         std::span<const std::uint8_t> data);

}  // namespace scorvel::updater
