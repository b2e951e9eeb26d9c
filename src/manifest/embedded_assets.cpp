/*
 * Finds embedded files by key and unpacks them on demand. The table stays compressed in memory,
 * and each lookup decompresses into a new buffer owned by the caller. The same table supplies the
 * policy hashes that go with a page.
 */
#include "manifest/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace scorvel::manifest {
namespace {

// Binary search, so the entries must be sorted by key in byte order; in an unsorted table existing
// keys could be missed. Returns null when the key is absent.
template <typename Entry>
const Entry* find_sorted(std::span<const Entry> entries, std::string_view key) {
  auto it = std::ranges::lower_bound(entries, key, std::less<>{}, &Entry::key);
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// Decodes the whole input into a buffer that starts at the compressed size, at least 64 bytes, and
// doubles when full: 100 bytes of input give 100, 200, 400 and so on. Empty, truncated or corrupt
// input gives nullopt.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.resize(std::max<std::size_t>(compressed.size(), 64));
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t written = 0;
  for (;;) {
    // Recomputed every round from written, because a resize can move the buffer and leave next_out
    // dangling. The input position carries over.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the build wrote.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      // All input was handed over at the start, so a request for more cannot be met.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::lookup_asset(std::string_view key) const {
  const auto* entry = find_sorted(table_.assets, key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->data);
}

// The data is still compressed, and keys and bytes are views into the table rather than copies.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::list_assets()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_.assets.size());
  for (const auto& asset : table_.assets) out.emplace_back(asset.key, asset.data);
  return out;
}

// The hashes common to all pages come first, then the page's own; a page without an entry gets
// just the common ones.
std::vector<CspHash> EmbeddedAssets::page_csp_hashes(std::string_view key) const {
  std::vector<CspHash> out(table_.global_hashes.begin(), table_.global_hashes.end());
  if (const auto* page = find_sorted(table_.page_hashes, key)) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

}  // namespace scorvel::manifest
