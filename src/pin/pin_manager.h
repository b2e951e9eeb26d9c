#pragma once
// The pinned images: window labels, the image record of every open pin window, the hidden
// pre-warmed pin window of a running capture, and the pin windows a capture made visible to its
// grab. One record for the process, managed by the shell; each lock is taken alone and held only
// for the steps of one operation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/guarded.h"

namespace scorvel::shell {
class App;
}

namespace scorvel::pin {

// A colour as average_color gives it: bits 0-7 red, 8-15 green, 16-23 blue.
using Color = std::uint32_t;
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}

// One pinned picture; never changed once made, shared by the map and its readers.
struct PinImage {
  std::string path;  // the PNG file
  // A copy scaled down to the size the pin shows at, which its page shows instead: a page that
  // holds an image far larger than the screen keeps its web process, and so the window, busy for
  // a second at each first paint. Empty: the page shows `path`.
  std::string shown_path;
  double pad = 12;   // margin around the image, logical pixels
  std::uint64_t generation = 0;  // the capture it came from; 0 for the clipboard
  std::uint32_t width = 0;       // physical pixels
  std::uint32_t height = 0;
  Color background = 0;
};

struct WarmPin {
  std::string label;
  bool ready = false;  // its page has reported ready
};

struct CapturablePins {
  std::vector<std::string> labels;
  std::uint64_t generation = 0;
};

// What the pin page is told about its pin.
struct PinPayload {
  std::string label;
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color background = 0;
  double pad = 12;
};

// Every wait of the pins, read from the application's clock.
struct PinTimings {
  std::chrono::milliseconds warm_wait{100};
  // The native picture of a pin stays this long after its page asked to be shown with the image
  // loaded: the window shows the page's new frame some frames after the page drew it.
  std::chrono::milliseconds picture_hand_over{100};
  // Between the show watchdog's checks: they fall 80, 300, 1000 and 3000 ms after its start.
  std::vector<std::chrono::milliseconds> show_checks{std::chrono::milliseconds(80), std::chrono::milliseconds(220),
                                                     std::chrono::milliseconds(700), std::chrono::milliseconds(2000)};
  int clipboard_attempts = 4;
  std::chrono::milliseconds clipboard_retry{20};
  // How long one clipboard read waits for the owner to say what it offers (the loop runs
  // meanwhile), and then for all of an offered image: near the size limit its bytes come in many
  // pieces, for seconds on a busy machine.
  std::chrono::milliseconds clipboard_read_timeout{250};
  std::chrono::milliseconds clipboard_transfer_timeout{20000};
};

// How a pin window's destruction is handled: the pin is forgotten and its file deleted; a warm
// window also empties the warm slot when it still holds its label.
struct PinWindowRegistration {
  bool warm = false;
  std::string path;  // the image file; empty for a warm window no pin has taken yet
  std::string shown_path;  // its scaled-down copy, if any
};

// The warm slot: the pin window made ahead for the running capture, and the last warm label a
// pin took (that window is the pin's now). The pin maker waits on it for the warm page to report
// ready.
struct WarmSlot {
  std::optional<WarmPin> pin;
  std::string taken;
};

struct PinManager {
  std::atomic<std::uint64_t> next_pin_id{0};
  Guarded<std::unordered_map<std::string, std::shared_ptr<const PinImage>>> pins;
  Guarded<WarmSlot> warm;
  Guarded<std::optional<CapturablePins>> capturable_pins;
  // The destroy handling of each pin window.
  Guarded<std::unordered_map<std::string, PinWindowRegistration>> windows;
  PinTimings timings;
  // A pin from the clipboard is reading the clipboard or writing its image (UI thread only): a
  // second press waits for nothing and does nothing.
  bool clipboard_pin_running = false;
};

// The running capture's generation, none between captures. The capture builds on the pins, so
// they ask it through the overlay's way up.
std::optional<std::uint64_t> running_capture_generation(shell::App& app);

// "pin-" and the next number of the run, starting at 1.
std::string issue_pin_label(PinManager& pins);

std::shared_ptr<const PinImage> find_pin(PinManager& pins, const std::string& label);
void insert_pin(PinManager& pins, const std::string& label, PinImage image);
void forget_pin(PinManager& pins, const std::string& label);

std::optional<std::string> clone_warm_pin_label(PinManager& pins);
void clear_warm_pin_label(PinManager& pins, const std::string& label);

// The labels of every pin the table holds.
std::vector<std::string> pinned_labels(PinManager& pins);

// The pins a capture shows in its picture and gives back at its end: what the list holds (empty
// when none, or when it belongs to another capture than `generation`), taken out of it, and the
// list a capture starts with.
std::vector<std::string> take_capturable_pins(PinManager& pins, std::optional<std::uint64_t> generation = std::nullopt);
std::vector<std::string> capturable_pin_labels(PinManager& pins);
void set_capturable_pins(PinManager& pins, std::uint64_t generation, std::vector<std::string> labels);

// Adds the labels to the capture's list (kept in order, without duplicates); the first merge of
// a capture sets its generation, later ones keep it.
void merge_capturable_pins(PinManager& pins, std::uint64_t generation, const std::vector<std::string>& labels);

// During a capture: hides the pin window and lists it for the capture's end (true). False, and
// nothing happens, when no capture runs.
bool hide_pin_during_capture(shell::App& app, const std::string& label);

// The margin around a pin image: round(12 × s) physical pixels and that / s logical pixels,
// with s = max(scale factor, 1).
struct PinPad {
  int pad_px = 12;
  double pad = 12;
};
PinPad pin_pad(double scale_factor);

// "#rrggbb", lower case.
std::string color_hex(Color color);

// The payload as compact JSON, keys in the order label, path, width, height, background, pad.
std::expected<std::string, std::string> write_pin_payload(const PinPayload& payload);
// What the page is told of `image`: the path of its shown copy when it has one.
PinPayload pin_payload(const std::string& label, const PinImage& image);

// The mean red, green and blue of up to about 8,192 sampled pixels of an RGBA buffer;
// #111111 for a buffer without a whole pixel.
Color average_color(const std::uint8_t* rgba, std::size_t size);

}  // namespace scorvel::pin
