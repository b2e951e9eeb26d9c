// The Linux instance channel for real: in this process, and between real processes running the
// guard (the instance helper).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/handles.h"
#include "platform/linux/instance_channel.h"
#include "support/temp_dir.h"

extern char** environ;

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Generous: these wait for real processes, they do not measure them.
constexpr auto kPatience = 15s;

// Private (0700), as the channel wants the folder of its lock files.
class TempFolder : public ::scorvel::testing::TempDir {
 public:
  TempFolder() : TempDir("scorvel-si") { std::filesystem::permissions(path(), std::filesystem::perms::owner_all); }
};

std::string unique_identifier() {
  static std::atomic<int> counter{0};
  return "test.scorvel." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// A child process with its standard output and error read through pipes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  pid_t pid() const { return pid_; }

  // The next line of standard output, or "" when none came in time.
  std::string read_line() {
    const auto deadline = Steady::now() + kPatience;
    while (true) {
      if (auto at = out_buffer_.find('\n'); at != std::string::npos) {
        std::string line = out_buffer_.substr(0, at);
        out_buffer_.erase(0, at + 1);
        return line;
      }
      if (!read_some(out_, out_buffer_, deadline)) return "";
    }
  }

  // The exit status, or -1 when it did not end in time; standard error is collected.
  int wait_exit() {
    const auto deadline = Steady::now() + kPatience;
    while (Steady::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        while (read_some(err_, err_buffer_, Steady::now() + 1s)) {
        }
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  // Standard error so far.
  const std::string& error_text() {
    while (read_some(err_, err_buffer_, Steady::now())) {
    }
    return err_buffer_;
  }

 private:
  static bool read_some(int fd, std::string& buffer, Steady::time_point deadline) {
    pollfd entry{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_buffer_;
  std::string err_buffer_;
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

// The endpoint's abstract socket address, built before any fork (the child only connects).
struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  explicit AbstractAddress(const std::string& socket_name) {
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());
  }
  int connect(int fd) const { return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length); }
};

// ---- in this process --------------------------------------------------------------------------

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HandOverMessage> messages;

  void add(HandOverMessage message) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(message));
    changed.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return messages.size() >= count; });
  }
};

TEST(LinuxInstanceChannel, InstanceMutexAndGateAreExclusiveBetweenHolders) {
  TempFolder folder;
  LinuxInstanceChannel first({folder.path()});
  LinuxInstanceChannel second({folder.path()});
  const std::string id = unique_identifier();

  auto held = first.create_instance_mutex(id + "-sim");
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->already_existed);
  auto other = second.create_instance_mutex(id + "-sim");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->already_existed);
  EXPECT_EQ(other->mutex->wait(30ms), WaitResult::TimedOut);
  held->mutex.reset();  // the holder goes away
  EXPECT_EQ(other->mutex->wait(2s), WaitResult::Signaled);
  const auto lock_file = folder.path() / (id + "-sim.lock");
  EXPECT_EQ(std::filesystem::status(lock_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto gate = first.create_gate(id + "-sin");
  auto rival = second.create_gate(id + "-sin");
  ASSERT_TRUE(gate && rival);
  EXPECT_EQ((*gate)->wait(1s), WaitResult::Signaled);
  EXPECT_EQ((*rival)->wait(30ms), WaitResult::TimedOut);
  (*gate)->release();
  EXPECT_EQ((*rival)->wait(2s), WaitResult::Signaled);
}

TEST(LinuxInstanceChannel, SessionsWithTheirOwnRuntimeFoldersNeverMeet) {
  TempFolder session_a, session_b;
  LinuxInstanceChannel a({session_a.path()});
  LinuxInstanceChannel b({session_b.path()});
  EXPECT_NE(a.socket_scope(), b.socket_scope());
  const std::string id = unique_identifier();
  const EndpointName name{id + "-sic", id + "-siw"};
  auto endpoint = a.create_endpoint(name, [](HandOverMessage) {});
  ASSERT_TRUE(endpoint);
  EXPECT_FALSE(b.find_endpoint(name));
  auto gate_a = a.create_gate(id + "-sin");
  auto gate_b = b.create_gate(id + "-sin");
  ASSERT_TRUE(gate_a && gate_b);
  EXPECT_EQ((*gate_a)->wait(1s), WaitResult::Signaled);
  EXPECT_EQ((*gate_b)->wait(1s), WaitResult::Signaled);
  // The same runtime folder is the same session.
  LinuxInstanceChannel a_again({session_a.path()});
  EXPECT_TRUE(a_again.find_endpoint(name));
}

TEST(LinuxInstanceChannel, RefusesALockFileThatIsASymlink) {
  TempFolder folder;
  const std::string id = unique_identifier();
  std::filesystem::create_symlink(folder.path() / "elsewhere", folder.path() / (id + "-sim.lock"));
  LinuxInstanceChannel channel({folder.path()});
  auto created = channel.create_instance_mutex(id + "-sim");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, static_cast<std::uint32_t>(ELOOP));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

TEST(LinuxInstanceChannel, HandOverIsAnsweredThenAcknowledgedOnItsOwnConnection) {
  LinuxInstanceChannel primary;
  LinuxInstanceChannel second;
  const EndpointName name{unique_identifier() + "-sic", "x-siw"};
  Received received;
  auto ack = primary.create_ack("x-sia");
  ASSERT_TRUE(ack);
  auto endpoint = primary.create_endpoint(name, [&](HandOverMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(endpoint);

  auto found = second.find_endpoint(name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->owner_pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(second.find_endpoint({name.class_name + "-other", name.title}));

  auto waiter = second.open_ack("x-sia");
  ASSERT_TRUE(waiter);
  (*waiter)->reset();
  const std::vector<std::uint8_t> payload{'/', '|', 'p', 0};
  ASSERT_TRUE(second.send(*found, 1542, payload, 5s, waiter->get()));
  ASSERT_TRUE(received.wait_for(1));
  const HandOverMessage message = received.messages[0];
  // The listener that took it carries its name cut to the kernel's 15 bytes.
  std::set<std::string> thread_names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    thread_names.insert(thread_name);
  }
  EXPECT_TRUE(thread_names.contains("tindrelo-single"));

  EXPECT_EQ(message.tag, 1542u);
  EXPECT_EQ(message.declared_length, 4u);
  EXPECT_EQ(message.data, payload);
  EXPECT_EQ(message.sender_pid, static_cast<std::uint32_t>(::getpid()));

  // Not acknowledged yet: the waiter times out; once set, it sees the acknowledgement.
  EXPECT_EQ((*waiter)->wait(30ms), WaitResult::TimedOut);
  (*ack)->set(message.token);
  EXPECT_EQ((*waiter)->wait(5s), WaitResult::Signaled);

  // An acknowledgement that comes while the message is being taken is still delivered after the answer.
  auto early_endpoint_name = EndpointName{unique_identifier() + "-sic", "y-siw"};
  auto& ack_signal = **ack;
  auto eager = primary.create_endpoint(early_endpoint_name, [&](HandOverMessage m) { ack_signal.set(m.token); });
  ASSERT_TRUE(eager);
  auto eager_found = second.find_endpoint(early_endpoint_name);
  ASSERT_TRUE(eager_found);
  auto eager_waiter = second.open_ack("y-sia");
  ASSERT_TRUE(second.send(*eager_found, 1542, payload, 5s, eager_waiter->get()));
  EXPECT_EQ((*eager_waiter)->wait(5s), WaitResult::Signaled);

  // Gone with its endpoint.
  endpoint->reset();
  EXPECT_FALSE(second.find_endpoint(name));
  EXPECT_FALSE(second.send(*found, 1542, payload, 1s, nullptr));
}

// Raw clients: what the endpoint accepts and how much it reads.
TEST(LinuxInstanceChannel, ReadsAMessageOnlyUpToItsDeclaredLength) {
  LinuxInstanceChannel primary;
  const EndpointName name{unique_identifier() + "-sic", "raw-siw"};
  Received received;
  auto endpoint = primary.create_endpoint(name, [&](HandOverMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(endpoint);

  auto connect_raw = [&] {
    const AbstractAddress address(endpoint_socket_name(name, primary.socket_scope()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(address.connect(fd), 0);
    return fd;
  };
  auto header = [](std::uint32_t tag, std::uint32_t length) {
    std::string bytes(kHandOverMagic, 4);
    for (std::uint32_t value : {tag, length}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
  };
  // Sends `bytes`, then reads the answer: true when the endpoint answered it taken.
  auto exchange = [&](const std::string& bytes, bool close_after_write) {
    const int fd = connect_raw();
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (close_after_write) ::shutdown(fd, SHUT_WR);
    char answer = 0;
    const bool taken = ::recv(fd, &answer, 1, 0) == 1 && answer == kReplyTaken;
    ::close(fd);
    return taken;
  };

  // Four bytes without a NUL, followed by bytes that are not part of the message.
  EXPECT_TRUE(exchange(header(1542, 4) + "abcdEXTRA", false));
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.messages[0].data, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(received.messages[0].declared_length, 4u);

  // Declares more than it sends: never delivered.
  EXPECT_FALSE(exchange(header(1542, 10) + "short", true));
  // Not our protocol.
  EXPECT_FALSE(exchange("GET / HTTP/1.0\r\n\r\n", true));

  // Longer than what is kept: the rest is read and dropped, and the sender is answered.
  const std::size_t big = kHandOverMaxKept + 100;
  EXPECT_TRUE(exchange(header(1542, static_cast<std::uint32_t>(big)) + std::string(big, 'z'), false));
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.messages[1].declared_length, big);
  EXPECT_EQ(received.messages[1].data.size(), kHandOverMaxKept);
  EXPECT_EQ(received.messages.size(), 2u);
}

TEST(LinuxInstanceChannel, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  LinuxInstanceChannel primary;
  const EndpointName name{unique_identifier() + "-sic", "uid-siw"};
  Received received;
  auto endpoint = primary.create_endpoint(name, [&](HandOverMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(endpoint);
  const AbstractAddress address(endpoint_socket_name(name, primary.socket_scope()));
  std::string message(kHandOverMagic, 4);
  message += std::string("\x06\x06\0\0\x02\0\0\0x\0", 10);

  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (address.connect(fd) != 0) ::_exit(3);
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) ::_exit(0);  // already closed on us
    char answer = 0;
    ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(exit_code(status), 0) << "the endpoint answered a peer of another user";
  EXPECT_TRUE(received.messages.empty());
}

// Any process of the user may connect and say nothing; it must not hold up a real launch: four
// silent connections, and a fifth sender is still taken within the launch's own time.
TEST(LinuxInstanceChannel, SilentClientsNeverDelayAnotherSender) {
  LinuxInstanceChannel primary;
  LinuxInstanceChannel second;
  const EndpointName name{unique_identifier() + "-sic", "quiet-siw"};
  Received received;
  auto endpoint = primary.create_endpoint(name, [&](HandOverMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(endpoint);
  const AbstractAddress address(endpoint_socket_name(name, primary.socket_scope()));
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 4; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(address.connect(fd.get()), 0);
    if (i == 3) {
      ASSERT_EQ(::send(fd.get(), kHandOverMagic, 2, 0), 2);  // one stops mid-header
    }
    silent.push_back(std::move(fd));
  }

  auto found = second.find_endpoint(name);
  ASSERT_TRUE(found);
  const std::vector<std::uint8_t> payload{'/', '|', 'p', 0};
  // The launch's own send time (GuardTimeouts::send).
  EXPECT_TRUE(second.send(*found, 1542, payload, 5s, nullptr));
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.messages[0].data, payload);
}

// A stopped process (Ctrl+Z) is woken and asked to quit in order: SIGTERM, never SIGKILL.
TEST(LinuxInstanceChannel, ProcessHandleReadsTheImageAndAsksAStoppedProcessToQuit) {
  LinuxInstanceChannel channel;
  const pid_t child = ::fork();
  if (child == 0) {
    while (true) ::pause();
  }
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  auto process = channel.open_process(static_cast<std::uint32_t>(child));
  ASSERT_TRUE(process);
  auto image = (*process)->image_path();
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_TRUE((*process)->open_for_termination());
  EXPECT_EQ((*process)->wait_for_exit(20ms), WaitResult::TimedOut);
  ASSERT_TRUE((*process)->request_quit());
  EXPECT_EQ((*process)->wait_for_exit(kPatience), WaitResult::Signaled);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  EXPECT_FALSE(channel.open_process(0));
  // The reaped process is gone: its handle refuses to name an image for the id.
  EXPECT_FALSE((*process)->image_path());
}

std::set<int> open_descriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

TEST(LinuxInstanceChannel, EveryDescriptorIsCloseOnExec) {
  const std::set<int> inherited = open_descriptors();
  TempFolder folder;
  LinuxInstanceChannel channel({folder.path()});
  const std::string id = unique_identifier();
  auto mutex = channel.create_instance_mutex(id + "-sim");
  auto gate = channel.create_gate(id + "-sin");
  ASSERT_TRUE(mutex && gate);
  ASSERT_EQ((*gate)->wait(1s), WaitResult::Signaled);
  Received received;
  const EndpointName name{id + "-sic", id + "-siw"};
  auto endpoint = channel.create_endpoint(name, [&](HandOverMessage m) { received.add(std::move(m)); });
  auto waiter = channel.open_ack(id + "-sia");
  auto found = channel.find_endpoint(name);
  ASSERT_TRUE(endpoint && waiter && found);
  ASSERT_TRUE(channel.send(*found, 1542, std::vector<std::uint8_t>{0}, 5s, waiter->get()));
  auto process = channel.open_process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(process);

  int checked = 0;
  for (int fd : open_descriptors()) {
    if (inherited.contains(fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the listing's own descriptor, closed meanwhile
    ++checked;
    std::error_code ec;
    EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd << " -> "
                                    << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  }
  EXPECT_GE(checked, 6);  // lock file, gate, listener, event, connections, pidfd
}

// ---- real processes running the guard ----------------------------------------------------------

struct GuardProcesses : ::testing::Test {
  TempFolder locks;
  TempFolder work;
  const std::string id = unique_identifier();

  std::vector<std::string> helper(const std::string& mode, std::vector<std::string> extra = {},
                                  const std::string& program = SCORVEL_INSTANCE_HELPER) {
    std::vector<std::string> argv{program, mode, "--id", id, "--dir", locks.path().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  // A copy of the helper under another file name: a different program holding the names.
  std::string foreign_program() {
    const auto copy = work.path() / "other-program";
    std::filesystem::copy_file(SCORVEL_INSTANCE_HELPER, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy.string();
  }
};

TEST_F(GuardProcesses, SecondLaunchHandsOverAndExitsWithZero) {
  Child primary(helper("serve"), work.path());
  ASSERT_EQ(primary.read_line(), "primary " + std::to_string(primary.pid()));

  Child second(helper("serve", {"--", "one", "two|three"}), work.path());
  EXPECT_EQ(exit_code(second.wait_exit()), 0) << second.error_text();
  EXPECT_EQ(primary.read_line(),
            "second-instance " + work.path().string() + "|" + SCORVEL_INSTANCE_HELPER + "|one|two|three");
  EXPECT_EQ(second.error_text(), "");

  // And again: the primary keeps serving.
  Child third(helper("serve"), work.path());
  EXPECT_EQ(exit_code(third.wait_exit()), 0) << third.error_text();
  EXPECT_EQ(primary.read_line(), "second-instance " + work.path().string() + "|" + SCORVEL_INSTANCE_HELPER);
}

// A stopped primary (Ctrl+Z in its terminal) is asked to quit in order, so it keeps its drawing;
// once it has gone, the launch takes its place.
TEST_F(GuardProcesses, StoppedPrimaryIsAskedToQuitAndReplaced) {
  Child primary(helper("serve"), work.path());
  ASSERT_EQ(primary.read_line(), "primary " + std::to_string(primary.pid()));
  ASSERT_EQ(::kill(primary.pid(), SIGSTOP), 0);

  Child second(helper("serve", {"--send-ms", "300"}), work.path());
  EXPECT_EQ(second.read_line(), "primary " + std::to_string(second.pid())) << second.error_text();
  EXPECT_EQ(exit_code(primary.wait_exit()), -1000 - SIGTERM) << "the primary was not asked to quit in order";
  const std::string& log = second.error_text();
  EXPECT_NE(log.find("INFO scorvel_lib::single_instance_win: single-instance: primary unresponsive (WndProc and/or main ACK); taking over"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("single-instance: asking unresponsive primary pid " + std::to_string(primary.pid()) + " to quit"),
            std::string::npos)
      << log;
}

// One that does not go when asked is never forced: the launch ends with 1 and says so.
TEST_F(GuardProcesses, StoppedPrimaryThatDoesNotQuitIsLeftRunning) {
  Child primary(helper("stubborn"), work.path());
  ASSERT_EQ(primary.read_line(), "primary " + std::to_string(primary.pid()));
  ASSERT_EQ(::kill(primary.pid(), SIGSTOP), 0);

  Child second(helper("serve", {"--send-ms", "300", "--quit-ms", "500"}), work.path());
  EXPECT_EQ(exit_code(second.wait_exit()), 1) << second.error_text();
  EXPECT_NE(second.error_text().find("WARN scorvel_lib::single_instance_win: single-instance: primary pid " +
                                     std::to_string(primary.pid()) +
                                     " did not quit within 500ms; leaving it running"),
            std::string::npos)
      << second.error_text();
  EXPECT_EQ(::kill(primary.pid(), 0), 0) << "the primary was ended";
}

// A primary that takes the hand-over is alive, even when its loop never acknowledges it: it is
// left running, and the launch ends with 0 once the primary has held its lock a while longer.
TEST_F(GuardProcesses, APrimaryThatTakesTheHandOverButNeverAcknowledgesIsLeftRunning) {
  Child primary(helper("zombie"), work.path());
  ASSERT_EQ(primary.read_line(), "primary " + std::to_string(primary.pid()));

  Child second(helper("serve", {"--ack-ms", "300", "--mutex-ms", "300"}), work.path());
  EXPECT_EQ(exit_code(second.wait_exit()), 0) << second.error_text();
  EXPECT_NE(second.error_text().find("single-instance: main-thread ACK timed out after 300ms"), std::string::npos)
      << second.error_text();
  EXPECT_EQ(second.error_text().find("terminating"), std::string::npos) << second.error_text();
  EXPECT_EQ(::kill(primary.pid(), 0), 0) << "the primary was ended";
}

TEST_F(GuardProcesses, ForeignProgramIsNeverEndedAndTheLaunchExitsWithOne) {
  Child foreign(helper("zombie", {}, foreign_program()), work.path());
  ASSERT_EQ(foreign.read_line(), "primary " + std::to_string(foreign.pid()));
  // Stopped: it takes no message, the case in which a primary of the same program would be ended.
  ASSERT_EQ(::kill(foreign.pid(), SIGSTOP), 0);

  Child second(helper("serve", {"--send-ms", "300", "--mutex-ms", "300"}), work.path());
  EXPECT_EQ(exit_code(second.wait_exit()), 1);
  const std::string log = second.error_text();
  const std::string own_name = std::filesystem::path(SCORVEL_INSTANCE_HELPER).filename().string();
  EXPECT_NE(log.find("WARN scorvel_lib::single_instance_win: single-instance: refusing to terminate pid " +
                     std::to_string(foreign.pid()) + " (other-program != " + own_name + ")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("single-instance: could not acquire mutex after takeover attempt (258); exiting"),
            std::string::npos)
      << log;
  // Still there.
  EXPECT_EQ(::kill(foreign.pid(), 0), 0);
}

TEST_F(GuardProcesses, LockHeldWithoutEndpointEndsTheLaunchWithOne) {
  Child holder(helper("lock-only"), work.path());
  ASSERT_EQ(holder.read_line(), "primary " + std::to_string(holder.pid()));

  Child second(helper("serve", {"--mutex-ms", "300"}), work.path());
  EXPECT_EQ(exit_code(second.wait_exit()), 1);
  EXPECT_EQ(second.error_text(),
            "WARN scorvel_lib::single_instance_win: single-instance: mutex held but SI window missing; attempting takeover\n"
            "WARN scorvel_lib::single_instance_win: single-instance: could not acquire mutex after takeover attempt (258); exiting\n");
  EXPECT_EQ(::kill(holder.pid(), 0), 0);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
