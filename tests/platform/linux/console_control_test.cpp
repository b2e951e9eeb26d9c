// Console control on Linux: the three signals reach the installed handler on the "ctrl-c" thread,
// whichever thread the kernel gives them to; an ignored signal stays ignored.

#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/console_control.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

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

// A thread started before the handler existed, as libraries start theirs; it takes the signals
// aimed at it.
class EarlyThread {
 public:
  EarlyThread() : thread_([this] { stop_.get_future().wait(); }) {}
  ~EarlyThread() {
    stop_.set_value();
    thread_.join();
  }
  void signal(int number) { ASSERT_EQ(pthread_kill(thread_.native_handle(), number), 0); }

 private:
  std::promise<void> stop_;
  std::thread thread_;
};

TEST(LinuxConsoleControl, EachSignalReachesTheHandlerOnItsOwnThreadWhoeverTakesIt) {
  EarlyThread library_thread;
  Seen seen;
  {
    LinuxConsoleControl console;
    ASSERT_TRUE(console.install(seen.handler("first")));
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_TRUE(seen.wait_for(1));
    library_thread.signal(SIGTERM);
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

TEST(LinuxConsoleControl, SignalsBeforeTheInstallAndIgnoredOnesAreHandledAsTheyShould) {
  // nohup: the parent set SIGHUP to be ignored.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
  ASSERT_TRUE(catch_console_signals());

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);  // before anyone listens: counted, not fatal
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);   // ignored: never reaches the handler
  Seen seen;
  {
    LinuxConsoleControl console;
    ASSERT_TRUE(console.install(seen.handler("late")));
    ASSERT_TRUE(seen.wait_for(1));
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_TRUE(seen.wait_for(2));
  }
  EXPECT_EQ(seen.events, (std::vector<std::pair<std::string, ConsoleEvent>>{
                             {"late", ConsoleEvent::Terminate},
                             {"late", ConsoleEvent::Interrupt},
                         }));
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGHUP, &previous, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// Under a file size limit (prlimit --fsize) a write past it must fail with EFBIG, which the
// program answers (a snapshot "saved: false"), not end the process.
TEST(LinuxConsoleControl, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  const std::string file = ::testing::TempDir() + "fsize-" + std::to_string(::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!catch_console_signals()) ::_exit(2);
    const struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string bytes(8192, 'x');
    const ssize_t first = ::write(fd, bytes.data(), bytes.size());  // cut at the limit
    const ssize_t second = ::write(fd, bytes.data(), bytes.size());
    ::_exit(first == 4096 && second < 0 && errno == EFBIG ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::unlink(file.c_str());
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
