/*
 * Simulates single-instance start-up between processes in memory: a mutex decides who is first, an
 * endpoint receives the later launch's message, and an acknowledgement event tells that launch the
 * message was taken. FakeInstanceNamespace holds the shared state, and each FakeInstanceChannel
 * acts on it under one pid, so a test builds several channels over one namespace. The objects a
 * channel hands out keep a reference to that namespace plus a name, key or pid, and look their
 * state up again on each call. Callbacks run on the calling thread with the namespace mutex
 * released, so they can call back into a channel.
 */
#pragma once
// An in-memory "kernel" that several fake processes share: named mutexes with owners, endpoints,
// acknowledgement events and processes with their executables. Waits never block: a wait that
// would have to wait for another live process times out at once. Every failure can be scripted.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_channel.h"

namespace scorvel::platform::fake {

struct FakeProcess {
  std::filesystem::path image;
  bool alive = true;
  // A scripted failure is copied out when it is reported and not cleared, so it repeats on later
  // calls until the test resets it.
  std::optional<ChannelError> image_failure;
  std::optional<ChannelError> terminate_rights_failure;
  std::optional<ChannelError> quit_failure;
  bool ignores_quit = false;  // asked to quit, it goes on running
};

struct FakeInstanceNamespace {
  struct MutexState {
    // Ownership belongs to a pid, not to a handle or thread, so two handles of one process share
    // it.
    std::uint32_t owner = 0;  // 0: nobody
    bool abandoned = false;   // the owner died holding it
    // Counts open handles. The entry stays in the map at zero, so this count and the owner, not
    // the entry's presence, tell whether the mutex exists.
    int handles = 0;
  };
  struct Endpoint {
    std::uint32_t owner_pid = 0;
    // Must hold a callable: send() invokes it without a check, and an empty std::function throws.
    std::function<void(HandOverMessage)> on_message;
  };
  struct AckState {
    bool signaled = false;
    int handles = 0;
  };

  // Guards the maps, the call list and the token counter. It is not recursive, so nothing that
  // locks it may be called while it is held.
  std::mutex mutex;
  std::map<std::string, MutexState> mutexes;
  std::map<std::pair<std::string, std::string>, Endpoint> endpoints;
  std::map<std::string, AckState> acks;
  // Filled by the test: creating a channel adds no entry here, and open_process() fails for a pid
  // that has none.
  std::map<std::uint32_t, FakeProcess> processes;

  // Scripted failures and behaviour.
  std::optional<ChannelError> create_instance_mutex_failure;
  std::optional<ChannelError> create_gate_failure;
  std::optional<ChannelError> create_ack_failure;
  std::optional<ChannelError> create_endpoint_failure;
  std::optional<ChannelError> open_ack_failure;
  // Applies to mutexes made by create_gate() only. The answer is returned without touching
  // ownership, so even a scripted Signaled leaves the gate unowned.
  std::optional<WaitResult> gate_wait_result;  // instead of the gate's own answer
  bool endpoint_hung = false;                  // the primary does not take messages: sends time out
  // Runs the primary's user-interface thread while a second launch waits for the acknowledgement.
  std::function<void()> pump;
  // The primary acknowledges this long after the message (an older build that acknowledges from
  // its busy UI thread): a wait shorter than that times out.
  std::optional<std::chrono::milliseconds> ack_delay;

  // What happened.
  std::vector<std::string> calls;
  std::vector<std::uint32_t> asked_to_quit;
  std::uint64_t next_token = 1;

  // Takes no lock; the channel's methods call it with `mutex` already held.
  void record(std::string call) { calls.push_back(std::move(call)); }

  // Ends `pid` as the system would: its mutexes become abandoned, its endpoints and events go.
  void end_process(std::uint32_t pid) {
    // Runs without locking, because request_quit() calls it while holding `mutex` and a second
    // lock would deadlock. Handle counts stay as they are, so a mutex whose dead owner's handle
    // object still exists counts as existing for the next launch.
    processes[pid].alive = false;
    for (auto& [name, state] : mutexes) {
      if (state.owner == pid) {
        state.owner = 0;
        state.abandoned = true;
      }
    }
    std::erase_if(endpoints, [&](const auto& entry) { return entry.second.owner_pid == pid; });
  }
};

// The namespace must outlive the channel and every object it returns, since their destructors
// still lock and update it.
class FakeInstanceChannel final : public InstanceChannel {
 public:
  FakeInstanceChannel(FakeInstanceNamespace& ns, std::uint32_t pid) : ns_(ns), pid_(pid) {}

  std::uint32_t pid() const { return pid_; }

  std::expected<CreatedMutex, ChannelError> create_instance_mutex(const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("create_instance_mutex " + name);
    if (ns_.create_instance_mutex_failure) return std::unexpected(*ns_.create_instance_mutex_failure);
    auto& state = ns_.mutexes[name];
    // Having an owner is enough to exist even with no handle, which lets a test seed a mutex held
    // by another pid.
    const bool existed = state.handles > 0 || state.owner != 0;
    // Only the creator gets ownership here. A later caller gets a handle with `existed` true and
    // has to wait() to own the mutex.
    if (!existed) state.owner = pid_;
    ++state.handles;
    return CreatedMutex{std::make_unique<Mutex>(ns_, name, pid_, false), existed};
  }

  std::expected<std::unique_ptr<NamedMutex>, ChannelError> create_gate(const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("create_gate " + name);
    if (ns_.create_gate_failure) return std::unexpected(*ns_.create_gate_failure);
    // Unlike the instance mutex, a gate starts unowned even for its creator, so wait() must come
    // before the guarded work.
    ++ns_.mutexes[name].handles;
    return std::make_unique<Mutex>(ns_, name, pid_, true);
  }

  std::expected<std::unique_ptr<AckSignal>, ChannelError> create_ack(const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("create_ack " + name);
    if (ns_.create_ack_failure) return std::unexpected(*ns_.create_ack_failure);
    auto& state = ns_.acks[name];
    // Creating an event under a name already in use shares the entry and clears a signal left
    // there.
    state.signaled = false;
    ++state.handles;
    return std::make_unique<Signal>(ns_, name);
  }

  std::expected<std::unique_ptr<HandOverEndpoint>, ChannelError> create_endpoint(
      const EndpointName& name, std::function<void(HandOverMessage)> on_message) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("create_endpoint " + name.class_name + " " + name.title);
    if (ns_.create_endpoint_failure) return std::unexpected(*ns_.create_endpoint_failure);
    auto key = std::pair{name.class_name, name.title};
    // A second endpoint under the same key replaces the first one's owner and callback.
    ns_.endpoints[key] = {pid_, std::move(on_message)};
    return std::make_unique<Endpoint>(ns_, key, pid_);
  }

  std::optional<EndpointRef> find_endpoint(const EndpointName& name) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("find_endpoint " + name.class_name + " " + name.title);
    auto it = ns_.endpoints.find({name.class_name, name.title});
    if (it == ns_.endpoints.end()) return std::nullopt;
    // The result is a name and pid, not a hold on the endpoint. send() looks it up again and
    // reports 1400 if it has gone meanwhile.
    return EndpointRef{name, it->second.owner_pid};
  }

  std::expected<std::unique_ptr<AckWaiter>, ChannelError> open_ack(const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("open_ack " + name);
    if (ns_.open_ack_failure) return std::unexpected(*ns_.open_ack_failure);
    auto it = ns_.acks.find(name);
    if (it == ns_.acks.end() || it->second.handles == 0) {
      return std::unexpected(ChannelError{2, "The system cannot find the file specified."});
    }
    // The waiter shares the creator's entry and count, so the event outlives the creator's handle
    // while the waiter is open.
    ++it->second.handles;
    return std::make_unique<Waiter>(ns_, name);
  }

  std::expected<void, ChannelError> send(const EndpointRef& endpoint, std::uint32_t tag,
                                         std::span<const std::uint8_t> payload,
                                         std::chrono::milliseconds timeout, AckWaiter*) override {
    std::function<void(HandOverMessage)> receiver;
    HandOverMessage message;
    {
      std::lock_guard lock(ns_.mutex);
      ns_.record("send " + std::to_string(tag) + " " + std::to_string(timeout.count()));
      auto it = ns_.endpoints.find({endpoint.name.class_name, endpoint.name.title});
      if (it == ns_.endpoints.end()) return std::unexpected(ChannelError{1400, "Invalid window handle."});
      if (ns_.endpoint_hung) return std::unexpected(ChannelError{1460, "This operation returned because the timeout period expired."});
      // Callback and payload are copied under the lock, as the endpoint may be removed once it is
      // released and the span only borrows the sender's bytes. Tokens rise by one per delivered
      // message, starting at 1; a failed send uses none.
      receiver = it->second.on_message;
      message = {tag, static_cast<std::uint32_t>(payload.size()), {payload.begin(), payload.end()}, pid_,
                 ns_.next_token++};
    }
    // Called unlocked because a receiver that acknowledges at once reaches Signal::set(), which
    // locks the same mutex. The receiver has finished by the time send() returns.
    receiver(std::move(message));
    return {};
  }

  std::expected<std::unique_ptr<ProcessHandle>, ChannelError> open_process(std::uint32_t pid) override {
    std::lock_guard lock(ns_.mutex);
    ns_.record("open_process " + std::to_string(pid));
    auto it = ns_.processes.find(pid);
    // A dead process cannot be opened, but a handle opened earlier keeps working, which is how
    // wait_for_exit() can see the exit.
    if (it == ns_.processes.end() || !it->second.alive) {
      return std::unexpected(ChannelError{87, "The parameter is incorrect."});
    }
    return std::make_unique<Process>(ns_, pid);
  }

 private:
  static void close_ack(FakeInstanceNamespace& ns, const std::string& name) {
    std::lock_guard lock(ns.mutex);
    auto it = ns.acks.find(name);
    // Signal and Waiter both close through here; the last of them removes the event, after which
    // open_ack() fails with 2.
    if (it != ns.acks.end() && --it->second.handles <= 0) ns.acks.erase(it);
  }

  struct Mutex final : NamedMutex {
    Mutex(FakeInstanceNamespace& space, std::string mutex_name, std::uint32_t owner_pid, bool is_gate)
        : ns(space), name(std::move(mutex_name)), pid(owner_pid), gate(is_gate) {}
    ~Mutex() override {
      std::lock_guard lock(ns.mutex);
      auto& state = ns.mutexes[name];
      // Closing an owned handle abandons the mutex, as on Windows.
      if (state.owner == pid) {
        state.owner = 0;
        state.abandoned = true;
      }
      --state.handles;
    }
    WaitResult wait(std::chrono::milliseconds timeout) override {
      std::lock_guard lock(ns.mutex);
      ns.record("wait " + name + " " + std::to_string(timeout.count()));
      if (gate && ns.gate_wait_result) return *ns.gate_wait_result;
      auto& state = ns.mutexes[name];
      // Waiting again as the owner succeeds without counting, so a single release() frees the
      // mutex however many waits came before.
      if (state.owner == pid) return WaitResult::Signaled;
      if (state.owner != 0) return WaitResult::TimedOut;
      state.owner = pid;
      // Abandonment is reported once. If pid 7 dies as owner, pid 8's wait returns Abandoned and
      // takes the mutex; after pid 8 releases it, the next wait returns Signaled.
      return std::exchange(state.abandoned, false) ? WaitResult::Abandoned : WaitResult::Signaled;
    }
    void release() override {
      std::lock_guard lock(ns.mutex);
      ns.record("release " + name);
      auto& state = ns.mutexes[name];
      // A release by a process that is not the owner changes nothing.
      if (state.owner == pid) state.owner = 0;
    }
    FakeInstanceNamespace& ns;
    std::string name;
    std::uint32_t pid;
    bool gate;
  };

  struct Signal final : AckSignal {
    Signal(FakeInstanceNamespace& space, std::string ack_name) : ns(space), name(std::move(ack_name)) {}
    ~Signal() override { close_ack(ns, name); }
    void set(std::uint64_t token) override {
      std::lock_guard lock(ns.mutex);
      ns.record("ack set " + std::to_string(token));
      ns.acks[name].signaled = true;
    }
    FakeInstanceNamespace& ns;
    std::string name;
  };

  struct Waiter final : AckWaiter {
    Waiter(FakeInstanceNamespace& space, std::string ack_name) : ns(space), name(std::move(ack_name)) {}
    ~Waiter() override { close_ack(ns, name); }
    void reset() override {
      std::lock_guard lock(ns.mutex);
      ns.record("ack reset");
      ns.acks[name].signaled = false;
    }
    WaitResult wait(std::chrono::milliseconds timeout) override {
      std::function<void()> pump;
      {
        std::lock_guard lock(ns.mutex);
        ns.record("ack wait " + std::to_string(timeout.count()));
        pump = ns.pump;
      }
      // Run unlocked, since the pumped code may set the acknowledgement, which needs the mutex.
      // The signal is read only afterwards, so one set during the pump counts.
      if (pump) pump();
      std::lock_guard lock(ns.mutex);
      // With a delay of 500 ms, a 200 ms wait times out even if the event is set, while a 500 ms
      // wait goes on to look at the signal.
      if (ns.ack_delay && *ns.ack_delay > timeout) return WaitResult::TimedOut;
      // Reading does not clear the signal; it stays set until reset() or another create_ack() of
      // that name.
      return ns.acks[name].signaled ? WaitResult::Signaled : WaitResult::TimedOut;
    }
    FakeInstanceNamespace& ns;
    std::string name;
  };

  struct Endpoint final : HandOverEndpoint {
    Endpoint(FakeInstanceNamespace& space, std::pair<std::string, std::string> endpoint_key, std::uint32_t owner_pid)
        : ns(space), key(std::move(endpoint_key)), pid(owner_pid) {}
    ~Endpoint() override {
      std::lock_guard lock(ns.mutex);
      ns.record("destroy_endpoint");
      auto it = ns.endpoints.find(key);
      // The pid check keeps an old handle from removing an endpoint that another process has since
      // registered under the same key.
      if (it != ns.endpoints.end() && it->second.owner_pid == pid) ns.endpoints.erase(it);
    }
    FakeInstanceNamespace& ns;
    std::pair<std::string, std::string> key;
    std::uint32_t pid;
  };

  struct Process final : ProcessHandle {
    Process(FakeInstanceNamespace& space, std::uint32_t process_id) : ns(space), pid(process_id) {}
    std::expected<std::filesystem::path, ChannelError> image_path() override {
      std::lock_guard lock(ns.mutex);
      auto& process = ns.processes[pid];
      if (process.image_failure) return std::unexpected(*process.image_failure);
      return process.image;
    }
    std::expected<void, ChannelError> open_for_termination() override {
      std::lock_guard lock(ns.mutex);
      auto& process = ns.processes[pid];
      // Only reports whether the rights would be granted; the process keeps running.
      if (process.terminate_rights_failure) return std::unexpected(*process.terminate_rights_failure);
      return {};
    }
    std::expected<void, ChannelError> request_quit() override {
      std::lock_guard lock(ns.mutex);
      ns.record("request_quit " + std::to_string(pid));
      auto& process = ns.processes[pid];
      if (process.quit_failure) return std::unexpected(*process.quit_failure);
      // Noted before the outcome is known, so a process that ignores the request is listed too,
      // while one with a scripted quit_failure is not.
      ns.asked_to_quit.push_back(pid);
      if (!process.ignores_quit) ns.end_process(pid);
      return {};
    }
    WaitResult wait_for_exit(std::chrono::milliseconds timeout) override {
      std::lock_guard lock(ns.mutex);
      ns.record("wait_for_exit " + std::to_string(pid) + " " + std::to_string(timeout.count()));
      // A process that ignores the quit request is still alive, so this gives TimedOut at once;
      // one that obeyed was ended inside request_quit() and gives Signaled.
      return ns.processes[pid].alive ? WaitResult::TimedOut : WaitResult::Signaled;
    }
    FakeInstanceNamespace& ns;
    std::uint32_t pid;
  };

  FakeInstanceNamespace& ns_;
  std::uint32_t pid_;
};

}  // namespace scorvel::platform::fake
