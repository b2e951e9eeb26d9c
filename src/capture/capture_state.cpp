/*
 * Settles a capture's frame, starts, ends and checks captures through one atomic word, and passes
 * the page's drawing between threads through one guarded slot. Registering a waiter and settling
 * the frame take the same two locks in the same order, so a callback is either queued before the
 * state changes or sees the settled state itself.
 */
#include "capture/capture_state.h"

namespace scorvel::capture {

void CaptureFrame::set(State state) {
  std::vector<Settled> settled;
  std::optional<State> now;  // none when a holder failed: the waiters hear no frame
  {
    auto waiting = waiters_.lock();
    if (auto held = lock_unless_poisoned(state_)) {
      **held = std::move(state);
      // Setting Pending again leaves the queue alone, so its waiters stay for a later result.
      if (std::holds_alternative<Pending>(**held)) return;
      now = **held;
    }
    // Emptying the queue under its lock means a second set cannot call the same waiters again.
    settled.swap(*waiting);
  }
  // Outside the locks: a waiter may look at the frame again.
  for (auto& then : settled) then(now);
}

void CaptureFrame::when_settled(Settled then) {
  std::optional<State> now;
  {
    auto waiting = waiters_.lock();
    if (auto held = lock_unless_poisoned(state_)) {
      if (std::holds_alternative<Pending>(**held)) {
        waiting->push_back(std::move(then));
        return;
      }
      now = **held;
    }
  }
  then(std::move(now));
}

void CaptureFrame::set_preview_path(std::string path) {
  auto held = lock_unless_poisoned(state_);
  if (!held) return;
  if (auto* ready = std::get_if<Ready>(&**held)) ready->preview_path = std::move(path);
}

std::optional<CaptureFrame::State> CaptureFrame::snapshot() const {
  auto held = lock_unless_poisoned(state_);
  if (!held) return std::nullopt;
  return **held;
}

std::uint64_t CaptureState::begin() {
  auto word = shared->current.load();
  std::uint64_t next = 0;
  do {
    // From word 7 (generation 3, active) next is 4 and 9 is stored. A failed exchange reloads
    // word, so next is worked out afresh.
    next = (word >> 1) + 1;
  } while (!shared->current.compare_exchange_weak(word, (next << 1) | 1));
  return next;
}

bool CaptureState::deactivate(std::uint64_t generation) {
  // For generation 4 this turns 9 into 8; a second call finds 8 and returns false.
  auto expected = (generation << 1) | 1;
  return shared->current.compare_exchange_strong(expected, generation << 1);
}

void CaptureState::advance_past(std::uint64_t generation) {
  // Matches only the ended word: 8 becomes 10, generation 5 and inactive. If begin has already
  // stored 11, nothing changes.
  auto expected = generation << 1;
  shared->current.compare_exchange_strong(expected, (generation + 1) << 1);
}

bool is_current_generation(const CaptureShared& shared, std::uint64_t generation) {
  return shared.current.load() == ((generation << 1) | 1);
}

std::optional<InkLayer> take_capture_ink(CaptureShared& shared, std::uint64_t generation,
                                         std::chrono::milliseconds timeout) {
  // A newer capture's layer means this one has been superseded; an older one stays where it is
  // and is waited past.
  auto slot = shared.ink.wait_until(
      [&](const std::optional<InkLayer>& ink) {
        return shared.ink.is_poisoned() || (ink && ink->generation >= generation);
      },
      std::chrono::steady_clock::now() + timeout);
  if (shared.ink.is_poisoned() || !*slot || (*slot)->generation != generation) return std::nullopt;
  std::optional<InkLayer> taken = std::move(*slot);
  // Moving from an optional leaves it engaged, so without the reset the slot would still seem to
  // hold this generation's layer.
  slot->reset();
  return taken;
}

void store_capture_ink(CaptureShared& shared, InkLayer layer) { *shared.ink.lock() = std::move(layer); }

void clear_capture_ink(CaptureShared& shared) { shared.ink.lock()->reset(); }

std::shared_ptr<CaptureSession> current_session(CaptureShared& shared) { return *lock_or_recover(shared.session); }

}  // namespace scorvel::capture
