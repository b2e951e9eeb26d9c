/*
 * Checks two clocks: a fake one, whose time moves only when a test advances it, and the Linux
 * timer thread, which runs in real time. The fake clock runs its callbacks inside advance, on the
 * calling thread, so plain locals can record them; the timer thread needs a promise and an atomic.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/fake/clock.h"
#include "platform/linux/clock.h"

namespace scorvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, RunsDueTimersInOrderWithTimeAtTheirDueMoment) {
  fake::FakeClock clock;
  const auto start = clock.now();
  std::vector<std::pair<int, Millis>> ran;
  auto at = [&](int tag) {
    return [&, tag] { ran.emplace_back(tag, std::chrono::duration_cast<Millis>(clock.now() - start)); };
  };
  clock.schedule_after(200ms, at(2));
  clock.schedule_after(50ms, at(1));
  clock.schedule_after(200ms, at(3));  // same due time: scheduling order
  const auto cancelled = clock.schedule_after(100ms, at(99));
  EXPECT_TRUE(clock.cancel(cancelled));
  EXPECT_FALSE(clock.cancel(cancelled));
  // A timer that schedules another within the same advance runs too.
  clock.schedule_after(60ms, [&] { clock.schedule_after(10ms, at(4)); });

  // Stops 1 ms short of the two timers at 200 ms. The 60 ms timer counts its follow-up from its
  // own due moment, so tag 4 runs at 60 + 10 = 70 ms.
  clock.advance(199ms);
  EXPECT_EQ(ran, (std::vector<std::pair<int, Millis>>{{1, 50ms}, {4, 70ms}}));
  clock.advance(1ms);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], (std::pair<int, Millis>{2, 200ms}));
  EXPECT_EQ(ran[3].first, 3);
  EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(FakeClock, UnixMillisFollowsSystemTimeAndIsZeroBefore1970) {
  fake::FakeClock clock;
  const auto before = clock.unix_millis();
  clock.advance(1500ms);
  EXPECT_EQ(clock.unix_millis(), before + 1500);
  // One hour before the epoch would be -3,600,000 ms; the result stops at 0.
  clock.set_system_now(std::chrono::system_clock::time_point{} - std::chrono::hours(1));
  EXPECT_EQ(clock.unix_millis(), 0u);
}

TEST(TimerThread, RunsCallbacksOnItsOwnThreadAndHonoursCancel) {
  linux_backend::TimerThread timers;
  std::promise<std::thread::id> ran_on;
  std::atomic<bool> cancelled_ran{false};
  const auto doomed = timers.schedule_after(30ms, [&] { cancelled_ran = true; });
  EXPECT_TRUE(timers.cancel(doomed));
  // Due after the cancelled timer, so that one would have had its turn by the time this runs.
  timers.schedule_after(40ms, [&] { ran_on.set_value(std::this_thread::get_id()); });
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(future.get() != std::this_thread::get_id());
  EXPECT_FALSE(cancelled_ran);
}

}  // namespace
}  // namespace scorvel::platform
