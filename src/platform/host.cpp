/*
 * Carries work and scheme answers from other threads to the UI thread. A blocking call shares a
 * small state cell with its posted task: either the task claims the cell and the caller waits for
 * its end, or the wait is abandoned and the task never runs. The host lists these cells so that
 * the loop's end can release callers still waiting for their turn.
 */
#include "platform/host.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace scorvel::platform {

bool frozen_frame_fits(const FrozenFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || !frame.pixels) return false;
  if (frame.stride < frame.width * 4) return false;
  // The last row needs no padding after its pixels: width 10, height 3 and stride 64 need 64 * 2 +
  // 40 = 168 bytes, not 192.
  const std::size_t needed = static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height - 1) +
                             static_cast<std::size_t>(frame.width) * 4;
  return frame.pixels.size >= needed;
}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
  if (this != &other) {
    // The request held so far is answered before being overwritten; otherwise its page would wait
    // forever.
    if (pending()) respond(SchemeResponse{.status = 500, .content_type = "text/plain", .body = "Internal Error"});
    host_ = std::exchange(other.host_, nullptr);
    finish_ = std::exchange(other.finish_, nullptr);
  }
  return *this;
}

SchemeResponder::~SchemeResponder() {
  if (pending()) respond(SchemeResponse{.status = 500, .content_type = "text/plain", .body = "Internal Error"});
}

void SchemeResponder::respond(SchemeResponse response) {
  if (!finish_) return;
  // Emptied before the call, so the responder already counts as answered while the finish runs.
  Finish finish = std::exchange(finish_, nullptr);
  if (!host_ || host_->on_ui_thread()) {
    finish(std::move(response));
    return;
  }
  // The finish (and what it holds of the page's request) is released on the UI thread too.
  host_->post([finish = std::move(finish), response = std::move(response)]() mutable { finish(std::move(response)); });
}

namespace {

// One caller waiting for its task. The task runs only if it starts before the wait is abandoned;
// once it runs, the caller waits for its end (it may use the caller's own variables).
struct WaitCell {
  enum class Stage { Pending, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::Pending;
  std::exception_ptr failure;

  // Claims the task. Start and abandon both act only on Pending under the same mutex, so exactly
  // one of them wins.
  bool start() {
    std::lock_guard lock(mutex);
    if (stage != Stage::Pending) return false;
    stage = Stage::Running;
    return true;
  }
  void finish(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    failure = error;
    stage = Stage::Done;
    changed.notify_all();
  }
  void abandon() {
    std::lock_guard lock(mutex);
    // A running task may be using the caller's variables by reference, so its caller must stay
    // until it finishes.
    if (stage != Stage::Pending) return;
    stage = Stage::Abandoned;
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stage == Stage::Done || stage == Stage::Abandoned; });
    return stage == Stage::Done;
  }
};

}  // namespace

struct Host::Waits {
  std::mutex mutex;
  bool ended = false;
  // Weak, so the list does not keep finished waits alive; expired entries are swept out at the
  // next call.
  std::vector<std::weak_ptr<WaitCell>> cells;
};

Host::Host() : waits_(std::make_unique<Waits>()) {}

Host::~Host() { loop_ended(); }

bool Host::run_and_wait(std::function<void()> task, std::stop_token stop) {
  if (on_ui_thread()) {
    task();
    return true;
  }
  auto cell = std::make_shared<WaitCell>();
  {
    std::lock_guard lock(waits_->mutex);
    // Checked under the lock that the loop's end takes, so a cell is either refused here or listed
    // in time to be abandoned.
    if (waits_->ended || stop.stop_requested()) return false;
    std::erase_if(waits_->cells, [](const auto& weak) { return weak.expired(); });
    waits_->cells.push_back(cell);
  }
  // If stop was requested after the check above, this runs the callback at once and the wait below
  // returns false.
  std::stop_callback abandon_on_stop(stop, [cell] { cell->abandon(); });
  post([cell, task = std::move(task)] {
    if (!cell->start()) return;
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      // Held for the waiting caller, which rethrows it, so it does not escape into the event loop.
      failure = std::current_exception();
    }
    cell->finish(failure);
  });
  if (!cell->wait()) return false;
  if (cell->failure) std::rethrow_exception(cell->failure);
  return true;
}

void Host::loop_ended() {
  std::lock_guard lock(waits_->mutex);
  waits_->ended = true;
  for (auto& weak : waits_->cells)
    if (auto cell = weak.lock()) cell->abandon();
  waits_->cells.clear();
}

}  // namespace scorvel::platform
