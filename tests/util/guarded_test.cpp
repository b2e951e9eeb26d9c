#include "util/guarded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"

namespace scorvel {
namespace {

constexpr const char* kWarning = "Mutex was poisoned, recovering";

void fail_while_holding(Guarded<int>& value) {
  std::thread([&] {
    try {
      auto guard = lock_or_recover(value);
      *guard = 7;
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
}

TEST(LockOrRecover, HolderThatThrowsLeavesValueAndEveryLaterLockWarns) {
  testing::LogCapture log;
  Guarded<int> value(1);
  fail_while_holding(value);
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_EQ(log.count(kWarning), 0);

  EXPECT_EQ(*lock_or_recover(value), 7);  // as the failed holder left it
  EXPECT_EQ(log.count(kWarning), 1);
  *lock_or_recover(value) = 8;
  EXPECT_EQ(log.count(kWarning), 2);
  EXPECT_EQ(*lock_or_recover(value), 8);
  EXPECT_EQ(log.count(kWarning), 3);

  const auto lines = log.lines();
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "scorvel_lib::config");
}

TEST(LockOrRecover, HealthyLockAndLockTakenWhileAlreadyUnwindingDoNotPoison) {
  testing::LogCapture log;
  Guarded<int> value(1);
  { *lock_or_recover(value) += 1; }
  EXPECT_FALSE(value.is_poisoned());

  // A lock taken in a destructor during unwinding, and released normally, is not a failure of
  // its holder.
  struct LocksInDestructor {
    Guarded<int>& v;
    ~LocksInDestructor() { *lock_or_recover(v) += 1; }
  };
  try {
    LocksInDestructor locker{value};
    throw std::runtime_error("outer failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_EQ(*lock_or_recover(value), 3);
  EXPECT_EQ(log.count(kWarning), 0);
}

TEST(LockOrRecover, FilterAtErrorTakesThePoisonedLockSilently) {
  Guarded<int> value(1);
  fail_while_holding(value);
  testing::LogCapture errors_only(log::Level::Error);
  EXPECT_EQ(*lock_or_recover(value), 7);
  EXPECT_TRUE(errors_only.lines().empty());
}

// The deadlines of the cases that must not wait are an hour away: a wait that missed its wake-up
// would hang the test rather than pass it.
TEST(GuardedWaitUntil, ReturnsHeldWhenMetWhenWokenAndAtTheDeadline) {
  using namespace std::chrono;
  const auto far = steady_clock::now() + hours(1);
  const auto is_five = [](int v) { return v == 5; };
  {
    SCOPED_TRACE("already met");
    Guarded<int> value(5);
    auto held = value.wait_until(is_five, far);
    EXPECT_EQ(*held, 5);
  }
  {
    SCOPED_TRACE("woken by another thread, not by a change that does not meet it");
    Guarded<int> value(0);
    std::thread writer([&] {
      std::this_thread::sleep_for(10ms);
      *value.lock() = 4;
      std::this_thread::sleep_for(10ms);
      *value.lock() = 5;
    });
    {
      auto held = value.wait_until(is_five, far);
      EXPECT_EQ(*held, 5);
      *held = 6;  // still held: the value is the waiter's to change
    }
    writer.join();
    EXPECT_EQ(*value.lock(), 6);
  }
  {
    SCOPED_TRACE("deadline passed");
    Guarded<int> value(1);
    const auto deadline = steady_clock::now() + 20ms;
    auto held = value.wait_until(is_five, deadline);
    EXPECT_EQ(*held, 1);
    EXPECT_GE(steady_clock::now(), deadline);
  }
}

}  // namespace
}  // namespace scorvel
