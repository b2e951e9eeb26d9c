#include "capture/capture_state.h"

namespace scorvel::capture {

void CaptureFrame::set(State state) {
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    state_ = std::move(state);
  }
  changed_.notify_all();
}

void CaptureFrame::set_preview_path(std::string path) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;
  if (auto* ready = std::get_if<Ready>(&state_)) ready->preview_path = std::move(path);
}

std::optional<CaptureFrame::State> CaptureFrame::snapshot() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::nullopt;
  return state_;
}

std::optional<CaptureFrame::State> CaptureFrame::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return poisoned_ || !std::holds_alternative<Pending>(state_); });
  if (poisoned_) return std::nullopt;
  return state_;
}

void CaptureFrame::poison() {
  {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }
  changed_.notify_all();
}

std::uint64_t CaptureState::begin() {
  auto word = shared->current.load();
  std::uint64_t next = 0;
  do {
    next = (word >> 1) + 1;
  } while (!shared->current.compare_exchange_weak(word, (next << 1) | 1));
  return next;
}

bool CaptureState::deactivate(std::uint64_t generation) {
  auto expected = (generation << 1) | 1;
  return shared->current.compare_exchange_strong(expected, generation << 1);
}

void CaptureState::advance_past(std::uint64_t generation) {
  auto expected = generation << 1;
  shared->current.compare_exchange_strong(expected, (generation + 1) << 1);
}

bool is_current_generation(const CaptureShared& shared, std::uint64_t generation) {
  return shared.current.load() == ((generation << 1) | 1);
}

std::optional<InkLayer> take_capture_ink(CaptureShared& shared, std::uint64_t generation,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared.ink_mutex);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (shared.ink_poisoned) return std::nullopt;
    if (shared.ink && shared.ink->generation == generation) {
      std::optional<InkLayer> taken = std::move(shared.ink);
      shared.ink.reset();
      return taken;
    }
    // A newer capture's layer: this one has been superseded. An older one stays where it is.
    if (shared.ink && shared.ink->generation > generation) return std::nullopt;
    if (shared.ink_arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (!shared.ink_poisoned && shared.ink && shared.ink->generation == generation) {
        std::optional<InkLayer> taken = std::move(shared.ink);
        shared.ink.reset();
        return taken;
      }
      return std::nullopt;
    }
  }
}

void store_capture_ink(CaptureShared& shared, InkLayer layer) {
  {
    std::lock_guard lock(shared.ink_mutex);
    if (!shared.ink_poisoned) shared.ink = std::move(layer);
  }
  shared.ink_arrived.notify_all();
}

void clear_capture_ink(CaptureShared& shared) {
  {
    std::lock_guard lock(shared.ink_mutex);
    if (!shared.ink_poisoned) shared.ink.reset();
  }
  shared.ink_arrived.notify_all();
}

std::shared_ptr<CaptureSession> current_session(CaptureShared& shared) {
  std::lock_guard lock(shared.session_mutex);
  if (shared.session_poisoned) return nullptr;
  return shared.session;
}

}  // namespace scorvel::capture
