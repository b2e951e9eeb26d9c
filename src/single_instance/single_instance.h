#pragma once
// Keeps the program to one instance per session. A second launch hands its working folder and
// arguments to the running primary and exits. The primary takes the hand-over on the channel's own
// thread and acknowledges it as soon as its event loop has it queued, so a primary whose UI thread
// is busy is never mistaken for a hung one. Only a primary that does not take the message at all
// (stopped, or hung as a whole) is asked to quit in order, and only when it runs the same
// program; it is never forced, since it holds the user's drawing: when it does not go, it is left
// running and this launch ends, saying so. One that took the hand-over but never acknowledged it
// (an older build that acknowledges from its UI thread, or one whose loop has ended) is left
// running too: the second launch takes its place only once it has gone.
//
// The guard runs while the application is built, before logging is set up: its lines are kept
// in an EarlyLog until logging starts (a second launch writes them to standard error instead).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/identity.h"
#include "platform/clock.h"
#include "platform/instance_channel.h"
#include "platform/system.h"
#include "util/log.h"

namespace scorvel::single_instance {

// dwData of a hand-over message.
inline constexpr std::uint32_t kHandOverTag = 1542;

struct GuardTimeouts {
  std::chrono::milliseconds gate_wait{8000};        // a second launch's turn at the notify gate
  std::chrono::milliseconds send{5000};             // the primary taking the message
  std::chrono::milliseconds ack_wait{5000};         // the primary's UI thread acknowledging it
  std::chrono::milliseconds terminate_wait{8000};   // a primary asked to quit going away
  std::chrono::milliseconds after_terminate{50};    // settling before the mutex is taken
  std::chrono::milliseconds mutex_wait{8000};       // the instance mutex after a take-over
};

struct InstanceNames {
  std::string mutex;         // "{identifier}-sim"
  std::string gate;          // "{identifier}-sin"
  std::string ack;           // "{identifier}-sia"
  std::string window_class;  // "{identifier}-sic"
  std::string window_title;  // "{identifier}-siw"
};
InstanceNames instance_names(std::string_view identifier);

// The working folder, then the arguments (the program first), joined by "|", then one NUL.
std::vector<std::uint8_t> build_hand_over_payload(std::string_view working_folder,
                                                  std::span<const std::string> arguments);

struct HandOver {
  std::string working_folder;
  std::vector<std::string> arguments;
  bool operator==(const HandOver&) const = default;
};
// Reads at most `declared_length` bytes of `data`, up to the first NUL; invalid UTF-8 is replaced.
HandOver parse_hand_over_payload(std::span<const std::uint8_t> data, std::uint32_t declared_length);

// The process's current folder as text; empty when it cannot be read or is not valid UTF-8.
std::string current_working_folder_text();

// Lines written before logging starts, kept in order.
class EarlyLog {
 public:
  struct Line {
    log::Level level;
    std::string message;
  };

  // Buffered until start(); afterwards straight to the process-wide log.
  void write(log::Level level, std::string message);
  // Writes the buffered lines through the process-wide log, once; later lines go straight there.
  void start();
  bool started() const;
  // Removes the buffered lines and hands each to `out` as one text line (for standard error).
  void drain_to(const std::function<void(std::string_view)>& out);
  std::vector<Line> lines() const;

  // "WARN scorvel_lib::single_instance_win: single-instance: ..." with a line feed.
  static std::string format(const Line& line);

 private:
  mutable std::mutex mutex_;
  std::vector<Line> pending_;
  bool started_ = false;
};

// The process-wide buffer of the guard's lines; the set-up calls start() once logging is up.
EarlyLog& early_log();

// Queues a task for the user-interface thread (never inline); false when the loop takes no more.
using PostToUi = std::function<bool(std::function<void()>)>;
// The program's answer to a hand-over, on the user-interface thread.
using SecondInstanceCallback =
    std::function<void(const std::vector<std::string>& arguments, const std::string& working_folder)>;

struct GuardContext {
  platform::InstanceChannel* channel = nullptr;
  platform::System* system = nullptr;
  platform::Clock* clock = nullptr;
  std::string identifier = std::string(manifest::kIdentifier);
  // This launch's arguments, the program first.
  std::vector<std::string> arguments;
  // None: the process's current folder.
  std::optional<std::string> working_folder;
  PostToUi post_to_ui;
  SecondInstanceCallback on_second_instance;
  GuardTimeouts timeouts{};
  EarlyLog* log = nullptr;  // none: early_log()
  // Where a second launch writes its buffered lines; none: standard error.
  std::function<void(std::string_view)> error_output;
  // Notes in the diagnostics journal that a first instance was left running (a message and its
  // process id), for a launch that gives way to a primary that would not quit.
  std::function<void(std::string_view message, std::uint32_t pid)> note_in_journal;
};

enum class SingleInstanceRole {
  Primary,     // go on building the application
  HandedOver,  // the primary took the hand-over: exit with code 0
  Failed,      // could not hand over nor take over: exit with code 1
};

class HandOverContext;

// What the primary keeps until the application exits (managed state).
class SingleInstanceState {
 public:
  SingleInstanceState();
  ~SingleInstanceState();
  SingleInstanceState(const SingleInstanceState&) = delete;
  SingleInstanceState& operator=(const SingleInstanceState&) = delete;

  bool holds_mutex() const { return mutex_ != nullptr; }
  bool has_endpoint() const { return endpoint_ != nullptr; }
  bool has_ack() const { return ack_ != nullptr; }

 private:
  friend struct GuardRun;
  friend void release_single_instance(SingleInstanceState& state);

  std::unique_ptr<platform::NamedMutex> mutex_;
  std::shared_ptr<platform::AckSignal> ack_;
  std::unique_ptr<platform::HandOverEndpoint> endpoint_;
  std::shared_ptr<HandOverContext> context_;
};

struct SingleInstanceOutcome {
  SingleInstanceRole role = SingleInstanceRole::Primary;
  std::unique_ptr<SingleInstanceState> state;  // the primary's; null otherwise
  // The exit code of a launch that must end: 0 after a hand-over, 1 when it failed.
  int exit_code() const { return role == SingleInstanceRole::Failed ? 1 : 0; }
};

// The guard, run once at start on the user-interface thread. A second launch has already closed
// its objects and written its lines to standard error when this returns; the caller runs the
// shell's clean-up and exits with exit_code().
SingleInstanceOutcome init_single_instance(const GuardContext& context);

// At the application's exit: stops taking hand-overs (the endpoint closes), then releases the
// instance mutex and closes the acknowledgement. Later hand-overs are refused; calling it again does nothing.
void release_single_instance(SingleInstanceState& state);

}  // namespace scorvel::single_instance
