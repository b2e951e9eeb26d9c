/*
 * Answers one image request with a file's bytes or a bare status. serve_temp_image cuts the query,
 * decodes the path once and has resolve_temp_image_path judge it as text alone, without touching
 * the disk. read_temp_image repeats that check for callers that come to it directly, then hands
 * the components below the folder to the platform's reader. Decoding must come before the check,
 * so that the path judged is the very path opened.
 */
#include "capture/image_scheme.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "platform/file.h"
#include "util/utf.h"

namespace scorvel::capture {

namespace {

namespace fs = std::filesystem;

// The names between "/" separators; empty ones (from "//") are dropped.
std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // Runs once more when `at` equals the size, adds nothing and stops. "/a//b" gives "a" and "b":
  // the empty stretches at 0 and 3 fail `next > at`.
  while (at <= path.size()) {
    const std::size_t next = std::min(path.find('/', at), path.size());
    if (next > at) parts.emplace_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

platform::SchemeResponse empty_status(int status) { return platform::SchemeResponse{.status = status}; }

// The components below `folder` of an allowed path.
std::vector<std::string> below_folder(std::string_view path, const fs::path& folder) {
  // The path must have passed resolve_temp_image_path, or `skip` could run past the end. Folder
  // "/t/img" and path "/t/img/pin-1.png" skip 2 and leave "pin-1.png".
  auto parts = components_of(path);
  const std::size_t skip = components_of(folder.native()).size();
  return {parts.begin() + static_cast<std::ptrdiff_t>(skip), parts.end()};
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. "%2F" gives 2 * 16 + 15 = 47, a "/". Output is not
    // scanned again, so "%252F" ends as "%2F".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool is_temp_image_name(std::string_view name) {
  return (name.starts_with("pin-") || name.starts_with("capture-preview-")) &&
         (name.ends_with(".png") || name.ends_with(".bmp"));
}

bool resolve_temp_image_path(std::string_view path, const fs::path& folder) {
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
  const auto parts = components_of(path);
  if (parts.empty() || !utf::is_valid_utf8(parts.back()) || !is_temp_image_name(parts.back())) return false;
  for (const auto& part : parts)
    if (part == "..") return false;
  const auto base = components_of(folder.native());
  // At least one component must remain below the folder; this also keeps the index in the loop
  // below within `parts`.
  if (!folder.native().starts_with('/') || parts.size() <= base.size()) return false;
  // Whole components are compared, since a plain string prefix would let "/t/img2/pin-1.png" pass
  // for the folder "/t/img".
  for (std::size_t i = 0; i < base.size(); ++i)
    if (parts[i] != base[i]) return false;
  return true;
}

std::expected<std::string, TempImageError> read_temp_image(std::string_view path, const fs::path& folder,
                                                           std::uint64_t max_bytes) {
  if (!resolve_temp_image_path(path, folder)) return std::unexpected(TempImageError{TempImageRefusal::Refused, {}});
  const auto relative = below_folder(path, folder);
  auto bytes = platform::read_file_beneath(folder, relative, max_bytes);
  if (bytes) return std::move(*bytes);
  if (bytes.error().link) return std::unexpected(TempImageError{TempImageRefusal::Refused, {}});
  // Size is told apart from a link only by the message; both are Refused, and whatever is left
  // falls through to Unreadable.
  if (bytes.error().too_large)
    return std::unexpected(TempImageError{TempImageRefusal::Refused, fmt::format("larger than {} bytes", max_bytes)});
  return std::unexpected(
      TempImageError{TempImageRefusal::Unreadable, std::error_code(bytes.error().error, std::generic_category()).message()});
}

platform::SchemeResponse serve_temp_image(const platform::System& system, const shell::UriSchemeRequest& request) {
  // The path without its query; one leading "/" is kept, so the rest reads as an absolute path
  // whether the page encoded its slashes or not.
  std::string_view raw = request.path;
  // Cut before decoding, so an encoded "%3F" stays part of the file name.
  raw = raw.substr(0, raw.find('?'));
  if (raw.empty()) raw = "/";
  std::string path;
  if (raw.starts_with('/')) {
    const auto first = raw.find_first_not_of('/');
    path = percent_decode("/" + std::string(first == std::string_view::npos ? "" : raw.substr(first)));
  } else {
    // "%2Ft%2Fimg%2Fpin-1.png" becomes "/t/img/pin-1.png" here; a path still without a leading "/"
    // is refused below.
    path = percent_decode(raw);
  }
  auto folder = platform::temp_image_folder(system);
  if (!folder) return empty_status(404);
  if (!resolve_temp_image_path(path, *folder)) return empty_status(403);
  auto bytes = read_temp_image(path, *folder);
  if (!bytes) return empty_status(bytes.error().kind == TempImageRefusal::Refused ? 403 : 404);
  const auto name = std::string_view(path).substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  const bool png = dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "png";
  platform::SchemeResponse response;
  response.status = 200;
  response.content_type = png ? "image/png" : "image/bmp";
  response.headers = {{"Content-Type", response.content_type}, {"Cache-Control", "no-store"}};
  response.body = std::move(*bytes);
  return response;
}

}  // namespace scorvel::capture
