/*
 * Carries messages between processes of one user over Unix stream sockets with abstract names, and
 * offers two locks (a flock on a file, a bound socket name) and a pidfd-based process handle. A
 * sender connects, writes a header and payload, then waits for one byte, sent after the receiver's
 * handler returns; a later acknowledgement comes back as a second byte on the same connection.
 * Each endpoint's thread polls its listener, the messages still arriving and the connections
 * awaiting an acknowledgement. Acknowledgements find their connection by token in a map under a
 * mutex, and an eventfd wakes the thread to close it.
 */
#include "platform/linux/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/handles.h"
#include "platform/thread.h"
#include "util/app_error.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A waiting sender gets this long to deliver its whole message once connected.
constexpr milliseconds kReadDeadline{2000};
// Polling step while waiting for a lock or a gate that another process holds.
constexpr milliseconds kRetryStep{10};

ChannelError error_from_errno(int code) { return {static_cast<std::uint32_t>(code), errno_text(code)}; }
// Reads errno, so call it straight after the failing call. In a return statement the value is
// built before local descriptors are closed, so their closing cannot change it.
ChannelError last_error() { return error_from_errno(errno); }

// Whole milliseconds left, rounded down and kept within 0 to 60'000: 0.4 ms gives 0, 90 s gives
// 60'000. A passed deadline must not come out negative, since poll takes that as a wait without
// end.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for `events` on `fd` until the deadline: true when ready.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    // The time left is worked out again on each turn, so a signal does not lengthen the wait. With
    // the deadline already passed, poll still looks once at what is ready.
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    // Also reached for POLLHUP and POLLERR, which poll reports unasked; the caller's next recv or
    // send then learns what happened.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Reads exactly `size` bytes before the deadline; false on end of stream, error or time-out.
bool read_exact(int fd, void* buffer, std::size_t size, Clock::time_point deadline, int* error = nullptr) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // Reads first and waits only when nothing is there, which needs a non-blocking socket: on a
    // blocking one recv itself would wait past the deadline.
    const ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // End of stream gets an error code of its own, so that a caller can tell a peer that closed
      // from one that is merely late (ETIMEDOUT below).
      if (error) *error = ECONNRESET;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (error) *error = errno;
      return false;
    }
    if (!wait_ready(fd, POLLIN, deadline)) {
      if (error) *error = ETIMEDOUT;
      return false;
    }
  }
  return true;
}

// The sending twin of read_exact(), but `error` must not be null here. A size of 0 succeeds
// without a call, which is how an empty payload goes out.
bool write_all(int fd, const void* buffer, std::size_t size, Clock::time_point deadline, int* error) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // A part may be taken when the socket's buffer is nearly full, hence the loop. MSG_NOSIGNAL
    // turns a closed peer into EPIPE; the SIGPIPE sent otherwise ends the process by default.
    const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      return false;
    }
    if (!wait_ready(fd, POLLOUT, deadline)) {
      *error = ETIMEDOUT;
      return false;
    }
  }
  return true;
}

// Least significant byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* at) {
  // The top byte is widened to unsigned before its shift: as an int, 0x80 shifted by 24 would run
  // into the sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::expected<sockaddr_un, ChannelError> abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte of sun_path goes to the leading NUL. With Linux's 108 bytes a name of 107 fits and
  // one of 108 is refused.
  if (name.size() + 1 > sizeof(address.sun_path)) return std::unexpected(error_from_errno(ENAMETOOLONG));
  // The leading NUL puts the name in the abstract namespace: no file is made, and the kernel frees
  // the name once the socket is closed, also when its process dies.
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length ends with the name's last byte. Every byte counted belongs to an abstract name, so
  // passing the whole structure's size would name another socket, padded with zeros.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

std::expected<UniqueFd, ChannelError> unix_socket() {
  // Close-on-exec keeps a started program from inheriting the descriptor, which would hold a bound
  // name or a connection open. The deadline loops above depend on the non-blocking mode.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

std::optional<ucred> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  // The kernel supplies these, not the message: the pid and uid the peer had when it connected or,
  // seen from the connecting side, when it called listen.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

// Connects to the endpoint and checks that it runs as this user.
std::expected<std::pair<UniqueFd, ucred>, ChannelError> connect_endpoint(const std::string& socket_name) {
  socklen_t length = 0;
  auto address = abstract_address(socket_name, length);
  if (!address) return std::unexpected(address.error());
  auto fd = unix_socket();
  if (!fd) return std::unexpected(fd.error());
  int result;
  do {
    // A non-blocking connect on a Unix socket is settled at once: EAGAIN means the listener's
    // backlog is full, ECONNREFUSED that nobody listens under the name.
    result = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(last_error());
  auto credentials = peer_credentials(fd->get());
  if (!credentials) return std::unexpected(last_error());
  // An abstract name has no owner or file mode, so another local user can bind it too; only this
  // comparison ties the endpoint to our user.
  if (credentials->uid != ::geteuid()) {
    return std::unexpected(ChannelError{EACCES, "the endpoint runs as another user"});
  }
  return std::pair{std::move(*fd), *credentials};
}

// ---- instance mutex: flock ------------------------------------------------------------------

class FileMutex final : public NamedMutex {
 public:
  // `owned` says that `fd` already carries the lock. The lock belongs to the open file, so it ends
  // when the descriptor is closed, at the latest with the process.
  FileMutex(UniqueFd fd, bool owned) : fd_(std::move(fd)), owned_(owned) {}
  WaitResult wait(milliseconds timeout) override {
    // Held through the whole wait, sleeps included: a release() or wait() from another thread on
    // this object blocks until this one returns.
    std::lock_guard lock(mutex_);
    // Ownership is not counted: a second wait() succeeds at once, and a single release() lets go.
    if (owned_) return WaitResult::Signaled;
    const auto deadline = Clock::now() + timeout;
    while (true) {
      // Tried before the clock is looked at, so a timeout of 0 still makes one attempt.
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        owned_ = true;
        return WaitResult::Signaled;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return WaitResult::Failed;
      const int left = remaining_ms(deadline);
      if (left == 0) return WaitResult::TimedOut;
      // Sleeps no longer than the time left: with 3 ms to go it sleeps 3 ms, not the full step.
      std::this_thread::sleep_for(std::min(milliseconds(left), kRetryStep));
    }
  }
  void release() override {
    std::lock_guard lock(mutex_);
    // Without ownership this does nothing. The descriptor stays open, so the same object can wait
    // for the lock again.
    if (owned_) ::flock(fd_.get(), LOCK_UN);
    owned_ = false;
  }

 private:
  std::mutex mutex_;
  UniqueFd fd_;
  bool owned_;
};

// ---- notify gate: a bound abstract socket name ----------------------------------------------

class SocketGate final : public NamedMutex {
 public:
  // Only keeps the name; nothing is held until wait() binds it. The socket never listens, so a
  // connection to the name is refused.
  explicit SocketGate(std::string socket_name) : socket_name_(std::move(socket_name)) {}
  WaitResult wait(milliseconds timeout) override {
    std::lock_guard lock(mutex_);
    if (bound_) return WaitResult::Signaled;
    socklen_t length = 0;
    auto address = abstract_address(socket_name_, length);
    if (!address) return WaitResult::Failed;
    const auto deadline = Clock::now() + timeout;
    while (true) {
      // Each attempt gets a fresh socket; one whose bind failed is closed at the end of the turn.
      auto fd = unix_socket();
      if (!fd) return WaitResult::Failed;
      if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), length) == 0) {
        bound_ = std::move(*fd);
        return WaitResult::Signaled;
      }
      // Only EADDRINUSE means that someone holds the gate; waiting would not cure another error.
      if (errno != EADDRINUSE) return WaitResult::Failed;
      const int left = remaining_ms(deadline);
      if (left == 0) return WaitResult::TimedOut;
      std::this_thread::sleep_for(std::min(milliseconds(left), kRetryStep));
    }
  }
  void release() override {
    std::lock_guard lock(mutex_);
    // Closing the socket is what frees the name for the next waiter.
    bound_.reset();
  }

 private:
  std::mutex mutex_;
  std::string socket_name_;
  UniqueFd bound_;
};

// ---- process: pidfd -------------------------------------------------------------------------

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// A pidfd goes on naming the same process, so a reused pid is not hit by mistake. Signal 0
// delivers nothing and only tests whether the process is there and may be signalled.
int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

class PidfdProcess final : public ProcessHandle {
 public:
  // The two must name the same process. The pid serves only for the path under /proc; signals and
  // waits go through the pidfd.
  PidfdProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  std::expected<std::filesystem::path, ChannelError> image_path() override {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    if (ec) return std::unexpected(error_from_errno(ec.value()));
    // Only now is it known that the id still named the process the pidfd holds: had that one
    // ended, the path might be another process's.
    if (pidfd_send_signal(pidfd_.get(), 0) != 0 && errno != EPERM) return std::unexpected(last_error());
    // A replaced or removed executable reads "<path> (deleted)"; it is still that program.
    std::string text = path.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
  }
  std::expected<void, ChannelError> open_for_termination() override {
    // Opens nothing, only tests. EPERM is a failure here, unlike in image_path(): a process we may
    // not signal can still have its path read, but cannot be asked to quit.
    if (pidfd_send_signal(pidfd_.get(), 0) != 0) return std::unexpected(last_error());
    return {};
  }
  // SIGCONT first: a stopped process (Ctrl+Z in its terminal) would hold SIGTERM unanswered.
  std::expected<void, ChannelError> request_quit() override {
    if (pidfd_send_signal(pidfd_.get(), SIGCONT) != 0) return std::unexpected(last_error());
    if (pidfd_send_signal(pidfd_.get(), SIGTERM) != 0) return std::unexpected(last_error());
    return {};
  }
  WaitResult wait_for_exit(milliseconds timeout) override {
    // A pidfd becomes readable when its process ends, also for one that is not our child. A failed
    // poll is reported as TimedOut too.
    return wait_ready(pidfd_.get(), POLLIN, Clock::now() + timeout) ? WaitResult::Signaled : WaitResult::TimedOut;
  }

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

}  // namespace

// ---- hand-overs in flight: the connections waiting for their answers ------------------------

namespace {

// One endpoint's connections; its own wake-up descriptor also stops its thread.
struct EndpointConnections {
  // One hand-over from just before its handler runs until its connection closes. Normally
  // `answered` comes first and the acknowledgement then sets `done`; an acknowledgement that comes
  // early is noted in `ack_requested` and goes out right behind the answer.
  struct Pending {
    UniqueFd fd;
    bool answered = false;       // kReplyTaken written
    bool ack_requested = false;  // acknowledged before the answer went out
    bool done = false;           // nothing more to write: close it
  };

  std::mutex mutex;
  std::map<std::uint64_t, Pending> pending;
  // Can fail like any descriptor; create_endpoint() checks it before a thread relies on it.
  UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  // Several pokes before the thread reads add up in the eventfd's counter and make one wake-up,
  // which is enough, as the loop looks at everything on each turn.
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof(one));
  }

  static void reply(Pending& connection, char byte) {
    // Called with the mutex held, so it must not wait. The result is dropped: if the sender has
    // gone, there is nobody left to tell.
    [[maybe_unused]] auto sent = ::send(connection.fd.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // True when `token` is one of this endpoint's hand-overs.
  bool acknowledge(std::uint64_t token) {
    {
      std::lock_guard lock(mutex);
      auto it = pending.find(token);
      if (it == pending.end()) return false;
      // A repeated acknowledgement counts as found, but writes no second byte.
      if (it->second.done) return true;
      if (!it->second.answered) {
        // The handler may acknowledge before it returns. Sent now, the byte would arrive ahead of
        // kReplyTaken and the sender, which expects that one first, would fail with EPROTO.
        it->second.ack_requested = true;
        return true;
      }
      reply(it->second, kReplyAcknowledged);
      // Only marked here. The endpoint's thread may be polling this descriptor, so it does the
      // closing itself.
      it->second.done = true;
    }
    // After the lock is let go, so the woken thread does not at once wait for it.
    poke();
    return true;
  }
};

}  // namespace

// The channel's endpoints, for acknowledgements; tokens are unique across them.
struct LinuxInstanceChannel::Connections {
  std::mutex mutex;
  // Weak, so that this list does not keep a destroyed endpoint's connections open; expired entries
  // are swept out when the next endpoint is added.
  std::vector<std::weak_ptr<EndpointConnections>> endpoints;
  std::atomic<std::uint64_t> next_token{1};

  void add(const std::shared_ptr<EndpointConnections>& endpoint) {
    std::lock_guard lock(mutex);
    std::erase_if(endpoints, [](const auto& weak) { return weak.expired(); });
    endpoints.push_back(endpoint);
  }
  void acknowledge(std::uint64_t token) {
    // Strong references are collected under the list's lock and used after it, so this lock is not
    // held while an endpoint's own is taken. A token that no endpoint knows is ignored.
    std::vector<std::shared_ptr<EndpointConnections>> live;
    {
      std::lock_guard lock(mutex);
      for (const auto& weak : endpoints) {
        if (auto endpoint = weak.lock()) live.push_back(std::move(endpoint));
      }
    }
    for (const auto& endpoint : live) {
      if (endpoint->acknowledge(token)) return;
    }
  }
};

namespace {

class ConnectionAck final : public AckSignal {
 public:
  // Shares the table instead of pointing at the channel, so an acknowledgement set after the
  // channel is gone still finds valid memory.
  explicit ConnectionAck(std::shared_ptr<LinuxInstanceChannel::Connections> connections)
      : connections_(std::move(connections)) {}
  void set(std::uint64_t token) override { connections_->acknowledge(token); }

 private:
  std::shared_ptr<LinuxInstanceChannel::Connections> connections_;
};

// Starts empty and gets its connection from a successful send(); wait() before that returns
// Failed. After a time-out the connection is kept, so waiting again is possible.
class ConnectionAckWaiter final : public AckWaiter {
 public:
  void adopt(UniqueFd connection) { connection_ = std::move(connection); }
  // A fresh connection carries nothing older than this hand-over: there is nothing to reset.
  void reset() override {}
  WaitResult wait(milliseconds timeout) override {
    if (!connection_) return WaitResult::Failed;
    char byte = 0;
    int error = 0;
    if (!read_exact(connection_.get(), &byte, 1, Clock::now() + timeout, &error)) {
      // A receiver that closes without acknowledging gives Failed at once instead of using up the
      // timeout.
      return error == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
    }
    return byte == kReplyAcknowledged ? WaitResult::Signaled : WaitResult::Failed;
  }

 private:
  UniqueFd connection_;
};

// A sender whose message is still arriving. Every sender is read a little at a time as its bytes
// come, side by side with the others, so one that stalls never holds up another.
struct IncomingHandOver {
  UniqueFd fd;
  std::uint32_t sender_pid = 0;
  Clock::time_point deadline;
  std::uint8_t header[kHandOverHeaderSize] = {};
  // The counters tell where the next bytes go: the header until it is full, then message.data
  // until it is full, then the dropped rest.
  std::size_t header_read = 0;
  HandOverMessage message;
  std::size_t data_read = 0;      // of message.data
  std::uint64_t skipped = 0;      // bytes past what is kept, read and dropped
  enum class Step { Reading, Complete, Failed } step = Step::Reading;

  std::uint64_t body_left() const {
    // Meaningful only once begin_body() has set the declared length. If 8 bytes were kept of a
    // declared 10, it would reach 0 at data_read 8 and skipped 2.
    return message.declared_length - static_cast<std::uint64_t>(data_read) - skipped;
  }

  // Reads what has arrived without waiting.
  void read_available() {
    while (step == Step::Reading) {
      std::uint8_t sink[4096];
      std::uint8_t* into;
      std::size_t room;
      if (header_read < kHandOverHeaderSize) {
        into = header + header_read;
        room = kHandOverHeaderSize - header_read;
      } else if (data_read < message.data.size()) {
        into = message.data.data() + data_read;
        room = message.data.size() - data_read;
      } else {
        // The surplus is still read off the socket: left there, it could fill the buffer and keep
        // the sender from finishing its write and reaching the answer.
        into = sink;
        room = static_cast<std::size_t>(std::min<std::uint64_t>(body_left(), sizeof(sink)));
      }
      const ssize_t n = ::recv(fd.get(), into, room, MSG_DONTWAIT);
      // `room` is above 0 here, since the loop ends as soon as nothing is left to read. So 0 means
      // the sender closed before its message was whole.
      if (n == 0) {
        step = Step::Failed;
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) step = Step::Failed;
        // With nothing more to read for now the step stays Reading, and the endpoint's poll brings
        // us back when bytes come.
        return;
      }
      const auto got = static_cast<std::size_t>(n);
      // Tests the counters before they change, so the bytes are booked to the same target they
      // were read into.
      if (header_read < kHandOverHeaderSize) {
        header_read += got;
        if (header_read == kHandOverHeaderSize && !begin_body()) return;
      } else if (data_read < message.data.size()) {
        data_read += got;
      } else {
        skipped += got;
      }
      // Also completes a message with an empty body as soon as its header is in; no further byte
      // would come to trigger it.
      if (header_read == kHandOverHeaderSize && body_left() == 0) step = Step::Complete;
    }
  }

 private:
  // Checks and unpacks the full header as send() lays it out: kHandOverMagic in bytes 0 to 3, the
  // tag from 4, the length from 8.
  bool begin_body() {
    if (std::memcmp(header, kHandOverMagic, 4) != 0) {
      step = Step::Failed;
      return false;
    }
    message.tag = get_u32(header + 4);
    message.declared_length = get_u32(header + 8);
    // The pid the kernel reported for the connection; the header carries none.
    message.sender_pid = sender_pid;
    // Never read past the declared length; keep at most kHandOverMaxKept of it.
    message.data.resize(std::min<std::size_t>(message.declared_length, kHandOverMaxKept));
    return true;
  }
};

class SocketEndpoint final : public HandOverEndpoint {
 public:
  SocketEndpoint(UniqueFd listener, std::shared_ptr<LinuxInstanceChannel::Connections> channel,
                 std::shared_ptr<EndpointConnections> connections, std::function<void(HandOverMessage)> on_message)
      : listener_(std::move(listener)),
        channel_(std::move(channel)),
        connections_(std::move(connections)),
        on_message_(std::move(on_message)) {
    // Before the thread starts, so that an acknowledgement made in the very first handler call
    // already finds this endpoint.
    channel_->add(connections_);
    thread_ = std::thread([this] { loop(); });
  }
  ~SocketEndpoint() override {
    // The order matters: the flag first, then the wake-up, or the thread could wake, see no stop
    // and poll again. Must not run inside the message handler, since the thread would then join
    // itself.
    stop_.store(true);
    connections_->poke();
    thread_.join();
    std::lock_guard lock(connections_->mutex);
    // Closes the connections still waiting; their senders see the end of the stream instead of an
    // acknowledgement.
    connections_->pending.clear();
  }

 private:
  // Senders read side by side; past this many, the one connected longest gives way.
  static constexpr std::size_t kMaxIncoming = 64;

  void loop() {
    set_os_thread_name("tindrelo-single-instance");
    while (!stop_.load()) {
      // Fixed layout: 0 is the wake-up, 1 the listener, then the arriving senders, then the
      // pending connections. With 3 senders arriving, the pending ones start at index 5.
      std::vector<pollfd> polled{{connections_->wake.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      for (const auto& sender : incoming_) polled.push_back({sender.fd.get(), POLLIN, 0});
      const std::size_t first_pending = polled.size();
      std::vector<std::uint64_t> tokens;
      {
        std::lock_guard lock(connections_->mutex);
        // Finished connections are closed here, before the new poll list is built, so a closed
        // descriptor is not polled.
        std::erase_if(connections_->pending, [](const auto& entry) { return entry.second.done; });
        for (const auto& [token, connection] : connections_->pending) {
          polled.push_back({connection.fd.get(), POLLIN, 0});
          tokens.push_back(token);
        }
      }
      int timeout = -1;
      if (!incoming_.empty()) {
        auto nearest = incoming_.front().deadline;
        for (const auto& sender : incoming_) nearest = std::min(nearest, sender.deadline);
        // At least 1 ms: with 0.4 ms left the rounded 0 would make the loop spin until the
        // deadline passed.
        timeout = std::max(remaining_ms(nearest), 1);
      }
      if (::poll(polled.data(), polled.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (polled[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Sets the counter back to 0; otherwise the descriptor would stay readable and every poll
        // would return at once.
        [[maybe_unused]] auto drained = ::read(connections_->wake.get(), &count, sizeof(count));
      }
      // A sender that hung up or sent more than its message is finished with.
      {
        std::lock_guard lock(connections_->mutex);
        for (std::size_t i = first_pending; i < polled.size(); ++i) {
          if (polled[i].revents != 0) connections_->pending.erase(tokens[i - first_pending]);
        }
      }
      // Must come before take_complete() and accept_all(), which change `incoming_`: until then
      // entry i still matches polled[2 + i].
      for (std::size_t i = 0; i < incoming_.size(); ++i) {
        if (polled[2 + i].revents != 0) incoming_[i].read_available();
      }
      take_complete();
      if (polled[1].revents & POLLIN) accept_all();
    }
  }

  void accept_all() {
    while (!stop_.load()) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      admit(std::move(connection));
    }
    // A short message is often whole by the time admit() has read it; it is handed on now instead
    // of after another poll.
    take_complete();
  }

  void admit(UniqueFd connection) {
    auto credentials = peer_credentials(connection.get());
    if (!credentials) return;
    if (credentials->uid != ::geteuid()) {
      log::warn(log::target::single_instance, "single-instance: refusing hand-over from uid {} (pid {})",
                credentials->uid, credentials->pid);
      return;
    }
    // New senders go to the back and removal keeps the order, so the front one connected first.
    // Its connection closes without an answer, and its send() fails.
    if (incoming_.size() >= kMaxIncoming) incoming_.erase(incoming_.begin());
    IncomingHandOver sender;
    sender.fd = std::move(connection);
    sender.sender_pid = static_cast<std::uint32_t>(credentials->pid);
    // A sender gets this long to deliver its whole message once connected.
    sender.deadline = Clock::now() + kReadDeadline;
    sender.read_available();  // what arrived with the connection
    incoming_.push_back(std::move(sender));
  }

  // Hands on the messages that have arrived whole and drops the senders that failed or ran out
  // of time.
  void take_complete() {
    const auto now = Clock::now();
    std::vector<IncomingHandOver> complete;
    // Completeness is tested before the deadline, so a message that is whole is handed on even if
    // its time has just run out.
    std::erase_if(incoming_, [&](IncomingHandOver& sender) {
      if (sender.step == IncomingHandOver::Step::Complete) {
        complete.push_back(std::move(sender));
        return true;
      }
      return sender.step == IncomingHandOver::Step::Failed || now >= sender.deadline;
    });
    // Handlers run only after the list has been put in order again. They run on this thread, so a
    // slow one holds up every other sender of this endpoint.
    for (auto& sender : complete) take(std::move(sender));
  }

  void take(IncomingHandOver sender) {
    std::uint64_t token;
    {
      std::lock_guard lock(connections_->mutex);
      token = channel_->next_token++;
      // Stored before the handler hears of the token, since the handler, or another thread it
      // tells, may acknowledge at once.
      connections_->pending[token].fd = std::move(sender.fd);
    }
    HandOverMessage message = std::move(sender.message);
    message.token = token;
    // Called without the lock: an acknowledgement from inside the handler takes the same mutex and
    // would block for good.
    on_message_(std::move(message));
    std::lock_guard lock(connections_->mutex);
    auto it = connections_->pending.find(token);
    if (it == connections_->pending.end()) return;
    auto& pending = it->second;
    // Sent only now, so the sender's send() returns after the handler has run, not merely after
    // the bytes arrived.
    Connections::reply(pending, kReplyTaken);
    pending.answered = true;
    if (pending.ack_requested) {
      Connections::reply(pending, kReplyAcknowledged);
      // No poke is needed: this is the endpoint's own thread, and it sweeps finished connections
      // before its next poll.
      pending.done = true;
    }
  }

  using Connections = EndpointConnections;

  UniqueFd listener_;
  std::shared_ptr<LinuxInstanceChannel::Connections> channel_;
  std::shared_ptr<Connections> connections_;
  std::function<void(HandOverMessage)> on_message_;
  std::vector<IncomingHandOver> incoming_;  // the endpoint thread's own
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::expected<std::filesystem::path, ChannelError> checked_private_dir(const std::filesystem::path& dir,
                                                                        bool require_private) {
  struct stat info{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the folder test
  // below, wherever it leads.
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(ChannelError{EACCES, dir.string() + " is not a folder of this user"});
  }
  // Looks at the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is refused.
  if (require_private && (info.st_mode & 077) != 0) {
    return std::unexpected(ChannelError{EACCES, dir.string() + " is open to other users"});
  }
  return dir;
}

}  // namespace

std::string abstract_socket_name(std::string_view name, std::string_view scope) {
  return std::string(name) + "." + std::string(scope);
}

std::string endpoint_socket_name(const EndpointName& name, std::string_view scope) {
  return abstract_socket_name(name.class_name + "/" + name.title, scope);
}

// Both sides must reach the same text or they miss each other, so it depends only on the uid and
// the exact spelling of the path. Processes with different runtime folders get separate names.
std::string socket_scope_for(uid_t uid, const std::filesystem::path& runtime_dir) {
  // FNV-1a: a short, stable tag of the folder's path.
  std::uint64_t hash = 1469598103934665603ull;
  // Unsigned on purpose: a signed char above 0x7F would be sign-extended and flip the hash's upper
  // bits as well.
  for (unsigned char c : runtime_dir.string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // 16 hex digits, padded with zeros, and the closing NUL.
  char tag[17];
  std::snprintf(tag, sizeof(tag), "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(uid) + "." + tag;
}

std::expected<std::filesystem::path, ChannelError> instance_runtime_dir() {
  // An unset, relative or unsuitable folder is not an error; the one under /tmp is used instead.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    if (auto dir = checked_private_dir(runtime, false)) return dir;
  }
  const std::filesystem::path fallback = "/tmp/scorvel-" + std::to_string(::geteuid());
  // An existing folder is accepted here, but mkdir's mode applies only to a new one, so the check
  // below looks at owner and mode in either case.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  return checked_private_dir(fallback, true);
}

LinuxInstanceChannel::LinuxInstanceChannel(InstanceChannelOptions options)
    : options_(std::move(options)), connections_(std::make_shared<Connections>()) {
  auto dir = options_.runtime_dir ? std::expected<std::filesystem::path, ChannelError>(*options_.runtime_dir)
                                  : instance_runtime_dir();
  // Without a usable folder the uid alone forms the scope, so sockets still work, while
  // create_instance_mutex() reports the folder's error.
  scope_ = dir ? socket_scope_for(::geteuid(), *dir) : std::to_string(::geteuid());
}

LinuxInstanceChannel::~LinuxInstanceChannel() = default;

std::expected<CreatedMutex, ChannelError> LinuxInstanceChannel::create_instance_mutex(const std::string& name) {
  auto dir = options_.runtime_dir ? std::expected<std::filesystem::path, ChannelError>(*options_.runtime_dir)
                                  : instance_runtime_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / (name + ".lock");
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The file is left in place
  // afterwards: once removed, a new file of that name could be locked by a second process at the
  // same time.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(last_error());
  struct stat info{};
  // Asks about the file actually opened, not the path, which could name another one by now.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(ChannelError{EACCES, path.string() + " is not a file of this user"});
  }
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return CreatedMutex{std::make_unique<FileMutex>(std::move(fd), true), false};
    if (errno == EINTR) continue;
    // Held elsewhere is not an error: the caller gets a mutex that does not own the lock, with the
    // file open so that wait() can try for it.
    if (errno == EWOULDBLOCK) return CreatedMutex{std::make_unique<FileMutex>(std::move(fd), false), true};
    return std::unexpected(last_error());
  }
}

std::expected<std::unique_ptr<NamedMutex>, ChannelError> LinuxInstanceChannel::create_gate(const std::string& name) {
  return std::make_unique<SocketGate>(abstract_socket_name(name, scope_));
}

// The acknowledgement travels back on the hand-over's own connection; there is no object to make.
std::expected<std::unique_ptr<AckSignal>, ChannelError> LinuxInstanceChannel::create_ack(const std::string&) {
  return std::make_unique<ConnectionAck>(connections_);
}

std::expected<std::unique_ptr<HandOverEndpoint>, ChannelError> LinuxInstanceChannel::create_endpoint(
    const EndpointName& name, std::function<void(HandOverMessage)> on_message) {
  auto connections = std::make_shared<EndpointConnections>();
  if (!connections->wake) return std::unexpected(last_error());
  socklen_t length = 0;
  auto address = abstract_address(endpoint_socket_name(name, scope_), length);
  if (!address) return std::unexpected(address.error());
  auto fd = unix_socket();
  if (!fd) return std::unexpected(fd.error());
  // Fails with EADDRINUSE while another socket holds the name, so there is one endpoint per name
  // and scope.
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), length) != 0) return std::unexpected(last_error());
  // From here on senders can connect and queue, even before the endpoint's thread accepts them.
  if (::listen(fd->get(), 16) != 0) return std::unexpected(last_error());
  return std::make_unique<SocketEndpoint>(std::move(*fd), connections_, std::move(connections),
                                          std::move(on_message));
}

std::optional<EndpointRef> LinuxInstanceChannel::find_endpoint(const EndpointName& name) {
  // The lookup is a real connection, closed again unused; the endpoint reads the end of its stream
  // and drops it without calling the handler.
  auto connected = connect_endpoint(endpoint_socket_name(name, scope_));
  if (!connected) {
    // A backlog full of waiting senders still means a (stuck) primary is there.
    if (connected.error().code == EAGAIN) return EndpointRef{name, 0};
    return std::nullopt;
  }
  return EndpointRef{name, static_cast<std::uint32_t>(connected->second.pid)};
}

std::expected<std::unique_ptr<AckWaiter>, ChannelError> LinuxInstanceChannel::open_ack(const std::string&) {
  // The name is not needed, as the connection itself leads back to the right sender.
  return std::make_unique<ConnectionAckWaiter>();
}

std::expected<void, ChannelError> LinuxInstanceChannel::send(const EndpointRef& endpoint, std::uint32_t tag,
                                                             std::span<const std::uint8_t> payload,
                                                             milliseconds timeout, AckWaiter* ack) {
  // One deadline for writing, the receiver's handler and its answer together, so `timeout` must
  // leave room for the handler.
  const auto deadline = Clock::now() + timeout;
  // The header has 32 bits for the length; a larger size would be cut short by the cast below.
  if (payload.size() > 0xFFFFFFFFu) return std::unexpected(error_from_errno(EMSGSIZE));
  auto connected = connect_endpoint(endpoint_socket_name(endpoint.name, scope_));
  if (!connected) return std::unexpected(connected.error());
  UniqueFd connection = std::move(connected->first);

  std::uint8_t header[kHandOverHeaderSize];
  std::memcpy(header, kHandOverMagic, 4);
  put_u32(header + 4, tag);
  put_u32(header + 8, static_cast<std::uint32_t>(payload.size()));
  int error = 0;
  if (!write_all(connection.get(), header, sizeof(header), deadline, &error) ||
      !write_all(connection.get(), payload.data(), payload.size(), deadline, &error)) {
    return std::unexpected(error_from_errno(error));
  }
  char answer = 0;
  if (!read_exact(connection.get(), &answer, 1, deadline, &error)) return std::unexpected(error_from_errno(error));
  if (answer != kReplyTaken) return std::unexpected(error_from_errno(EPROTO));
  // With no waiter, or one of another kind, the connection closes on return, and the receiver
  // forgets the hand-over.
  if (auto* waiter = dynamic_cast<ConnectionAckWaiter*>(ack)) waiter->adopt(std::move(connection));
  return {};
}

std::expected<std::unique_ptr<ProcessHandle>, ChannelError> LinuxInstanceChannel::open_process(std::uint32_t pid) {
  // 0 stands for an unknown process in find_endpoint(), and a value above pid_t's maximum would
  // turn negative in the cast.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return std::unexpected(error_from_errno(EINVAL));
  }
  // The pid is resolved here, once; if it was reused before this call, the handle names the newer
  // process, so check image_path() before asking it to quit.
  UniqueFd pidfd(pidfd_open(static_cast<pid_t>(pid)));
  if (!pidfd) return std::unexpected(last_error());
  return std::make_unique<PidfdProcess>(static_cast<pid_t>(pid), std::move(pidfd));
}

}  // namespace scorvel::platform::linux_backend
