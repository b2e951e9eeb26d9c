/*
 * Turns a data URL into a PNG file on disk through steps that each end the export with an error
 * text when they fail. The text becomes raw bytes, the bytes are judged by their first 24 alone,
 * and only then are the folder and a file name worked out from the clock. The bytes go to disk
 * unchanged, since the pixels are never decoded. No state is kept between calls; the names already
 * in the folder decide the next one.
 */
#include "snapshots/page_export.h"


#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "config/data_dirs.h"
#include "diagnostics/text_util.h"
#include "platform/durable_file.h"
#include "util/base64.h"
#include "util/log.h"

namespace scorvel::snapshots {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "base64,";

// The first name of that second nothing in the folder uses yet.
fs::path free_export_path(const fs::path& dir, std::int64_t seconds) {
  for (std::uint32_t taken = 0;; ++taken) {
    fs::path path = dir / export_file_name(seconds, taken);
    std::error_code ec;
    // The status is that of the entry itself, not of a link's target, so a dangling link also
    // counts as a taken name.
    if (!fs::exists(fs::symlink_status(path, ec))) return path;
  }
}

}  // namespace

std::expected<std::string, std::string> decode_png_data_url(std::string_view data_url) {
  std::string_view payload = data_url;
  if (const auto at = data_url.find(kMarker); at != std::string_view::npos) payload = data_url.substr(at + kMarker.size());
  auto bytes = base64::decode(diagnostics::trim_unicode_whitespace(payload));
  if (!bytes) return std::unexpected(fmt::format("png base64 decode failed: {}", bytes.error()));
  if (bytes->empty()) return std::unexpected(std::string("png payload is empty"));
  return std::string(bytes->begin(), bytes->end());
}

std::string export_file_name(std::int64_t unix_seconds, std::uint32_t taken) {
  if (taken == 0) return fmt::format("Scorvel-page-{}.png", unix_seconds);
  return fmt::format("Scorvel-page-{}-{}.png", unix_seconds, taken + 1);
}

std::expected<void, std::string> check_page_png(std::string_view bytes, ExportLimit limit) {
  // The signature, then the IHDR chunk: its length (13), its type, the width and the height.
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // The explicit length 8 is needed: the literal starts with NUL bytes, and without it the view
  // would be empty.
  constexpr std::string_view kHeaderChunk = std::string_view("\0\0\0\x0dIHDR", 8);
  // Signature 8, chunk length and type 8, width 4, height 4: the 24 bytes tested first keep every
  // later read in bounds.
  if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(8, 8) != kHeaderChunk)
    return std::unexpected(std::string("png payload is not a PNG image"));
  auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    // Most significant byte first: 00 00 07 80 gives 7 * 256 + 128 = 1920. Without the cast, a
    // byte from 0x80 up could be sign-extended where char is signed and spoil the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const std::uint32_t width = be32(16), height = be32(20);
  if (width == 0 || height == 0) return std::unexpected(std::string("png payload is not a PNG image"));
  // A side equal to the limit passes; a default limit of 0x0 refuses every image.
  if (width > limit.width || height > limit.height)
    return std::unexpected(
        fmt::format("png is {}x{}, larger than the overlay ({}x{})", width, height, limit.width, limit.height));
  return {};
}

std::expected<fs::path, std::string> export_page_png(const platform::System& system, const platform::Clock& clock,
                                                     std::string_view identifier, std::string_view data_url,
                                                     ExportLimit limit) {
  auto bytes = decode_png_data_url(data_url);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Checked before the folder is made, so a refused image leaves nothing on disk.
  if (auto checked = check_page_png(*bytes, limit); !checked) return std::unexpected(std::move(checked.error()));

  auto dir = config::roaming_data_dir(system, "exports", identifier);
  if (!dir) return std::unexpected(fmt::format("resolve config dir failed: {}", dir.error()));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(fmt::format("create exports dir failed: {}", IoError::from_code(ec).message()));

  const auto seconds = static_cast<std::int64_t>(clock.unix_millis() / 1000);
  const fs::path path = free_export_path(*dir, seconds);
  if (auto written = durable::write_synced(path, *bytes); !written) {
    // The result in ec is ignored: the caller gets the write's error, not the removal's.
    fs::remove(path, ec);  // no half-written page left behind
    return std::unexpected(fmt::format("write png failed: {}", written.error().message()));
  }
  log::info(log::target::snapshots, "page exported: {}", path.string());
  return path;
}

}  // namespace scorvel::snapshots
