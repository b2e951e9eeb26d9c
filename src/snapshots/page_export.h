#pragma once
// The overlay's pages bar exports a page as a PNG: the page renders it and sends a base64 data
// URL, which is written as received (once it shows a PNG header no larger than the overlay) into
// the "exports" folder beside the configuration, under
// "Scorvel-page-{unix seconds}.png" ("-2", "-3", ... added when that name is taken).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/system.h"

namespace scorvel::snapshots {

// The bytes a data URL carries: the text after the first "base64," (the whole text when there
// is none), blanks around it ignored, decoded as standard padded Base64. Errors:
// "png base64 decode failed: {}" and "png payload is empty".
std::expected<std::string, std::string> decode_png_data_url(std::string_view data_url);

// The name the export of second `unix_seconds` gets when `taken` earlier exports of that second
// are already there: "Scorvel-page-{secs}.png", then "Scorvel-page-{secs}-2.png", ...
std::string export_file_name(std::int64_t unix_seconds, std::uint32_t taken);

// The largest page image an export takes: the overlay's canvas, in device pixels.
struct ExportLimit {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Checks that `bytes` are a PNG whose header gives a size within `limit`. Errors: "png payload is
// not a PNG image", "png is {w}x{h}, larger than the overlay ({w}x{h})".
std::expected<void, std::string> check_page_png(std::string_view bytes, ExportLimit limit);

// Decodes the data URL, checks it is a PNG within `limit`, and writes it to a new file of the
// exports folder (ROOT/data/exports in portable mode, else ROAMING/<identifier>/exports, created
// when missing); the file's path. Errors besides the decoder's and the check's: "resolve config
// dir failed: {}", "create exports dir failed: {}", "write png failed: {}". Call it off the UI
// thread: it decodes and writes.
std::expected<std::filesystem::path, std::string> export_page_png(const platform::System& system,
                                                                  const platform::Clock& clock,
                                                                  std::string_view identifier,
                                                                  std::string_view data_url, ExportLimit limit);

}  // namespace scorvel::snapshots
