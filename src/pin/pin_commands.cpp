#include "pin/pin_commands.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "clipboard/clipboard_writer.h"
#include "overlay/modules_above.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "platform/file.h"
#include "shell/task_runtime.h"
#include "util/app_error.h"
#include "util/log.h"
#include "util/png_codec.h"
#include "util/utf.h"
#include "state/app_state.h"
#include "state/window_labels.h"

namespace scorvel::pin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissing = "Pinned image is missing";

std::expected<std::shared_ptr<const PinImage>, std::string> caller_pin(shell::App& app, const std::string& caller) {
  if (auto window = caller_window(app, caller); !window) return std::unexpected(window.error());
  auto record = find_pin(app.state<PinManager>(), caller);
  if (!record) return std::unexpected(std::string(kMissing));
  return record;
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(IoError::from_errno(errno).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(IoError::from_errno(errno).message());
  return bytes;
}

bool forbidden_in_name(char32_t c) {
  if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

// Writes beside the target first and puts the file in place in one step, so a failed save never
// leaves the user's existing file half written.
std::expected<void, std::string> write_replacing(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  fs::path temp = target;
  temp += fmt::format(".{}.part", randombytes_random());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = platform::write_file_synced(temp, text); !written) {
    if (written.error().opened) platform::remove_file(temp);
    return std::unexpected(IoError::from_errno(written.error().error).message());
  }
  if (auto replaced = platform::replace_file(temp, target); !replaced) {
    platform::remove_file(temp);
    return std::unexpected(IoError::from_errno(replaced.error()).message());
  }
  return {};
}

}  // namespace

std::expected<shell::Window, std::string> caller_window(shell::App& app, const std::string& label) {
  if (label.empty()) return std::unexpected(std::string("current webview is not a WebviewWindow"));
  auto window = app.get_window(label);
  if (!window) return std::unexpected(std::string("current webview is not a WebviewWindow"));
  return *window;
}

std::expected<std::vector<std::uint8_t>, std::string> read_pin_png(const std::string& path) {
  auto bytes = read_bytes(path);
  if (path.size() >= 4 && path.ends_with(".png")) {
    if (!bytes) return std::unexpected(fmt::format("Failed to read pinned image: {}", bytes.error()));
    return bytes;
  }
  if (!bytes) return std::unexpected(fmt::format("Failed to open pinned image: {}", bytes.error()));
  // Our own files are PNG whatever their name says; no other format is written.
  auto pixels = png::decode_image(*bytes);
  if (!pixels) return std::unexpected(fmt::format("Failed to decode pinned image: {}", pixels.error()));
  auto encoded = png::encode_rgba(pixels->rgba, pixels->width, pixels->height);
  if (!encoded) return std::unexpected(fmt::format("Failed to encode PNG: {}", encoded.error()));
  return encoded;
}

std::expected<std::string, std::string> get_pin_image(shell::App& app, const std::string& caller) {
  auto record = caller_pin(app, caller);
  if (!record) return std::unexpected(record.error());
  return write_pin_payload(pin_payload(caller, **record));
}

std::expected<std::string, std::string> get_pin_data_url(shell::App& app, const std::string& caller) {
  auto record = caller_pin(app, caller);
  if (!record) return std::unexpected(record.error());
  // What the page shows: the scaled-down copy when there is one.
  const auto& image = **record;
  auto bytes = read_pin_png(image.shown_path.empty() ? image.path : image.shown_path);
  if (!bytes) return std::unexpected(bytes.error());
  std::string base64(sodium_base64_ENCODED_LEN(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), bytes->data(), bytes->size(), sodium_base64_VARIANT_ORIGINAL);
  base64.resize(base64.size() - 1);  // the terminating NUL
  return "data:image/png;base64," + base64;
}

std::expected<void, std::string> pin_warm_ready(shell::App& app, const std::string& caller) {
  if (auto window = caller_window(app, caller); !window) return std::unexpected(window.error());
  auto& pins = app.state<PinManager>();
  auto slot = lock_unless_poisoned(pins.warm);
  if (slot && (*slot)->pin && (*slot)->pin->label == caller) (*slot)->pin->ready = true;
  return {};
}

namespace {

// The page has its image and is on the screen: the native picture goes once its frame has
// reached the window.
void hand_picture_to_page(shell::App& app, const std::string& label) {
  app.run_on_ui_after(app.state<PinManager>().timings.picture_hand_over, [label](shell::App& owner) {
    if (auto window = owner.get_window(label)) (void)window->hide_frozen_cover();
  });
}

}  // namespace

std::expected<void, std::string> show_pin_window(shell::App& app, const std::string& caller) {
  auto window = caller_window(app, caller);
  if (!window) return std::unexpected(window.error());
  if (!is_pin_label(caller)) return std::unexpected(std::string("Not a pin window"));
  auto record = find_pin(app.state<PinManager>(), caller);
  if (!record) return std::unexpected(std::string(kMissing));
  // Timed by the capture pin benchmark from these two lines.
  log::debug(log::target::pin, "pin {} asks to be shown (gen={})", caller, record->generation);
  overlay::modules_above(app).end_capture(app, record->generation, false);
  // A capture's pin shown before its page had the image is on screen already, and a newer
  // capture has taken it into its picture: only a hidden pin waits for that capture's end.
  const bool visible = window->is_visible().value_or(false);
  if (!visible && hide_pin_during_capture(app, caller)) return {};
  auto shown = record->generation != 0 ? force_show_pin_window(app, *window) : window->show_inactive();
  log::debug(log::target::pin, "pin {} is shown", caller);
  hand_picture_to_page(app, caller);
  return shown;
}

std::string save_file_name(const std::optional<std::string>& requested) {
  constexpr std::string_view kDefault = "Tindrelo-pin.png";
  if (!requested) return std::string(kDefault);
  std::string_view name = *requested;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  if (!name.ends_with(".png")) return std::string(kDefault);
  if (!utf::is_valid_utf8(name)) return std::string(kDefault);
  // Every refused character lies in the first plane, so UTF-16 units tell them.
  for (char16_t c : utf::utf8_to_utf16(name))
    if (forbidden_in_name(c)) return std::string(kDefault);
  return std::string(name);
}

void pin_save(shell::App& app, const std::string& caller, const std::optional<std::string>& file_name,
              SaveDone done) {
  auto record = caller_pin(app, caller);
  if (!record) return done(std::unexpected(record.error()));
  platform::Dialogs* dialogs = app.platform().dialogs;
  if (!dialogs) return done(false);
  const bool chinese = app.state<state::AppState>().chinese_ui.load();
  platform::SaveDialogOptions options;
  options.title = chinese ? "保存图片" : "Save image";
  options.file_name = save_file_name(file_name);
  options.filters = {{chinese ? "PNG 图片" : "PNG image", {"png"}}};
  // Above its pin (which stays on top of everything else), in the user's pictures.
  if (auto window = app.get_window(caller))
    if (auto handle = window->native_window()) options.parent = *handle;
  if (const platform::System* system = app.platform().system)
    if (auto pictures = system->known_folder(platform::KnownFolder::Pictures)) options.folder = *pictures;
  // The dialog stays open as long as the user likes and no worker waits for it: its answer
  // writes the file on a worker, which answers then.
  dialogs->choose_save_target(options, [handle = app.handle(), path = (*record)->path,
                                        done](std::optional<platform::SaveTarget> target) mutable {
    if (!target) return done(false);
    if (!target->path) return done(std::unexpected(fmt::format("Invalid save path: {} is not a local file", target->uri)));
    auto write = [path, to = *target->path, done]() {
      auto bytes = read_pin_png(path);
      if (!bytes) return done(std::unexpected(bytes.error()));
      if (auto written = write_replacing(to, *bytes); !written)
        return done(std::unexpected(fmt::format("Failed to save image: {}", written.error())));
      done(true);
    };
    auto lease = handle.lease();
    if (!lease || !lease->tasks().spawn_blocking(write)) done(std::unexpected(std::string(shell::kDropped)));
  });
}

std::expected<void, std::string> pin_close(shell::App& app, const std::string& caller) {
  auto window = caller_window(app, caller);
  if (!window) return std::unexpected(window.error());
  close_pin_window(app, caller);
  return {};
}

std::expected<void, std::string> pin_copy(shell::App& app, const std::string& caller) {
  auto record = caller_pin(app, caller);
  if (!record) return std::unexpected(record.error());
  auto bytes = read_pin_png((*record)->path);
  if (!bytes) return std::unexpected(bytes.error());
  return clipboard::copy_png_to_clipboard(app, *bytes);
}

}  // namespace scorvel::pin
