/*
 * Checks two task runtimes. The thread pool runs tasks and blocking work on separate threads and
 * finishes what it was handed before shutdown returns; the manual one runs nothing until run_all
 * and drops its queue at shutdown. Both answer false to work offered after that.
 */
#include "shell/task_runtime.h"
#include "support/manual_task_runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"

namespace scorvel::shell {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPoolRuntime, RunsTasksOffTheCallerAndSurvivesAThrowingTask) {
  testing::LogCapture log;
  auto runtime = make_thread_pool_runtime(2, 2);
  // Goes in first, so the tasks behind it show that an exception neither ends the process nor
  // stops later work.
  runtime->spawn([] { throw std::runtime_error("boom"); });
  std::promise<std::thread::id> task_thread, blocking_thread;
  runtime->spawn([&] { task_thread.set_value(std::this_thread::get_id()); });
  runtime->spawn_blocking([&] { blocking_thread.set_value(std::this_thread::get_id()); });
  auto a = task_thread.get_future();
  auto b = blocking_thread.get_future();
  ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(a.get() != std::this_thread::get_id());
  EXPECT_TRUE(b.get() != std::this_thread::get_id());
  runtime.reset();  // joins
  // Counted after the join, because the throwing task may log later than the other two finish.
  EXPECT_EQ(log.count("Background task failed: boom"), 1);
}

TEST(ThreadPoolRuntime, ABlockedTaskDoesNotHoldBackBlockingWork) {
  // One thread of each kind: the waiting task fills the only task thread, so the blocking job can
  // finish only on a thread of its own.
  auto runtime = make_thread_pool_runtime(1, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  runtime->spawn([released] { released.wait(); });
  std::promise<void> blocking_done;
  runtime->spawn_blocking([&] { blocking_done.set_value(); });
  EXPECT_EQ(blocking_done.get_future().wait_for(5s), std::future_status::ready);
  release.set_value();
}

TEST(ThreadPoolRuntime, ShutdownLetsHandedInWorkFinishThenRefusesNewWork) {
  auto runtime = make_thread_pool_runtime(1, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<int> inner;
  // Running when the shutdown begins, it still hands work to the blocking pool, which runs it.
  runtime->spawn([&, released] {
    released.wait();
    EXPECT_TRUE(runtime->spawn_blocking([&] { inner.set_value(7); }));
  });
  // shutdown waits for the running task, so it is called from another thread while this one
  // releases that task.
  std::thread shutting([&] { runtime->shutdown(); });
  std::this_thread::sleep_for(20ms);
  release.set_value();
  shutting.join();
  auto handed = inner.get_future();
  // A wait of zero: the value must already be there once shutdown has returned, not merely be on
  // its way.
  ASSERT_EQ(handed.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(handed.get(), 7);

  bool ran = false;
  EXPECT_FALSE(runtime->spawn([&] { ran = true; }));
  EXPECT_FALSE(runtime->spawn_blocking([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(ManualTaskRuntime, QueuesUntilTheTestRunsThem) {
  ManualTaskRuntime runtime;
  int ran = 0;
  runtime.spawn([&] {
    ++ran;
    runtime.spawn_blocking([&] { ++ran; });
  });
  EXPECT_EQ(ran, 0);
  // Counts two although one was queued at the call, since run_all also runs what its tasks hand
  // in.
  EXPECT_EQ(runtime.run_all(), 2u);
  EXPECT_EQ(ran, 2);
  // Its shutdown drops what waits and refuses the rest.
  runtime.spawn([&] { ++ran; });
  runtime.shutdown();
  EXPECT_FALSE(runtime.spawn([&] { ++ran; }));
  EXPECT_EQ(runtime.run_all(), 0u);
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace scorvel::shell
