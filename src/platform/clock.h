#pragma once
// Time for every timing rule of the program: read the clock, sleep, and run work later.
// Tests use the fake, whose time moves only when the test advances it.

#include <chrono>
#include <cstdint>
#include <functional>

namespace scorvel::platform {

using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
  virtual void sleep_for(Millis duration) = 0;

  // Milliseconds since 1970; 0 for a clock set before 1970.
  std::uint64_t unix_millis() const;
};

using TimerId = std::uint64_t;

// Runs callbacks after a delay on a timer thread of its own (never the UI thread); callers that
// need the UI thread post from the callback.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual TimerId schedule_after(Millis delay, std::function<void()> task) = 0;
  // Cancels a timer that has not started yet; true when it was still pending.
  virtual bool cancel(TimerId id) = 0;
};

}  // namespace scorvel::platform
