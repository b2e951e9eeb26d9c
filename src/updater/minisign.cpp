/*
 * Checks a package against a minisign signature and hands back the comment that signature vouches
 * for. Key and signature text take the same path: unwrapped from Base64 if needed, split into
 * lines, then decoded into fixed-size binary records. Verification needs a key parsed beforehand,
 * and passes two signature checks, first over the package and then over the comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace scorvel::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init once, even with concurrent callers; a result of 1 means it was
  // already initialised, so only negatives fail.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for the largest result plus a partial group: 56 characters give 45 bytes of space for a
  // 42-byte key record.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still succeeds, so
  // comparing `end` is what refuses trailing text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines are views into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// The text itself when it starts like a minisign file, else the text its Base64 holds.
std::optional<std::string> file_text(std::string_view text_or_base64) {
  if (text_or_base64.starts_with(kUntrusted)) return std::string(text_or_base64);
  std::string_view trimmed = text_or_base64;
  // base64_decode ignores no characters, so a trailing newline would make it fail.
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  auto decoded = base64_decode(trimmed);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  if (!text.starts_with(kUntrusted)) return std::nullopt;
  return text;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text_or_base64) {
  auto text = file_text(text_or_base64);
  if (!text) return std::unexpected(std::string("The public key is not a minisign public key"));
  const auto lines = lines_of(*text);
  if (lines.size() < 2) return std::unexpected(std::string("The public key has no key line"));
  auto bytes = base64_decode(lines[1]);
  // 42 bytes: 2 of algorithm, 8 of key id, 32 of Ed25519 key.
  if (!bytes || bytes->size() != 42) return std::unexpected(std::string("The public key line is malformed"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("The public key's algorithm is not supported"));
  PublicKey key;
  std::memcpy(key.key_id, bytes->data() + 2, 8);
  std::memcpy(key.key, bytes->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                         std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(std::string("The signature library cannot start"));
  auto text = file_text(signature);
  if (!text) return std::unexpected(std::string("The signature is not a minisign signature"));
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("The signature is incomplete"));

  auto sig = base64_decode(lines[1]);
  // 74 bytes: 2 of algorithm, 8 of key id, then the 64-byte signature that starts at offset 10.
  if (!sig || sig->size() != 74) return std::unexpected(std::string("The signature line is malformed"));
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("The signature's algorithm is not supported"));
  // The id is only a label that gives a clearer error; the signature checks below decide.
  if (std::memcmp(sig->data() + 2, key.key_id, 8) != 0)
    return std::unexpected(std::string("The signature was made with another key"));
  const std::uint8_t* detached = sig->data() + 10;

  int checked;
  if (prehashed) {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(detached, hash, sizeof hash, key.key);
  } else {
    checked = crypto_sign_verify_detached(detached, data.data(), data.size(), key.key);
  }
  if (checked != 0) return std::unexpected(std::string("The signature does not match the package"));

  const std::string_view comment = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("The trusted comment's signature is malformed"));
  // The second signature covers the raw 64 signature bytes followed by the comment without its
  // prefix, so a comment moved from another signature fails.
  std::vector<std::uint8_t> signed_part(detached, detached + crypto_sign_BYTES);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key) != 0)
    return std::unexpected(std::string("The trusted comment's signature does not match"));
  // Copied because `comment` points into the local `text`.
  return std::string(comment);
}

}  // namespace scorvel::updater
