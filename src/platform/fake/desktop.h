#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>

#include "platform/desktop.h"
#include "platform/fake/call_log.h"
#include "platform/fake/host.h"
#include "platform/fake/system.h"

namespace scorvel::platform::fake {

// Scripted monitors (any scale, negative origins), pointer, windows of other programs and the
// window in front. The program's own windows are the fake host's (attach it to see them): their
// records come from the host's, and focusing one focuses it there.
class FakeDesktop final : public Desktop {
 public:
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::optional<PhysicalPoint> cursor_position() override { return cursor; }

  std::optional<WindowInfo> foreground_window() override {
    if (!foreground) return std::nullopt;
    return window_info(*foreground);
  }

  std::optional<WindowInfo> window_info(NativeWindow handle) override {
    if (auto it = windows.find(handle); it != windows.end()) {
      WindowInfo info = it->second;
      info.handle = handle;
      return info;
    }
    auto* own = own_window(handle);
    if (!own) return std::nullopt;
    WindowInfo info;
    info.handle = handle;
    info.pid = system ? system->pid : own_pid;
    info.rect = {own->position.x, own->position.y, own->size.width, own->size.height + own_frame_top(*own)};
    info.frame.top = own_frame_top(*own);
    info.visible = own->visible;
    return info;
  }

  std::optional<NativeWindow> top_level_at(PhysicalPoint point) override {
    for (NativeWindow handle : z_order) {
      auto info = window_info(handle);
      if (info && info->visible && !info->hidden && info->rect.contains(point)) return handle;
    }
    return std::nullopt;
  }

  std::optional<PhysicalPoint> client_origin(NativeWindow handle) override {
    auto info = window_info(handle);
    if (!info) return std::nullopt;
    return PhysicalPoint{info->rect.x + info->frame.left, info->rect.y + info->frame.top};
  }

  bool take_keyboard(NativeWindow handle) override {
    note("take_keyboard " + name(handle));
    return activate(handle);
  }
  bool pass_keyboard(NativeWindow from, NativeWindow to) override {
    note("pass_keyboard " + name(from) + " " + name(to));
    auto* holder = own_window(from);
    if (!holder || !holder->focused) return false;
    holder->focused = false;
    if (to == 0) {
      foreground.reset();
      return true;
    }
    return activate(to);
  }
  bool focus_window(NativeWindow handle) override {
    note("focus_window " + name(handle));
    return activate(handle);
  }
  bool activate(NativeWindow handle) {
    auto info = window_info(handle);
    if (!info || !info->visible || refuse_focus) return false;
    foreground = handle;
    if (auto* own = own_window(handle)) {
      own->focused = true;
      ++own->activations;
    }
    return true;
  }

  std::expected<void, std::string> make_tool_window(NativeWindow handle) override {
    note("make_tool_window " + name(handle));
    if (tool_window_failure) return std::unexpected(*tool_window_failure);
    if (!window_info(handle)) return std::unexpected("no such window");
    tool_windows.insert(handle);
    return {};
  }

  std::expected<void, std::string> hold_in_place(NativeWindow handle) override {
    note("hold_in_place " + name(handle));
    if (!window_info(handle)) return std::unexpected("no such window");
    return {};
  }

  std::vector<WindowInfo> stacked_windows() override { return stack; }

  bool can_exclude_from_capture() const override { return capture_exclusion; }
  std::expected<void, std::string> set_capture_excluded(NativeWindow handle, bool excluded) override {
    note(std::string(excluded ? "exclude_from_capture " : "include_in_capture ") + name(handle));
    if (exclusion_failure) return std::unexpected(*exclusion_failure);
    if (excluded)
      excluded_windows.insert(handle);
    else
      excluded_windows.erase(handle);
    return {};
  }

  std::expected<void, std::string> confine_cursor(PhysicalRect rect) override {
    note("confine_cursor " + text(rect));
    if (confine_failure) return std::unexpected(*confine_failure);
    clip = rect;
    if (cursor && rect.width > 0 && rect.height > 0) {
      cursor->x = std::clamp(cursor->x, rect.x, rect.x + rect.width - 1);
      cursor->y = std::clamp(cursor->y, rect.y, rect.y + rect.height - 1);
    }
    return {};
  }

  void release_cursor() override {
    note("release_cursor");
    clip.reset();
  }

  // Moves the pointer as the user would: it stays inside the clip rectangle while there is one.
  void move_cursor(PhysicalPoint to) {
    if (clip && clip->width > 0 && clip->height > 0) {
      to.x = std::clamp(to.x, clip->x, clip->x + clip->width - 1);
      to.y = std::clamp(to.y, clip->y, clip->y + clip->height - 1);
    }
    cursor = to;
  }

  static std::string text(const PhysicalRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  }

  std::vector<Monitor> monitor_list{
      {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
  std::optional<PhysicalPoint> cursor = PhysicalPoint{100, 100};

  // Windows of other programs by handle (their `handle` member is filled in on reading).
  std::map<NativeWindow, WindowInfo> windows;
  // Top-level windows (own or others') from the top down, for top_level_at().
  std::vector<NativeWindow> z_order;
  // The window with the keyboard focus, set by the test or by focus_window().
  std::optional<NativeWindow> foreground;
  bool refuse_focus = false;
  std::optional<PhysicalRect> clip;  // the confinement in force
  std::set<NativeWindow> tool_windows;
  // stacked_windows(): topmost first.
  std::vector<WindowInfo> stack;
  std::set<NativeWindow> excluded_windows;
  // can_exclude_from_capture()
  bool capture_exclusion = false;
  std::optional<std::string> exclusion_failure;
  std::optional<std::string> confine_failure;
  std::optional<std::string> tool_window_failure;
  std::uint32_t own_pid = 4242;  // the program's process id, unless a fake system is attached

  FakeHost* host = nullptr;
  const FakeSystem* system = nullptr;
  FakeCallLog* call_log = nullptr;
  // Keyboard and focus requests made off the attached host's UI thread (a real desktop answers
  // them on the UI thread only).
  std::atomic<int> calls_off_ui_thread{0};

 private:
  FakeHost::Window* own_window(NativeWindow handle) { return host ? host->window_by_native(handle) : nullptr; }
  int own_frame_top(const FakeHost::Window& w) const {
    return w.options.decorations && host ? host->decoration_height : 0;
  }
  std::string name(NativeWindow handle) {
    if (auto* own = own_window(handle)) return own->options.label;
    return "0x" + [&] {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(handle));
      return std::string(buffer);
    }();
  }
  void note(std::string entry) {
    if (host && !host->on_ui_thread()) ++calls_off_ui_thread;
    if (call_log) call_log->add(std::move(entry));
  }
};

}  // namespace scorvel::platform::fake
