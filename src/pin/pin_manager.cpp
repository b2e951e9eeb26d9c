/*
 * Keeps the shared book of open pins: image records by window label, the warm slot, and the list
 * of pins a capture has to give back. Records are immutable and handed out as shared pointers, so
 * a reader can go on using one after the pin is forgotten. The lookup and update functions lock
 * one part for one step and treat a poisoned lock as nothing stored. The rest is arithmetic and
 * text: the margin, the average colour and the payload the page receives.
 */
#include "pin/pin_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "overlay/modules_above.h"
#include "shell/app.h"
#include "state/window_labels.h"

namespace scorvel::pin {

// The counter hands back its old value, so the first label of a fresh manager ends in 1; as it is
// atomic, two threads cannot get the same number.
std::string issue_pin_label(PinManager& pins) { return fmt::format("{}{}", kPinLabelPrefix, pins.next_pin_id.fetch_add(1) + 1); }

std::shared_ptr<const PinImage> find_pin(PinManager& pins, const std::string& label) {
  auto map = lock_unless_poisoned(pins.pins);
  if (!map) return nullptr;
  auto it = (*map)->find(label);
  return it == (*map)->end() ? nullptr : it->second;
}

void insert_pin(PinManager& pins, const std::string& label, PinImage image) {
  // Built before the lock is taken. An existing record under the same label is replaced, while its
  // readers keep the old one.
  auto record = std::make_shared<const PinImage>(std::move(image));
  if (auto map = lock_unless_poisoned(pins.pins)) (**map)[label] = std::move(record);
}

void forget_pin(PinManager& pins, const std::string& label) {
  std::shared_ptr<const PinImage> released;  // released after the lock
  auto map = lock_unless_poisoned(pins.pins);
  if (!map) return;
  if (auto it = (*map)->find(label); it != (*map)->end()) {
    released = std::move(it->second);
    (*map)->erase(it);
  }
}

std::optional<std::string> clone_warm_pin_label(PinManager& pins) {
  auto slot = lock_unless_poisoned(pins.warm);
  if (!slot || !(*slot)->pin) return std::nullopt;
  return (*slot)->pin->label;
}

void clear_warm_pin_label(PinManager& pins, const std::string& label) {
  auto slot = lock_unless_poisoned(pins.warm);
  // The label is compared first, so a late cleanup of one window cannot empty the slot of a newer
  // one.
  if (slot && (*slot)->pin && (*slot)->pin->label == label) (*slot)->pin.reset();
}

std::optional<std::uint64_t> running_capture_generation(shell::App& app) {
  return overlay::modules_above(app).active_capture(app);
}

std::vector<std::string> pinned_labels(PinManager& pins) {
  std::vector<std::string> labels;
  if (auto map = lock_unless_poisoned(pins.pins))
    for (const auto& [label, image] : **map) labels.push_back(label);
  return labels;
}

std::vector<std::string> take_capturable_pins(PinManager& pins, std::optional<std::uint64_t> generation) {
  auto guard = lock_unless_poisoned(pins.capturable_pins);
  if (!guard || !(*guard)->has_value()) return {};
  // The list of another capture stays stored for that capture to take.
  if (generation && (**guard)->generation != *generation) return {};
  auto labels = std::move((**guard)->labels);
  (*guard)->reset();
  return labels;
}

std::vector<std::string> capturable_pin_labels(PinManager& pins) {
  auto guard = lock_unless_poisoned(pins.capturable_pins);
  if (!guard || !(*guard)->has_value()) return {};
  return (**guard)->labels;
}

void set_capturable_pins(PinManager& pins, std::uint64_t generation, std::vector<std::string> labels) {
  if (auto guard = lock_unless_poisoned(pins.capturable_pins))
    **guard = CapturablePins{.labels = std::move(labels), .generation = generation};
}

void merge_capturable_pins(PinManager& pins, std::uint64_t generation, const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  auto guard = lock_unless_poisoned(pins.capturable_pins);
  if (!guard) return;
  auto& list = *guard;
  if (!list->has_value()) {
    CapturablePins fresh{.labels = {}, .generation = generation};
    for (const auto& label : labels)
      if (std::find(fresh.labels.begin(), fresh.labels.end(), label) == fresh.labels.end())
        fresh.labels.push_back(label);
    *list = std::move(fresh);
    return;
  }
  // The stored generation stays even when the argument differs, and a listed label keeps its
  // place: pin-1, pin-2 merged with pin-2, pin-3 gives pin-1, pin-2, pin-3.
  auto& stored = (*list)->labels;
  for (const auto& label : labels)
    if (std::find(stored.begin(), stored.end(), label) == stored.end()) stored.push_back(label);
}

bool hide_pin_during_capture(shell::App& app, const std::string& label) {
  auto running = running_capture_generation(app);
  if (!running) return false;
  const std::uint64_t generation = *running;
  if (auto window = app.get_window(label)) {
    if (auto enabled = window->is_enabled(); enabled && *enabled) (void)window->hide();
  }
  // Listed even when the window is gone or could not be hidden: the true result tells the caller
  // to leave the showing to the capture's end.
  merge_capturable_pins(app.state<PinManager>(), generation, {label});
  return true;
}

PinPad pin_pad(double scale_factor) {
  // NaN and infinity count as scale 1. At scale 1.1, 13.2 rounds to 13 physical pixels, and 13 /
  // 1.1 gives about 11.82 logical ones, so both values describe the same whole-pixel margin.
  const double s = std::isfinite(scale_factor) ? std::max(scale_factor, 1.0) : 1.0;
  const double rounded = std::round(12.0 * s);  // halves away from zero
  const double limited = std::clamp(rounded, 0.0, double(std::numeric_limits<std::int32_t>::max()));
  const int pad_px = static_cast<int>(limited);
  return {pad_px, pad_px / s};
}

std::string color_hex(Color color) {
  // Red sits in the lowest byte: 0x332211 prints as #112233.
  return fmt::format("#{:02x}{:02x}{:02x}", color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
}

std::expected<std::string, std::string> write_pin_payload(const PinPayload& payload) {
  // dump throws on text that is not valid UTF-8, which a path may hold; the caller gets that as an
  // error.
  try {
    nlohmann::ordered_json json;
    json["label"] = payload.label;
    json["path"] = payload.path;
    json["width"] = payload.width;
    json["height"] = payload.height;
    json["background"] = color_hex(payload.background);
    json["pad"] = payload.pad;
    return json.dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

PinPayload pin_payload(const std::string& label, const PinImage& image) {
  return {label, image.shown_path.empty() ? image.path : image.shown_path, image.width, image.height, image.background,
          image.pad};
}

Color average_color(const std::uint8_t* rgba, std::size_t n) {
  if (n < 4) return rgb(0x11, 0x11, 0x11);
  // n counts bytes but step counts pixels: 400,000 bytes are 100,000 pixels, which gives step 12
  // and 8,334 samples, the last at pixel 99,996 and so inside the buffer.
  const std::size_t step = std::max<std::size_t>(n / 32768, 1);
  const std::size_t samples = (n / 4 - 1) / step + 1;
  std::uint64_t r = 0, g = 0, b = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t at = i * 4 * step;
    r += rgba[at];
    g += rgba[at + 1];
    b += rgba[at + 2];
  }
  return rgb(std::uint8_t(r / samples), std::uint8_t(g / samples), std::uint8_t(b / samples));
}

}  // namespace scorvel::pin
