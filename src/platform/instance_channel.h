#pragma once
// The objects two launches of the program use to agree on one instance: the instance mutex, the
// notify gate that lets second launches hand over one at a time, the primary's hand-over
// endpoint, the acknowledgement of a hand-over, and the handle on a primary that has to be ended.
// Named after the Windows objects they stand for; a backend realises each with its own means.
//
// Error codes are the system's own (a Windows error code, an errno value on Linux); wait results
// carry the numbers Windows reports so the log reads the same on every backend.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scorvel::platform {

enum class WaitResult : std::uint32_t {
  Signaled = 0,        // WAIT_OBJECT_0: owned / signalled
  Abandoned = 0x80,    // WAIT_ABANDONED: owned; the previous owner died holding it
  TimedOut = 0x102,    // WAIT_TIMEOUT
  Failed = 0xFFFFFFFF  // WAIT_FAILED
};

inline std::uint32_t wait_result_code(WaitResult result) { return static_cast<std::uint32_t>(result); }

struct ChannelError {
  std::uint32_t code = 0;
  std::string message;
};

// A mutex shared between processes by name: the instance mutex or the notify gate. Destroying the
// object closes it; a process that ends holding it leaves it to the next waiter.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Waits up to `timeout` to own it (at once when already owned).
  virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
  virtual void release() = 0;
};

struct CreatedMutex {
  std::unique_ptr<NamedMutex> mutex;
  // Another process holds the name; this one does not own the mutex.
  bool already_existed = false;
};

// Names the primary's hand-over endpoint (on Windows the hidden window's class and title).
struct EndpointName {
  std::string class_name;
  std::string title;
};

// An endpoint found by name, with the process that serves it (0: unknown).
struct EndpointRef {
  EndpointName name;
  std::uint32_t owner_pid = 0;
};

// A hand-over as the primary receives it.
struct HandOverMessage {
  std::uint32_t tag = 0;              // dwData
  std::uint32_t declared_length = 0;  // cbData: the sender's byte count
  std::vector<std::uint8_t> data;     // never more than the declared length
  std::uint32_t sender_pid = 0;
  std::uint64_t token = 0;  // names this hand-over for its acknowledgement
};

// The primary's endpoint; destroying it stops receiving (DestroyWindow).
class HandOverEndpoint {
 public:
  virtual ~HandOverEndpoint() = default;
};

// The primary's side of the acknowledgement event.
class AckSignal {
 public:
  virtual ~AckSignal() = default;
  // Signals that the hand-over `token` has been taken by the user-interface thread.
  virtual void set(std::uint64_t token) = 0;
};

// A second launch's side of the acknowledgement event.
class AckWaiter {
 public:
  virtual ~AckWaiter() = default;
  virtual void reset() = 0;
  virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
};

// Another process, opened once so that everything done through the handle concerns the same
// process even if its id is reused meanwhile.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  // The full path of the executable the process runs.
  virtual std::expected<std::filesystem::path, ChannelError> image_path() = 0;
  // Gains the right to signal the process (OpenProcess with PROCESS_TERMINATE).
  virtual std::expected<void, ChannelError> open_for_termination() = 0;
  // Wakes the process when it is stopped and asks it to end in order, as a console's Ctrl+C
  // would: the program then quits the ordinary way, keeping the drawing. Never a forced end.
  virtual std::expected<void, ChannelError> request_quit() = 0;
  // Signaled once the process has ended.
  virtual WaitResult wait_for_exit(std::chrono::milliseconds timeout) = 0;
};

class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;

  // The instance mutex, created with initial ownership requested: owned unless it already existed.
  virtual std::expected<CreatedMutex, ChannelError> create_instance_mutex(const std::string& name) = 0;
  // The notify gate, not owned.
  virtual std::expected<std::unique_ptr<NamedMutex>, ChannelError> create_gate(const std::string& name) = 0;

  // Primary: the acknowledgement event and the endpoint. `on_message` runs on a thread of the
  // channel, once per hand-over; the sender is answered as soon as it returns.
  virtual std::expected<std::unique_ptr<AckSignal>, ChannelError> create_ack(const std::string& name) = 0;
  virtual std::expected<std::unique_ptr<HandOverEndpoint>, ChannelError> create_endpoint(
      const EndpointName& name, std::function<void(HandOverMessage)> on_message) = 0;

  // Second launch: finds a running primary's endpoint (only one served by the same user).
  virtual std::optional<EndpointRef> find_endpoint(const EndpointName& name) = 0;
  virtual std::expected<std::unique_ptr<AckWaiter>, ChannelError> open_ack(const std::string& name) = 0;
  // Sends one message and waits up to `timeout` for the endpoint to take it. `ack`, when given,
  // is the waiter for this hand-over's acknowledgement.
  virtual std::expected<void, ChannelError> send(const EndpointRef& endpoint, std::uint32_t tag,
                                                 std::span<const std::uint8_t> payload,
                                                 std::chrono::milliseconds timeout, AckWaiter* ack) = 0;

  virtual std::expected<std::unique_ptr<ProcessHandle>, ChannelError> open_process(std::uint32_t pid) = 0;
};

}  // namespace scorvel::platform
