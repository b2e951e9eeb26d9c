#pragma once
// The "tindrelo" image scheme: the pages load the capture preview and pinned images the program
// wrote into its private image folder. Only those files are served, and nothing else on disk:
// the address's path (one leading "/" kept, percent-decoded to bytes) must name, by exact path
// components, a file directly in the folder or below it whose name the program uses, with no ".."
// and no NUL, and it is read without following any symbolic link.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/system.h"
#include "shell/app.h"
#include "util/image_limits.h"

namespace scorvel::capture {

// "pin-" or "capture-preview-" and ".png" or ".bmp", compared byte for byte.
bool is_temp_image_name(std::string_view name);

// Whether `path` (bytes) may be served from `folder`: absolute, no NUL, no ".." component, an
// allowed file name, and the folder's components are the leading components of the path's.
bool resolve_temp_image_path(std::string_view path, const std::filesystem::path& folder);

// No image the program writes comes near this: a PNG of the largest bitmap a capture or pin may
// hold (kMaxImagePixels at 4 bytes, stored without compression), with room for its framing.
inline constexpr std::uint64_t kMaxServedImageBytes = kMaxImagePixels * 4 + (std::uint64_t{64} << 20);

enum class TempImageRefusal { Refused, Unreadable };
struct TempImageError {
  TempImageRefusal kind;
  std::string message;  // the system's text for an unreadable file
};
// The bytes of an allowed image file of `folder`, as many as it had when opened: Refused when the
// path is not allowed, a symbolic link lies on the way or the file is larger than `max_bytes`;
// Unreadable when it is missing, not a regular file or cannot be read.
std::expected<std::string, TempImageError> read_temp_image(std::string_view path, const std::filesystem::path& folder,
                                                           std::uint64_t max_bytes = kMaxServedImageBytes);

// The scheme's handler: 200 with the file, 403 for what is not allowed, 404 for what cannot be
// read; empty bodies for both.
platform::SchemeResponse serve_temp_image(const platform::System& system, const shell::UriSchemeRequest& request);

// Percent-decoding to bytes ("%zz" and a lone "%" stay as they are).
std::string percent_decode(std::string_view text);

}  // namespace scorvel::capture
