// Console control on Linux: the three signals reach the installed handler on the "ctrl-c" thread.

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/console_control.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

void block_console_signals(int how) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  ASSERT_EQ(pthread_sigmask(how, &signals, nullptr), 0);
}

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, ConsoleEvent>> events;  // handler label, event
  std::vector<std::string> threads;

  std::function<void(ConsoleEvent)> handler(std::string label) {
    return [this, label](ConsoleEvent event) {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      std::lock_guard lock(mutex);
      events.emplace_back(label, event);
      threads.emplace_back(name);
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 15s, [&] { return events.size() >= count; });
  }
};

TEST(LinuxConsoleControl, EachSignalReachesTheHandlerOnItsOwnThread) {
  // As main does before any thread starts.
  block_console_signals(SIG_BLOCK);
  Seen seen;
  {
    LinuxConsoleControl console;
    ASSERT_TRUE(console.install(seen.handler("first")));
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_TRUE(seen.wait_for(1));
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(seen.wait_for(2));
    // One handler: a second install replaces the first.
    ASSERT_TRUE(console.install(seen.handler("second")));
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    ASSERT_TRUE(seen.wait_for(3));
  }  // stops its thread
  EXPECT_EQ(seen.events, (std::vector<std::pair<std::string, ConsoleEvent>>{
                             {"first", ConsoleEvent::Interrupt},
                             {"first", ConsoleEvent::Terminate},
                             {"second", ConsoleEvent::Close},
                         }));
  EXPECT_EQ(seen.threads, (std::vector<std::string>{"ctrl-c", "ctrl-c", "ctrl-c"}));
}

TEST(LinuxConsoleControl, RefusesWhenTheSignalsAreNotBlocked) {
  LinuxConsoleControl console;
  std::expected<void, std::string> installed;
  std::thread([&] {
    block_console_signals(SIG_UNBLOCK);
    installed = console.install([](ConsoleEvent) {});
  }).join();
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("not blocked"), std::string::npos);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
