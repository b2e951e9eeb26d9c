/*
 * Turns the page's JSON description of a cursor into a checked PointerPicture and gives such a
 * picture to the overlay window. Reading stops at the first bad field and returns a text that
 * names it, so a caller gets either a complete picture or an error. Setting is a separate step
 * that does nothing while there is no overlay window.
 */
#include "overlay/pointer_picture.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "state/window_labels.h"
#include "util/base64.h"
#include "util/json_values.h"
#include "util/log.h"

namespace scorvel::overlay {

namespace {

// An integer field of the picture within [low, high].
std::expected<int, std::string> read_bounded(const shell::Json& value, std::string_view key, int low, int high) {
  auto found = value.find(key);
  if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  auto number = json::read_u32(*found);
  if (!number) return std::unexpected(fmt::format("field `{}`: {}", key, number.error()));
  // The bounds are compared as unsigned, so callers must pass a low and high of zero or more; the
  // largest accepted value then fits the int returned below.
  if (*number < static_cast<std::uint32_t>(low) || *number > static_cast<std::uint32_t>(high))
    return std::unexpected(
        fmt::format("field `{}`: invalid value: {}, expected an integer from {} to {}", key, *number, low, high));
  return static_cast<int>(*number);
}

}  // namespace

std::expected<platform::PointerPicture, std::string> read_pointer_picture(const shell::Json& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct PointerPicture"));
  platform::PointerPicture picture;
  auto width = read_bounded(value, "width", 1, kPointerPictureMaxSide);
  if (!width) return std::unexpected(width.error());
  auto height = read_bounded(value, "height", 1, kPointerPictureMaxSide);
  if (!height) return std::unexpected(height.error());
  auto scale = read_bounded(value, "scale", 1, kPointerPictureMaxScale);
  if (!scale) return std::unexpected(scale.error());
  // The hot spot is in logical pixels, so its limit depends on width and scale, which must be read
  // first; a scale of at least 1 also keeps the division valid. A width of 32 at scale 2 allows 0
  // to 15, as 31 / 2 is 15, and 15 × 2 = 30 still lies inside the picture.
  auto hot_x = read_bounded(value, "hotX", 0, (*width - 1) / *scale);
  if (!hot_x) return std::unexpected(hot_x.error());
  auto hot_y = read_bounded(value, "hotY", 0, (*height - 1) / *scale);
  if (!hot_y) return std::unexpected(hot_y.error());
  auto found = value.find("rgba");
  if (found == value.end()) return std::unexpected(std::string("missing field `rgba`"));
  auto text = json::read_string(*found);
  if (!text) return std::unexpected(fmt::format("field `rgba`: {}", text.error()));
  auto bytes = base64::decode(*text);
  if (!bytes) return std::unexpected(fmt::format("field `rgba`: {}", bytes.error()));
  // Widened before multiplying, so the product is computed as size_t. A 32 × 32 picture needs
  // exactly 4096 bytes; shorter and longer data are both refused.
  const std::size_t expected = static_cast<std::size_t>(*width) * *height * 4;
  if (bytes->size() != expected)
    return std::unexpected(
        fmt::format("field `rgba`: {} bytes, expected {} ({} × {} × 4)", bytes->size(), expected, *width, *height));
  picture.image = {*width, *height, std::move(*bytes)};
  picture.scale = *scale;
  picture.hot_x = *hot_x;
  picture.hot_y = *hot_y;
  return picture;
}

void set_overlay_pointer_picture(shell::App& app, std::optional<platform::PointerPicture> picture) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  // Described before the move below, because the log line still needs the size and scale
  // afterwards.
  const std::string made =
      picture ? fmt::format("{}x{} at scale {}", picture->image.width, picture->image.height, picture->scale) : "";
  if (!overlay->set_pointer_picture(std::move(picture))) return;
  if (made.empty())
    log::info(log::target::overlay, "Overlay pointer picture removed");
  else
    log::info(log::target::overlay, "Overlay pointer picture set: {}", made);
}

}  // namespace scorvel::overlay
