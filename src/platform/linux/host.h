#pragma once
// The window host on GTK 3 and WebKitGTK 4.1: GLib's default main loop, one GtkWindow with a
// WebKitWebView per window, the page channel (a script message handler "ipc" and an injected
// window.__SCORVEL_IPC__), custom URL schemes registered secure and CORS-enabled, one shared
// web context (one web process for all views) with one persistent website-data folder.

#include <memory>

#include "platform/host.h"

namespace scorvel::platform::linux_backend {

class LinuxHost final : public Host {
 public:
  // The creating thread is the UI thread: GTK's main thread, which must also call run().
  LinuxHost();
  ~LinuxHost() override;

  int run() override;
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const override;

  void set_delegate(HostDelegate* delegate) override;
  void register_scheme(std::string scheme, SchemeHandler handler) override;
  void set_data_directory(std::filesystem::path folder) override;

  std::expected<WindowId, std::string> create_window(const WebWindowOptions& options) override;
  void destroy_window(WindowId window) override;
  void show(WindowId window, bool activate) override;
  void hide(WindowId window) override;
  bool veil(WindowId window) override;
  bool is_veiled(WindowId window) override;
  void lift_veil(WindowId window, std::chrono::milliseconds at_latest, std::function<void()> lifted) override;
  void when_on_screen(WindowId window, std::chrono::milliseconds at_latest, std::function<void()> shown) override;
  bool is_visible(WindowId window) override;
  bool is_enabled(WindowId window) override;
  void set_focus(WindowId window) override;
  bool is_focused(WindowId window) override;
  PhysicalPoint outer_position(WindowId window) override;
  PhysicalSize outer_size(WindowId window) override;
  PhysicalSize inner_size(WindowId window) override;
  double scale_factor(WindowId window) override;
  void set_outer_position(WindowId window, PhysicalPoint position) override;
  void set_inner_size(WindowId window, PhysicalSize size) override;
  void set_always_on_top(WindowId window, bool on_top) override;
  bool is_always_on_top(WindowId window) override;
  void raise(WindowId window) override;
  void set_ignore_cursor_events(WindowId window, bool ignore) override;
  void set_pointer_picture(WindowId window, std::optional<PointerPicture> picture) override;
  void set_title(WindowId window, const std::string& title) override;
  std::string title(WindowId window) override;
  void set_icon(WindowId window, const RgbaImage& icon) override;
  void set_theme(WindowId window, WindowTheme theme) override;
  std::expected<void, std::string> start_dragging(WindowId window) override;
  std::optional<NativeWindow> native_window(WindowId window) override;
  void evaluate_script(WindowId window, std::string_view script) override;
  void deliver_message(WindowId window, std::string_view message_json) override;
  void dispatch_dom_event(WindowId window, std::string name, std::string detail_json) override;
  void reset_view(WindowId window) override;
  void show_frozen_cover(WindowId window, FrozenFrame frame) override;
  void release_frozen_cover(WindowId window, std::chrono::milliseconds at_latest) override;
  void hide_frozen_cover(WindowId window) override;
  void after_next_paint(WindowId window, std::function<void()> painted) override;
  void release_page_memory(std::function<void(bool collected)> done) override;
  std::expected<void, std::string> relaunch() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs the restart that relaunch() recorded, replacing this process (same path, same
// arguments); returns only when there was none or the exec failed. Called once the program has
// quit in order.
void exec_pending_relaunch();

}  // namespace scorvel::platform::linux_backend
