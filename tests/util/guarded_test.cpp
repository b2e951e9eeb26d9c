#include "util/guarded.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace scorvel
