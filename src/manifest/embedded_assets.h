#pragma once
// The pages' production build, held in the executable as Brotli-compressed constants and
// decompressed only when a page asks for a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/csp.h"

namespace scorvel::manifest {

struct EmbeddedAsset {
  std::string_view key;  // path inside the page build, beginning with "/"
  std::span<const std::uint8_t> data;  // Brotli-compressed bytes
};

struct PageCspHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// Constant data of the executable, produced at build time from the page build. Both maps are
// sorted by the bytes of their keys.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  // Hashes of inline scripts the shell would inject under the page policy. Ours injects its
  // bridge outside the policy, so there are none.
  std::span<const CspHash> global_hashes;
  std::span<const PageCspHashes> page_hashes;
};

// The table of this executable (generated from web/dist when the program is built).
const EmbeddedAssetTable& embedded_asset_table();

// The read-only interface the shell serves pages through. Lookups work on their own buffers,
// so any thread may call them at any time.
class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(EmbeddedAssetTable table) : table_(table) {}

  // The uncompressed bytes of `key` (exact bytes, case counting), or nothing when the key is
  // absent or its bytes fail to decompress.
  std::optional<std::vector<std::uint8_t>> lookup_asset(std::string_view key) const;
  // Every entry with its compressed bytes, in table order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const;
  // The global hashes, then the page's own ones.
  std::vector<CspHash> page_csp_hashes(std::string_view key) const;
  // The shell's set-up call; the table needs none.
  void setup() const {}

  const EmbeddedAssetTable& table() const { return table_; }

 private:
  EmbeddedAssetTable table_;
};

// Brotli decompression into a new buffer; nothing when the bytes are not a valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace scorvel::manifest
