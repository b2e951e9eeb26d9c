#pragma once
// The single-instance objects on Linux:
// - instance mutex: flock on "<name>.lock" in the user's runtime folder ($XDG_RUNTIME_DIR, else
//   a private 0700 folder under /tmp whose ownership is checked);
// - notify gate: an abstract-namespace Unix socket name, bound by whoever holds the gate;
// - endpoint: a listening abstract-namespace Unix socket; a hand-over is one connection carrying
//   the message, answered once taken and again when acknowledged;
// - the primary's process: a pidfd, so the process checked is the process ended.
// Abstract names carry the user id; peers of another user are refused (SO_PEERCRED). Every
// descriptor is close-on-exec.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance_channel.h"

namespace scorvel::platform::linux_backend {

struct InstanceChannelOptions {
  // Folder of the lock files; none: the user's runtime folder.
  std::optional<std::filesystem::path> runtime_dir;
};

class LinuxInstanceChannel final : public InstanceChannel {
 public:
  explicit LinuxInstanceChannel(InstanceChannelOptions options = {});
  ~LinuxInstanceChannel() override;

  std::expected<CreatedMutex, ChannelError> create_instance_mutex(const std::string& name) override;
  std::expected<std::unique_ptr<NamedMutex>, ChannelError> create_gate(const std::string& name) override;
  std::expected<std::unique_ptr<AckSignal>, ChannelError> create_ack(const std::string& name) override;
  std::expected<std::unique_ptr<HandOverEndpoint>, ChannelError> create_endpoint(
      const EndpointName& name, std::function<void(HandOverMessage)> on_message) override;
  std::optional<EndpointRef> find_endpoint(const EndpointName& name) override;
  std::expected<std::unique_ptr<AckWaiter>, ChannelError> open_ack(const std::string& name) override;
  std::expected<void, ChannelError> send(const EndpointRef& endpoint, std::uint32_t tag,
                                         std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout,
                                         AckWaiter* ack) override;
  std::expected<std::unique_ptr<ProcessHandle>, ChannelError> open_process(std::uint32_t pid) override;

  // What this channel's socket names are scoped by: the user and the runtime folder, so that two
  // sessions of one user (each with its own runtime folder) never meet.
  const std::string& socket_scope() const { return scope_; }

  struct Connections;

 private:
  InstanceChannelOptions options_;
  std::string scope_;
  std::shared_ptr<Connections> connections_;
};

// The abstract socket name (without its leading NUL) of `name` within `scope`.
std::string abstract_socket_name(std::string_view name, std::string_view scope);
// The endpoint's name: class and title.
std::string endpoint_socket_name(const EndpointName& name, std::string_view scope);
// "<uid>.<hash of the runtime folder>"
std::string socket_scope_for(uid_t uid, const std::filesystem::path& runtime_dir);

// The hand-over wire: the sender writes the header then `length` bytes; the endpoint answers
// kReplyTaken once the message is taken and kReplyAcknowledged when the primary acknowledges it.
inline constexpr char kHandOverMagic[4] = {'T', 'S', 'I', '1'};
inline constexpr std::size_t kHandOverHeaderSize = 12;  // magic, tag (u32 LE), length (u32 LE)
inline constexpr char kReplyTaken = 'T';
inline constexpr char kReplyAcknowledged = 'A';
// At most this much of a message is kept; the rest is read and dropped.
inline constexpr std::size_t kHandOverMaxKept = 1 << 20;

// The user's runtime folder for the lock files: $XDG_RUNTIME_DIR when it is a folder of this
// user, else "/tmp/scorvel-<uid>" (created 0700; refused unless a real folder of this user that
// nobody else may enter).
std::expected<std::filesystem::path, ChannelError> instance_runtime_dir();

}  // namespace scorvel::platform::linux_backend
