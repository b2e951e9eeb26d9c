/*
 * Races a frame's settling against a timer and the program's end, and lets the first to claim the
 * shared FrameWait give the answer. The others find it claimed and return. A ready image is passed
 * to the blocking pool, while errors are answered on the thread that found them.
 */
#include "capture/frame_wait.h"

#include <atomic>
#include <optional>
#include <stop_token>

#include "shell/task_runtime.h"

namespace scorvel::capture {

namespace {

constexpr std::string_view kCancelled = "Capture was cancelled";

// One wait: the first of the settled frame, the time limit and the program's end takes `then`.
// A wait dropped untaken (its frame went away unsettled) answers as cancelled.
class FrameWait {
 public:
  explicit FrameWait(std::function<void(FrameImage)> then) : then_(std::move(then)) {}
  FrameWait(const FrameWait&) = delete;
  FrameWait& operator=(const FrameWait&) = delete;
  ~FrameWait() {
    at_quit.reset();  // first: it may be answering on another thread
    if (auto then = claim()) (*then)(std::unexpected(std::string(kCancelled)));
  }
  // `then` for the first caller only.
  std::optional<std::function<void(FrameImage)>> claim() {
    // The exchange returns false to one caller only, so then_ is moved out once even when threads
    // race.
    if (claimed_.exchange(true)) return std::nullopt;
    return std::move(then_);
  }
  std::atomic<platform::TimerId> deadline{0};
  std::optional<std::stop_callback<std::function<void()>>> at_quit;

 private:
  std::function<void(FrameImage)> then_;
  std::atomic<bool> claimed_{false};
};

FrameImage image_of(const std::optional<CaptureFrame::State>& state) {
  if (!state) return std::unexpected(std::string("Screen capture lock poisoned"));
  if (auto* failed = std::get_if<CaptureFrame::Failed>(&*state)) return std::unexpected(failed->error);
  if (auto* ready = std::get_if<CaptureFrame::Ready>(&*state)) return ready->image;
  return std::unexpected(std::string("Screen capture timed out"));
}

}  // namespace

void when_frame_settles(shell::App& app, CaptureFrame& frame, std::chrono::milliseconds limit,
                        std::function<void(FrameImage)> then) {
  auto wait = std::make_shared<FrameWait>(std::move(then));
  // Holds a plain pointer, since a shared one would make the wait own itself through at_quit. If
  // the program is already ending, this runs inside emplace and claims the wait before the timer
  // or frame can.
  wait->at_quit.emplace(app.going(), std::function<void()>([wait = wait.get()] {
    if (auto claimed = wait->claim()) (*claimed)(std::unexpected(std::string(kCancelled)));
  }));
  wait->deadline = app.run_on_ui_after(limit, [wait](shell::App&) {
    if (auto claimed = wait->claim()) (*claimed)(std::unexpected(std::string("Screen capture timed out")));
  });
  // Registered last, because a settled frame calls back at once on this thread and reads the
  // deadline stored above.
  frame.when_settled([handle = app.handle(), wait](std::optional<CaptureFrame::State> state) {
    auto claimed = wait->claim();
    if (!claimed) return;
    auto lease = handle.lease();
    if (!lease) return (*claimed)(std::unexpected(std::string(kCancelled)));
    (void)lease->cancel_timer(wait->deadline.load());
    auto image = image_of(state);
    if (!image) return (*claimed)(std::move(image));
    // Shared so that the callback outlives a job the pool refuses and can still be told so.
    auto run = std::make_shared<std::function<void(FrameImage)>>(std::move(*claimed));
    if (!lease->tasks().spawn_blocking([run, image = std::move(*image)] { (*run)(image); }))
      (*run)(std::unexpected(std::string(shell::kDropped)));
  });
}

}  // namespace scorvel::capture
