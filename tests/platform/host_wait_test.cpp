// The host's one way for another thread to have the UI thread run something and wait for it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/fake/host.h"

namespace scorvel::platform {
namespace {

// Waits until the worker's task is queued on the loop (what the step itself produces).
void until_queued(const fake::FakeHost& host, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.queued() < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the task never reached the loop";
    std::this_thread::yield();
  }
}

TEST(HostRunAndWait, RunsOnTheUiThreadAndHandsBackItsException) {
  fake::FakeHost host;
  const auto ui = std::this_thread::get_id();
  std::thread::id ran_on;
  EXPECT_TRUE(host.run_and_wait([&] { ran_on = std::this_thread::get_id(); }));  // inline, no loop
  EXPECT_EQ(ran_on, ui);
  EXPECT_EQ(host.queued(), 0u);

  auto worker = std::async(std::launch::async, [&] { return host.run_and_wait([&] { ran_on = {}; }); });
  until_queued(host, 1);
  host.run_pending();
  EXPECT_TRUE(worker.get());

  auto failing = std::async(std::launch::async, [&] {
    try {
      host.run_and_wait([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  });
  until_queued(host, 1);
  host.run_pending();
  EXPECT_EQ(failing.get(), "boom");
}

TEST(HostRunAndWait, IsAbandonedNeverRunWhenTheLoopEndsOrTheOwnerStops) {
  fake::FakeHost host;
  bool ran = false;

  // The owner goes away while the task waits its turn: the caller gives up, the task never runs.
  std::stop_source owner;
  auto stopped = std::async(std::launch::async, [&] { return host.run_and_wait([&] { ran = true; }, owner.get_token()); });
  until_queued(host, 1);
  owner.request_stop();
  EXPECT_FALSE(stopped.get());
  host.run_pending();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(std::async(std::launch::async, [&] {
                 return host.run_and_wait([&] { ran = true; }, owner.get_token());
               }).get());

  // The loop ends with the task still queued, and later calls fail at once.
  auto waiting = std::async(std::launch::async, [&] { return host.run_and_wait([&] { ran = true; }); });
  until_queued(host, 1);
  host.quit(0);
  EXPECT_EQ(host.run(), 0);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(std::async(std::launch::async, [&] { return host.run_and_wait([&] { ran = true; }); }).get());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace scorvel::platform
