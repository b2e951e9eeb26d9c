#pragma once
// The kernel objects of the single-instance guard: an instance lock, a notify gate, a hand-over
// endpoint for a second launch's message, and an acknowledgement.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scorvel::platform {

enum class LockResult { Acquired, HeldElsewhere };

// Held while the primary instance lives; released when destroyed.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

struct HandOverMessage {
  std::vector<std::uint8_t> payload;
  std::uint32_t sender_pid = 0;
};

class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  // Tries to become the primary instance for `name`.
  virtual std::expected<std::pair<LockResult, std::unique_ptr<InstanceLock>>, std::string>
  acquire(const std::string& name) = 0;
  // Primary: listens for hand-overs; `on_message` runs on a thread of the channel.
  virtual std::expected<void, std::string> listen(
      const std::string& name, std::function<void(const HandOverMessage&)> on_message) = 0;
  // Secondary: sends the payload to the primary and waits up to `timeout` for its acknowledgement.
  virtual std::expected<bool, std::string> send(const std::string& name,
                                                const std::vector<std::uint8_t>& payload,
                                                std::chrono::milliseconds timeout) = 0;
  // The primary's process id, when known.
  virtual std::optional<std::uint32_t> primary_pid(const std::string& name) = 0;
  // Ends the process `pid` only when it runs the same executable as this one.
  virtual std::expected<void, std::string> terminate_if_same_executable(std::uint32_t pid) = 0;
};

}  // namespace scorvel::platform
