/*
 * Turns pixels into a pin window and cleans up after it. create_pin claims the warm window if its
 * page is ready, writes the PNG and stores the record; open_pin_window then places that window, or
 * builds a cold one, and covers it with the native picture until the page takes over. Each window
 * is registered under its label with its files, and the Destroyed event uses that entry to forget
 * the pin and delete them, so registration has to come before anything can destroy the window. The
 * show watchdog, the forced show and the capture hand-over decide when a hidden pin appears. A
 * pass over the temp folder removes images left by earlier runs.
 */
#include "pin/pin_windows.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "platform/file.h"
#include "shell/disk_writes.h"
#include "state/app_state.h"
#include "util/app_error.h"
#include "util/log.h"
#include "util/png_codec.h"
#include "state/dom_events.h"
#include "state/window_labels.h"

namespace scorvel::pin {

namespace fs = std::filesystem;

namespace {


PinManager& manager(shell::App& app) { return app.state<PinManager>(); }

// A pin's image files go on the blocking pool: the UI thread does not wait for the disk.
void delete_files(shell::App& app, std::string path, std::string shown_path) {
  // The paths are moved into the task because it runs after this call has returned; an empty one
  // means there is no such file.
  shell::write_off_ui(app.tasks(), [path = std::move(path), shown_path = std::move(shown_path)] {
    for (const auto& file : {path, shown_path})
      if (!file.empty()) platform::remove_file(file);
  });
}

void delete_files(shell::App& app, const CreatedPin& pin) { delete_files(app, pin.path, pin.shown_path); }

// Destroys a warm window a pin took but will not use; when the window is already gone the slot
// is emptied instead.
void drop_warm_window(shell::App& app, const std::string& label) {
  // A successful destroy needs nothing more here: the Destroyed handler removes the registration
  // and clears the slot if it still holds this label.
  if (auto window = app.get_window(label); window && window->destroy()) return;
  clear_warm_pin_label(manager(app), label);
}

void register_window(shell::App& app, const std::string& label, PinWindowRegistration registration) {
  auto& pins = manager(app);
  auto windows = pins.windows.lock();
  (*windows)[label] = std::move(registration);
}

// The image as the host paints it (blue, green, red, unused byte per pixel).
std::shared_ptr<const std::vector<std::uint8_t>> native_picture(PinPixels image) {
  // Red and blue swap places and the alpha is replaced by 255: an input pixel 10, 20, 30, 128
  // becomes 30, 20, 10, 255.
  auto picture = std::make_shared<std::vector<std::uint8_t>>(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    (*picture)[i] = image.rgba[i + 2];
    (*picture)[i + 1] = image.rgba[i + 1];
    (*picture)[i + 2] = image.rgba[i];
    (*picture)[i + 3] = 255;
  }
  return picture;
}

// The pin's image painted natively where its page will show it: the window shows the pin from
// its first frame on, before its page has loaded and painted the image (which comes up to
// hundreds of milliseconds after the map on a busy machine); the glow around it waits for the
// page.
void cover_with_picture(shell::Window& window, const CreatedPin& pin) {
  // A pin with its own shown size is skipped: the picture has the full image size and would not
  // fit the smaller window.
  if (!pin.picture || pin.shown_width || pin.shown_height) return;
  // The frame starts one margin in from the window's corner, because the window is larger than the
  // image by pad_px on every side.
  const platform::FrozenFrame frame{.width = static_cast<int>(pin.width), .height = static_cast<int>(pin.height),
                                    .stride = static_cast<int>(pin.width) * 4, .x = pin.pad_px, .y = pin.pad_px,
                                    .pixels = pin.picture};
  if (auto shown = window.show_frozen_cover(frame); !shown)
    log::debug(log::target::pin, "pin {} picture not shown: {}", pin.label, shown.error());
}

std::expected<void, std::string> place(shell::Window& window, const CreatedPin& pin) {
  // pin.x and pin.y are the image's corner on the screen, not the window's. A shown size of 0
  // means the image is shown at its full size.
  const auto rect = pin_window_rect(pin.x, pin.y, pin.shown_width ? pin.shown_width : pin.width,
                                    pin.shown_height ? pin.shown_height : pin.height, pin.pad_px);
  if (auto moved = window.set_position({rect.x, rect.y}); !moved) return moved;
  return window.set_size({rect.width, rect.height});
}

bool usable(std::optional<shell::Window>& window) {
  if (!window) return false;
  // A failed query counts as unusable, the same as a missing window.
  auto enabled = window->is_enabled();
  return enabled && *enabled;
}

void show_check(shell::App& app, std::string label, std::uint64_t generation, std::size_t index,
                std::chrono::milliseconds elapsed);

void schedule_show_check(shell::App& app, std::string label, std::uint64_t generation, std::size_t index,
                         std::chrono::milliseconds elapsed) {
  // Running past the last wait ends the watch; no further timer is set.
  const auto& checks = manager(app).timings.show_checks;
  if (index >= checks.size()) return;
  const auto wait = checks[index];
  // The task holds only values and gets the app as its argument, so no reference has to survive
  // the wait. With waits of 80 and 220 ms, the second check reports 300 ms.
  app.run_on_ui_after(wait, [label = std::move(label), generation, index, at = elapsed + wait](shell::App& owner) {
    show_check(owner, label, generation, index, at);
  });
}

void show_check(shell::App& app, std::string label, std::uint64_t generation, std::size_t index,
                std::chrono::milliseconds elapsed) {
  auto window = app.get_window(label);
  // The pin was closed in the meantime, so the watch ends here.
  if (!usable(window)) return;
  auto visible = window->is_visible();
  // A failed visibility query falls through and is handled as hidden.
  if (visible && *visible) return;
  log::warn(log::target::pin, "pin {} still hidden after {}ms; forcing show (gen={})", label, elapsed.count(),
            generation);
  // The pin's own capture is ended first, so a capture still running after this is taken for
  // another one. The pin must then stay hidden and be listed for that capture's end, and the next
  // check looks again.
  overlay::modules_above(app).end_capture(app, generation, false);
  if (hide_pin_during_capture(app, label)) {
    schedule_show_check(app, std::move(label), generation, index + 1, elapsed);
    return;
  }
  (void)force_show_pin_window(app, *window);
}

}  // namespace

shell::WindowDefinition pin_window_definition(const shell::App& app, const std::string& label, bool warm) {
  shell::WindowDefinition definition;
  definition.label = label;
  // A warm page has no pin yet and loads a common address; a cold page finds its label in the
  // fragment, for example index.html#pin/pin-3.
  definition.url = warm ? std::string(kWarmPinUrl) : "index.html#pin/" + label;
  definition.title = app.info().name + " Pin";
  // Only a placeholder size: place sets the real one when a pin takes the window.
  if (warm) {
    definition.width = 240;
    definition.height = 160;
  }
  // Stays hidden until it has been placed and sized, so it is not seen at a wrong spot.
  definition.visible = false;
  definition.decorations = false;
  definition.transparent = true;
  definition.always_on_top = true;
  definition.skip_taskbar = true;
  definition.focus = false;
  definition.resizable = false;
  definition.shadow = false;
  // A new pin never holds the program while the web process paints its first frame.
  definition.paint_when_drawn = true;
  definition.create = false;
  return definition;
}

platform::PhysicalRect pin_window_rect(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                       std::int32_t pad_px) {
  // Summed in 64 bits and capped, so a huge extent cannot wrap to a negative size. An image of 300
  // by 200 at (100, 50) with pad 12 gives a window at (88, 38) of 324 by 224.
  const auto span = [pad_px](std::uint32_t extent) {
    return static_cast<int>(std::min<std::int64_t>(std::int64_t(extent) + 2 * std::int64_t(pad_px), INT32_MAX));
  };
  return {x - pad_px, y - pad_px, span(width), span(height)};
}

void prewarm_pin_window(shell::App& app) {
  auto& pins = manager(app);
  // Warm windows are made only while a capture runs, and one at a time.
  if (!running_capture_generation(app) || clone_warm_pin_label(pins)) return;
  const std::string label = issue_pin_label(pins);
  {
    auto slot = lock_unless_poisoned(pins.warm);
    // Asked again under the lock that also fills the slot: another thread may have filled it since
    // the check above. The label just issued is then left unused, which only skips a number.
    if (!slot || (*slot)->pin) return;
    (*slot)->pin = WarmPin{label, false};
  }
  // Registered first: the page may report ready, and a pin take the window, as soon as it exists.
  register_window(app, label, {.warm = true, .path = {}});
  auto built = app.create_window(pin_window_definition(app, label, true));
  if (!built) {
    log::warn(log::target::pin, "Failed to prewarm pin window: {}", built.error());
    // Without a window no Destroyed event will come, so the slot and the registration are undone
    // by hand. The slot's lock is released inside this call, before the windows lock is taken.
    clear_warm_pin_label(pins, label);
    auto windows = pins.windows.lock();
    windows->erase(label);
    return;
  }
  bool keep = false;
  {
    auto slot = lock_unless_poisoned(pins.warm);
    // A window that a pin took in the meantime is the pin's: only an unclaimed one goes.
    keep = slot && (((*slot)->pin && (*slot)->pin->label == label) || (*slot)->taken == label);
  }
  // The slot was emptied or refilled while the window was being built and no pin took it, so
  // nothing would ever use or close this window.
  if (!keep) (void)built->destroy();
}

std::expected<std::string, std::string> write_pin_image(shell::App& app, PinPixels image, const std::string& label) {
  auto folder = platform::temp_image_folder(*app.platform().system);
  if (!folder) return std::unexpected(fmt::format("Failed to create pin temp dir: {}", folder.error()));
  // The file is named after the window label, which is not issued twice in one run, so two pins do
  // not share a file.
  const fs::path path = *folder / (label + ".png");
  auto png = png::encode_rgba(image.rgba, image.width, image.height);
  if (!png) return std::unexpected(fmt::format("Failed to encode pin image: {}", png.error()));
  if (auto written = platform::write_private_file(path, *png); !written) {
    const auto text = IoError::from_errno(written.error().error).message();
    // The opened flag separates a file that could not be created from one that failed during
    // writing.
    if (!written.error().opened) return std::unexpected(fmt::format("Failed to create pin image: {}", text));
    return std::unexpected(fmt::format("Failed to flush pin image: {}", text));
  }
  return path.string();
}

std::expected<CreatedPin, std::string> create_pin(shell::App& app, PinPixels image, double scale_factor,
                                                  std::int32_t x, std::int32_t y, Color background,
                                                  std::uint64_t generation) {
  auto& pins = manager(app);
  std::optional<std::string> warm_label;
  {
    // Until the warm page reports ready, or the slot empties, for a short while at most.
    auto slot = pins.warm.wait_until(
        [&pins](const WarmSlot& warm) { return pins.warm.is_poisoned() || !warm.pin || warm.pin->ready; },
        std::chrono::steady_clock::now() + pins.timings.warm_wait);
    // Asked again because the wait may have ended by timeout. A warm window that is not ready
    // stays in the slot and this pin gets a fresh label and a cold window.
    if (!pins.warm.is_poisoned() && slot->pin && slot->pin->ready) {
      warm_label = slot->pin->label;
      // Tells prewarm_pin_window, which may still be finishing on another thread, that the window
      // now belongs to a pin and must not be destroyed.
      slot->taken = *warm_label;
      slot->pin.reset();
    }
  }
  const std::string label = warm_label ? *warm_label : issue_pin_label(pins);
  // The warm window has been claimed by now, so the failures from here on must also give it up.
  if (image.width == 0 || image.height == 0) {
    if (warm_label) drop_warm_window(app, label);
    return std::unexpected(std::string("Pinned image is empty"));
  }
  auto path = write_pin_image(app, image, label);
  if (!path) {
    if (warm_label) drop_warm_window(app, label);
    return std::unexpected(path.error());
  }
  const PinPad pad = pin_pad(scale_factor);
  // Stored only after the file is written, so whoever finds the record also finds a finished
  // image. No shown copy is set here, so the page is told the full image's path.
  insert_pin(pins, label,
             {.path = *path, .pad = pad.pad, .generation = generation, .width = image.width,
              .height = image.height, .background = background});
  // The warm flag makes open_pin_window look for the existing window instead of building one.
  return CreatedPin{label,       *path,       scale_factor, x, y, pad.pad, image.width, image.height, background,
                    pad.pad_px, warm_label.has_value(), native_picture(image)};
}

// Opens the window for a pin made by create_pin and returns its label, leaving the window hidden.
// On an error the pin is already forgotten and its files are queued for deletion, so the caller
// has nothing left to undo.
std::expected<std::string, std::string> open_pin_window(shell::App& app, const CreatedPin& pin) {
  auto& pins = manager(app);
  if (pin.warm) {
    auto window = app.get_window(pin.label);
    if (usable(window)) {
      // From here the window's destruction deletes the pin's file.
      register_window(app, pin.label, {.warm = true, .path = pin.path, .shown_path = pin.shown_path});
      if (auto placed = place(*window, pin); !placed) {
        log::warn(log::target::pin, "Warm pin window setup failed: {}", placed.error());
        forget_pin(pins, pin.label);
        delete_files(app, pin);
        (void)window->destroy();
        return std::unexpected(fmt::format("Warm pin window setup failed: {}", placed.error()));
      }
      cover_with_picture(*window, pin);
      // The stored record is preferred because it carries the capture generation; if it has gone,
      // the same picture is described from the pin itself.
      auto record = find_pin(pins, pin.label);
      PinImage image = record ? *record
                              : PinImage{.path = pin.path, .shown_path = pin.shown_path, .pad = pin.pad, .generation = 0,
                                         .width = pin.width, .height = pin.height, .background = pin.background};
      auto payload = write_pin_payload(pin_payload(pin.label, image));
      bool sent = false;
      std::string why = payload ? std::string() : payload.error();
      if (payload) {
        if (auto delivered = app.emit_to_listening(pin.label, "pin-image", shell::Json::parse(*payload)); delivered) {
          sent = true;
        } else {
          why = delivered.error();
        }
      }
      // A failed handoff does not fail the pin: the window is placed, registered and covered with
      // the picture, so its label is still returned and it can be shown without the page's answer.
      if (!sent) {
        log::warn(log::target::pin, "Warm pin handoff emit failed ({}); keeping window for backend show", why);
        (void)window->dispatch_dom_event(kPinRetryDomEvent);
      }
      return pin.label;
    }
    log::warn(log::target::pin, "Warm pin label {} missing; falling back to cold window", pin.label);
  }
  // Replaces the warm registration under the same label, and is set before the window exists so
  // that its destruction finds the files.
  register_window(app, pin.label, {.warm = false, .path = pin.path, .shown_path = pin.shown_path});
  auto built = app.create_window(pin_window_definition(app, pin.label, false));
  // No window means no Destroyed event, so the registration, the record and the files are removed
  // here. The inner block releases the windows lock before forget_pin takes the lock on the
  // records.
  if (!built) {
    {
      auto windows = pins.windows.lock();
      windows->erase(pin.label);
    }
    forget_pin(pins, pin.label);
    delete_files(app, pin);
    return std::unexpected(fmt::format("Failed to create pin window: {}", built.error()));
  }
  // Here the window exists, so the registration is left for its Destroyed event to remove.
  if (auto placed = place(*built, pin); !placed) {
    forget_pin(pins, pin.label);
    delete_files(app, pin);
    (void)built->destroy();
    return std::unexpected(fmt::format("Failed to position pin window: {}", placed.error()));
  }
  cover_with_picture(*built, pin);
  return pin.label;
}

void show_pin_over_capture(shell::App& app, const CreatedPin& pin, std::uint64_t generation) {
  // Without the native picture the window would appear empty until its page has painted.
  if (!pin.picture) return;
  auto window = app.get_window(pin.label);
  if (!usable(window)) return;
  // Shown first and the capture ended after: if showing fails, the capture goes on and the pin can
  // still come up in the usual way.
  if (auto shown = force_show_pin_window(app, *window); !shown) {
    log::debug(log::target::pin, "pin {} not shown over its capture: {}", pin.label, shown.error());
    return;
  }
  overlay::modules_above(app).end_capture(app, generation, false);
}

// Undoes create_pin for a pin that will not be used, whether or not it has a window yet.
void abandon_pin(shell::App& app, const CreatedPin& pin) {
  auto& pins = manager(app);
  forget_pin(pins, pin.label);
  delete_files(app, pin);
  if (auto window = app.get_window(pin.label)) {
    (void)window->destroy();
  } else if (pin.warm) {
    clear_warm_pin_label(pins, pin.label);
  }
}

void spawn_pin_show_thread(shell::App& app, const std::string& label, std::uint64_t generation) {
  // Runs on timers of the UI loop, starting with the first wait and no time elapsed.
  schedule_show_check(app, label, generation, 0, std::chrono::milliseconds(0));
}

// Shows a pin without taking the keyboard from someone drawing on the overlay. The overlay is
// remembered only if it has the focus before the show, and gets it back only if the pin ended up
// with it.
std::expected<void, std::string> force_show_pin_window(shell::App& app, shell::Window& window) {
  const bool drawing = *lock_or_recover(app.state<state::AppState>().overlay_mode) == state::OverlayMode::Drawing;
  std::optional<shell::Window> overlay;
  if (drawing) {
    auto candidate = app.get_window(kOverlayLabel);
    if (usable(candidate)) {
      if (auto focused = candidate->is_focused(); focused && *focused) overlay = candidate;
    }
  }
  auto visible = window.is_visible();
  // A window already on screen is not shown again, only raised.
  if (!visible || !*visible) {
    if (auto shown = window.show_inactive(); !shown) return shown;
  }
  if (overlay) {
    if (auto focused = window.is_focused(); focused && *focused) {
      if (auto back = overlay->set_focus(); !back) return back;
    }
  }
  (void)window.raise();
  return {};
}

void close_pin_window(shell::App& app, const std::string& label) {
  // Forgotten at once, so lookups miss the pin even before the window is gone. The files are
  // deleted by the Destroyed handler, which has their paths in the registration.
  forget_pin(manager(app), label);
  if (auto window = app.get_window(label)) {
    // Done before the destroy, while the pin window still exists to hand the keyboard on.
    overlay::pass_keyboard_to_overlay(app, *window);
    (void)window->destroy();
  }
}

void on_pin_window_event(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEventKind::DragEnded && is_pin_label(window.label())) {
    overlay::keyboard_back_after_drag(window.app(), window);
    return;
  }
  if (event.kind != shell::WindowEventKind::Destroyed) return;
  shell::App& app = window.app();
  auto* pins = app.try_state<PinManager>();
  if (!pins) return;
  std::optional<PinWindowRegistration> registration;
  {
    auto windows = pins->windows.lock();
    if (auto it = windows->find(window.label()); it != windows->end()) {
      // Taken out of the table, so a second Destroyed event for this label finds nothing and
      // deletes nothing.
      registration = std::move(it->second);
      windows->erase(it);
    }
  }
  if (!registration) return;
  if (registration->warm) clear_warm_pin_label(*pins, window.label());
  std::string path = registration->path;
  std::string shown_path = registration->shown_path;
  // A pin can claim a warm window and lose it before open_pin_window registers the paths. The
  // record then still knows the files, so it has to be read before forget_pin below.
  if (path.empty()) {
    if (auto record = find_pin(*pins, window.label())) {
      path = record->path;
      shown_path = record->shown_path;
    }
  }
  forget_pin(*pins, window.label());
  delete_files(app, std::move(path), std::move(shown_path));
}

void remove_stale_pin_images(shell::App& app) {
  // On the blocking pool; a pin this run makes before the pass gets there is written after the
  // start and stays (pins are numbered afresh each run, so names alone cannot tell).
  const auto started = fs::file_time_type::clock::now();
  shell::write_off_ui(app.tasks(), [handle = app.handle(), started] {
    // The app may be gone by the time the task runs; the lease keeps it alive for the pass, or the
    // pass is dropped.
    auto lease = handle.lease();
    if (!lease) return;
    auto folder = platform::temp_image_folder(*lease->platform().system);
    if (!folder) return;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.size() < 4 || !name.starts_with("pin-")) continue;
      // Files with other names or endings in this folder are left alone.
      if (!name.ends_with(".png") && !name.ends_with(".bmp")) continue;
      std::error_code time_ec;
      const auto written = fs::last_write_time(it->path(), time_ec);
      // A file whose time cannot be read is kept, as it might belong to a pin of this run.
      if (time_ec || written >= started) continue;
      platform::remove_file(it->path());
    }
  });
}

}  // namespace scorvel::pin
