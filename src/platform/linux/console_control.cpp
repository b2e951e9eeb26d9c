#include "platform/linux/console_control.h"
#include "platform/thread.h"
#include "util/app_error.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace scorvel::platform::linux_backend {

namespace {

struct ConsoleSignal {
  int number;
  ConsoleEvent event;
};
constexpr std::array<ConsoleSignal, 3> kSignals = {{
    {SIGINT, ConsoleEvent::Interrupt},
    {SIGHUP, ConsoleEvent::Close},
    {SIGTERM, ConsoleEvent::Terminate},
}};

// What the signal handlers touch: lock-free atomics and one eventfd that is never closed (a
// handler may still be running when a console control object goes away; a closed and reused
// descriptor number would then receive its write).
std::atomic<int> wake_fd{-1};
std::array<std::atomic<unsigned>, kSignals.size()> pending{};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

void on_console_signal(int number) {
  const int saved_errno = errno;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i].number == number) pending[i].fetch_add(1);
  const std::uint64_t one = 1;
  if (const int fd = wake_fd.load(); fd >= 0) (void)!::write(fd, &one, sizeof one);
  errno = saved_errno;
}

std::expected<int, std::string> open_wake_fd() {
  static std::once_flag once;
  static int error = 0;
  std::call_once(once, [] {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) error = errno;
    wake_fd.store(fd);
  });
  if (const int fd = wake_fd.load(); fd >= 0) return fd;
  return std::unexpected(std::string("eventfd: ") + errno_text(error));
}

void wake_reader() {
  const std::uint64_t one = 1;
  if (const int fd = wake_fd.load(); fd >= 0) (void)!::write(fd, &one, sizeof one);
}

// Sets our handler unless the signal is ignored; a handler of ours already in place is kept.
std::expected<void, std::string> take_signal(int number) {
  struct sigaction current {};
  if (::sigaction(number, nullptr, &current) != 0) return std::unexpected(errno_text(errno));
  if (current.sa_handler == SIG_IGN || current.sa_handler == on_console_signal) return {};
  struct sigaction action {};
  action.sa_handler = on_console_signal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(number, &action, nullptr) != 0)
    return std::unexpected(std::string(sigabbrev_np(number)) + ": " + errno_text(errno));
  return {};
}

void release_signal(int number) {
  struct sigaction current {};
  if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != on_console_signal) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

LinuxConsoleControl::~LinuxConsoleControl() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  wake_reader();
  thread_.join();
}

std::expected<void, std::string> catch_console_signals() {
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the writer
  // reports, instead of ending the program with the drawing and pins in it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
  if (auto fd = open_wake_fd(); !fd) return std::unexpected(fd.error());
  sigset_t ours;
  sigemptyset(&ours);
  for (const auto& signal : kSignals) {
    if (auto taken = take_signal(signal.number); !taken) return taken;
    sigaddset(&ours, signal.number);
  }
  pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
  return {};
}

std::expected<void, std::string> LinuxConsoleControl::install(std::function<void(ConsoleEvent)> handler) {
  std::lock_guard lock(mutex_);
  if (auto caught = catch_console_signals(); !caught) return caught;
  handler_ = std::move(handler);
  if (thread_.joinable()) return {};
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error& error) {
    // Nobody would read what the handlers count: give the signals their default action back.
    for (const auto& signal : kSignals) release_signal(signal.number);
    return std::unexpected(error.what());
  }
  return {};
}

void LinuxConsoleControl::loop() {
  set_os_thread_name("ctrl-c");
  pollfd wait{.fd = wake_fd.load(), .events = POLLIN, .revents = 0};
  while (!stopping_.load()) {
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return;
    std::uint64_t count = 0;
    (void)!::read(wait.fd, &count, sizeof count);
    if (stopping_.load()) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      for (unsigned n = pending[i].exchange(0); n > 0; --n) {
        std::function<void(ConsoleEvent)> current;
        {
          std::lock_guard lock(mutex_);
          current = handler_;
        }
        try {
          if (current) current(kSignals[i].event);
        } catch (...) {
          // The handler's failure must not end the only thread that takes console events.
        }
      }
    }
  }
}

}  // namespace scorvel::platform::linux_backend
