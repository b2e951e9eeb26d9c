#pragma once
// A value behind its own mutex. A holder that unwinds (throws) while holding the lock leaves the
// lock marked as poisoned; the value stays as the holder left it and the mark is never cleared.
// `lock_or_recover` takes such a lock anyway and logs a warning each time. A thread may wait for
// the value to reach a state (`wait_until`); every holder wakes the waiters as it lets go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "util/log.h"

namespace scorvel {

template <typename T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          unwinding_at_lock_(other.unwinding_at_lock_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > unwinding_at_lock_) owner_->poisoned_.store(true);
      // Woken while still held: a waiter that then finds its state may let the object go, so
      // nothing here may touch it after the unlock.
      owner_->changed_.notify_all();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_at_lock_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_lock_;
  };

  Guarded() = default;
  template <typename... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until held; says nothing about poisoning (see lock_or_recover).
  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(); }

  // Blocks until `ready(value)` holds or `deadline` passes, and returns the lock held either way:
  // the caller reads from the value which of the two it was.
  template <typename Predicate, typename Clock, typename Duration>
  Guard wait_until(Predicate ready, std::chrono::time_point<Clock, Duration> deadline) {
    Guard guard(*this);
    changed_.wait_until(guard.lock_, deadline, [&] { return ready(std::as_const(value_)); });
    return guard;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

// The one way the shared run-time state is locked: waits for the lock and returns the guard,
// poisoned or not, warning in the log while it holds a poisoned lock.
template <typename T>
typename Guarded<T>::Guard lock_or_recover(Guarded<T>& guarded) {
  auto guard = guarded.lock();
  if (guarded.is_poisoned()) log::warn(log::target::config, "Mutex was poisoned, recovering");
  return guard;
}

// The lock of a record whose own rules drop what a failed holder left instead of recovering it
// (the capture's and the pin table's): the guard, or none when the lock is poisoned.
template <typename T>
std::optional<typename Guarded<T>::Guard> lock_unless_poisoned(Guarded<T>& guarded) {
  auto guard = guarded.lock();
  if (guarded.is_poisoned()) return std::nullopt;
  return guard;
}

}  // namespace scorvel
