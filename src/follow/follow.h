#pragma once
// The overlay can stick to another program's window: the user picks the window with a click
// (the click still reaches it), the overlay takes that window's rectangle and keeps taking it
// until the window is closed, minimised or hidden, or following is stopped. One pick or one
// following session at a time.
//
// Threads: the commands and every decision run on the UI thread; the pick's wait for the click
// runs on a thread of its own, which only hands the click to the UI thread. The watcher is a
// timer whose rounds run on the UI thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <future>
#include <stop_token>

#include "platform/desktop.h"
#include "shell/app.h"
#include "util/guarded.h"

namespace scorvel::follow {

using std::chrono::milliseconds;

inline constexpr std::string_view kLockedEvent = "scorvel:follow-locked";
inline constexpr std::string_view kLostEvent = "scorvel:follow-lost";
inline constexpr std::string_view kStoppedEvent = "scorvel:follow-stopped";
inline constexpr std::string_view kCancelledEvent = "scorvel:follow-cancelled";
inline constexpr std::string_view kErrorEvent = "scorvel:follow-error";

// The job that waits for the pick's click.
inline constexpr std::string_view kPickerJobName = "tindrelo-follow-pick";

// Texts shown to the user as they stand.
inline constexpr std::string_view kBusyText = "已有跟随会话进行中";
inline constexpr std::string_view kOwnWindowText = "请点击其他应用的窗口";
inline constexpr std::string_view kNoWindowText = "未找到目标窗口";
inline constexpr std::string_view kNoRectText = "无法读取目标窗口矩形";
inline constexpr std::string_view kWatchFailedText = "无法监视鼠标点击";

struct FollowTimings {
  // A pick without a click ends after this long.
  milliseconds pick_deadline{15'000};
  // The followed window is looked at this often.
  milliseconds watch_interval{250};
};

enum class FollowPhase : std::uint8_t { Picking = 0, Following = 1, Idle = 2 };

struct FollowState {
  FollowPhase phase = FollowPhase::Idle;
  platform::NativeWindow target = 0;  // 0: none
  platform::PhysicalRect rect;        // the target's last known outer rectangle
  // Counts picks and following sessions; a pick's click or a watcher's round that belongs to an
  // earlier one is dropped.
  std::uint64_t session = 0;
};

// The reply of get_follow_status and the payload of "scorvel:follow-locked".
struct FollowStatus {
  bool active = false;
  bool picking = false;
  std::int64_t hwnd = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
shell::Json to_json(const FollowStatus& status);

struct FollowContext {
  FollowTimings timings;
  Guarded<FollowState> state;
  // The job waiting for the pick's click: stopped through this, and done once its wait has
  // ended. The next pick's job waits for it before it watches clicks itself.
  std::mutex picker_mutex;
  std::stop_source picker;
  std::shared_future<void> picker_done;
};

// The application's record; made on first use when none is managed yet.
FollowContext& follow_context(shell::App& app);

// Starts a pick; the error text kBusyText while a pick or a following session runs.
std::expected<void, std::string> begin_follow_pickup(shell::App& app);
void cancel_pickup(shell::App& app);
void stop_follow(shell::App& app);
FollowStatus get_follow_status(shell::App& app);

// The overlay onto (x, y, max(w, 1), max(h, 1)), physical pixels.
void apply_follow_rect(shell::App& app, platform::PhysicalRect rect);
// Drawing ended: a pick is cancelled and following stops, as the user's own stop does. Nothing
// when neither runs.
void end_follow(shell::App& app);

}  // namespace scorvel::follow
