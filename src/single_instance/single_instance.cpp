#include "single_instance/single_instance.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "util/guarded.h"
#include "util/utf.h"

namespace scorvel::single_instance {

using platform::WaitResult;

// Shared by the primary's endpoint and the tasks it posts; outlives both.
class HandOverContext {
 public:
  HandOverContext(PostToUi post, SecondInstanceCallback on_second_instance,
                  std::shared_ptr<platform::AckSignal> ack, EarlyLog& guard_log)
      : post_to_ui(std::move(post)), callback(std::move(on_second_instance)), log(guard_log), ack_(std::move(ack)) {}

  // Signals the acknowledgement of `token` when there is one.
  void acknowledge(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    if (ack_) ack_->set(token);
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ack_.reset();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  const PostToUi post_to_ui;
  Guarded<SecondInstanceCallback> callback;
  EarlyLog& log;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::AckSignal> ack_;
  bool closed_ = false;
};

namespace {

template <typename... Args>
void guard_log(EarlyLog& log, log::Level level, fmt::format_string<Args...> format, Args&&... args) {
  log.write(level, fmt::format(format, std::forward<Args>(args)...));
}

bool owned(WaitResult result) { return result == WaitResult::Signaled || result == WaitResult::Abandoned; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// On the user-interface thread; a callback that failed once is never called again.
void run_second_instance_callback(HandOverContext& context, const HandOver& hand_over) {
  // The unwinding guard marks the callback, so a failure is logged once and the callback is never
  // called again; the event loop must not see the exception.
  try {
    auto callback = context.callback.lock();
    if (context.callback.is_poisoned()) return;
    if (*callback) (*callback)(hand_over.arguments, hand_over.working_folder);
  } catch (const std::exception& e) {
    guard_log(context.log, log::Level::Warn, "single-instance: second-instance callback failed: {}", e.what());
  } catch (...) {
    guard_log(context.log, log::Level::Warn, "single-instance: second-instance callback failed");
  }
}

// Hands the work to the user-interface thread and, once its loop has it queued, acknowledges it
// from here (the channel's thread): a busy UI thread must not look like a hung primary to the
// second launch. The caller answers the sender at once.
void deliver_second_instance(const std::shared_ptr<HandOverContext>& context, HandOver hand_over,
                             std::uint64_t token) {
  bool posted = false;
  std::string failure;
  if (!context->closed() && context->post_to_ui) {
    try {
      posted = context->post_to_ui(
          [context, hand_over = std::move(hand_over)] { run_second_instance_callback(*context, hand_over); });
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
  }
  if (posted) {
    context->acknowledge(token);
    return;
  }
  if (failure.empty()) {
    guard_log(context->log, log::Level::Warn, "single-instance: run_on_main_thread failed; ACK will not be signaled");
  } else {
    guard_log(context->log, log::Level::Warn, "single-instance: run_on_main_thread failed ({}); ACK will not be signaled",
              failure);
  }
}

void on_hand_over_message(const std::shared_ptr<HandOverContext>& context,
                          const platform::HandOverMessage& message) {
  if (message.tag != kHandOverTag) return;
  deliver_second_instance(context, parse_hand_over_payload(message.data, message.declared_length),
                          message.token);
}

}  // namespace

// One run of the guard.
struct GuardRun {
  const GuardContext& context;
  EarlyLog& log;
  InstanceNames names;

  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) {
    guard_log(log, log::Level::Warn, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) {
    guard_log(log, log::Level::Info, format, std::forward<Args>(args)...);
  }

  platform::EndpointName endpoint_name() const { return {names.window_class, names.window_title}; }

  SingleInstanceOutcome run() {
    auto created = context.channel->create_instance_mutex(names.mutex);
    if (!created) {
      warn("single-instance: CreateMutexW failed ({})", created.error().code);
      return {SingleInstanceRole::Primary, std::make_unique<SingleInstanceState>()};
    }
    auto mutex = std::move(created->mutex);
    if (!created->already_existed) return become_primary(std::move(mutex));

    auto endpoint = context.channel->find_endpoint(endpoint_name());
    if (!endpoint) {
      warn("single-instance: mutex held but SI window missing; attempting takeover");
      return acquire_after_take_over(std::move(mutex));
    }
    switch (hand_over(*endpoint)) {
      case Delivery::Acknowledged:
        mutex.reset();
        return leave(SingleInstanceRole::HandedOver);
      case Delivery::Unacknowledged:
        return outlast(std::move(mutex));
      case Delivery::NotTaken:
        break;
    }
    return take_over(*endpoint, std::move(mutex));
  }

  enum class Delivery {
    Acknowledged,    // the primary's loop has the hand-over
    Unacknowledged,  // the primary took the message but its loop never said so
    NotTaken,        // the primary did not take the message at all
  };

  // Hands over one launch at a time when the gate allows; a gate that cannot be had never stops
  // the hand-over (the primary takes one message at a time anyway).
  Delivery hand_over(const platform::EndpointRef& endpoint) {
    std::unique_ptr<platform::NamedMutex> gate;
    if (auto created = context.channel->create_gate(names.gate); !created) {
      warn("single-instance: CreateMutexW(notify gate) failed ({})", created.error().code);
    } else if (const WaitResult turn = (*created)->wait(context.timeouts.gate_wait); !owned(turn)) {
      warn("single-instance: notify gate timed out ({})", platform::wait_result_code(turn));
    } else {
      gate = std::move(*created);
    }
    // While the gate is ours, release it on every way out.
    struct GateTurn {
      platform::NamedMutex* gate;
      ~GateTurn() {
        if (gate) gate->release();
      }
    } gate_turn{gate.get()};

    std::unique_ptr<platform::AckWaiter> ack;
    if (auto opened = context.channel->open_ack(names.ack); !opened) {
      warn("single-instance: ACK event missing (err {}); handing over without it", opened.error().code);
    } else {
      ack = std::move(*opened);
      ack->reset();
    }

    const std::string folder = context.working_folder ? *context.working_folder : current_working_folder_text();
    const auto payload = build_hand_over_payload(folder, context.arguments);
    if (!context.channel->send(endpoint, kHandOverTag, payload, context.timeouts.send, ack.get()))
      return Delivery::NotTaken;
    if (!ack) return Delivery::Unacknowledged;

    const WaitResult acknowledged = ack->wait(context.timeouts.ack_wait);
    ack.reset();
    if (acknowledged != WaitResult::Signaled) {
      warn("single-instance: main-thread ACK timed out after {}ms", context.timeouts.ack_wait.count());
      return Delivery::Unacknowledged;
    }
    return Delivery::Acknowledged;
  }

  // A primary that took the hand-over is alive: it is never ended. When it is on its way out (its
  // loop has ended) this launch takes its place once it has gone; otherwise it is left running
  // with the hand-over it took.
  SingleInstanceOutcome outlast(std::unique_ptr<platform::NamedMutex> mutex) {
    const WaitResult result = mutex->wait(context.timeouts.mutex_wait);
    if (owned(result)) return become_primary(std::move(mutex));
    warn("single-instance: the primary took the hand-over without acknowledging it; leaving it running");
    mutex.reset();
    return leave(SingleInstanceRole::HandedOver);
  }

  SingleInstanceOutcome take_over(const platform::EndpointRef& endpoint,
                                  std::unique_ptr<platform::NamedMutex> mutex) {
    info("single-instance: primary unresponsive (WndProc and/or main ACK); taking over");
    const std::uint32_t pid = endpoint.owner_pid;
    if (pid != 0 && pid != context.system->process_id() && ask_primary_to_quit(pid) == Quit::Stayed) {
      // It holds the drawing: never forced. This launch gives way instead.
      warn("single-instance: primary pid {} did not quit within {}ms; leaving it running", pid,
           context.timeouts.terminate_wait.count());
      if (context.note_in_journal) context.note_in_journal("first instance left running", pid);
      mutex.reset();
      return leave(SingleInstanceRole::Failed);
    }
    return acquire_after_take_over(std::move(mutex));
  }

  enum class Quit { Gone, Stayed, NotAsked };

  // Asks the primary `pid` to quit in order (it keeps its drawing), but only when it runs an
  // executable of the same file name. Everything goes through one handle, so the process checked
  // is the process asked.
  Quit ask_primary_to_quit(std::uint32_t pid) {
    auto own_path = context.system->executable_path();
    if (!own_path) return Quit::NotAsked;
    const std::string own_name = own_path->filename().string();
    if (own_name.empty()) return Quit::NotAsked;

    std::unique_ptr<platform::ProcessHandle> process;
    std::string primary_name;
    if (auto opened = context.channel->open_process(pid)) {
      process = std::move(*opened);
      if (auto image = process->image_path()) primary_name = image->filename().string();
    }
    if (primary_name.empty()) {
      warn("single-instance: could not resolve image for pid {}", pid);
      return Quit::NotAsked;
    }
    if (!equal_ignoring_ascii_case(primary_name, own_name)) {
      warn("single-instance: refusing to terminate pid {} ({} != {})", pid, primary_name, own_name);
      return Quit::NotAsked;
    }
    if (auto rights = process->open_for_termination(); !rights) {
      warn("single-instance: OpenProcess({}) failed ({})", pid, rights.error().code);
      return Quit::NotAsked;
    }
    info("single-instance: asking unresponsive primary pid {} to quit", pid);
    if (auto asked = process->request_quit(); !asked) {
      warn("single-instance: could not ask pid {} to quit ({})", pid, asked.error().code);
      return Quit::NotAsked;
    }
    if (process->wait_for_exit(context.timeouts.terminate_wait) != WaitResult::Signaled) return Quit::Stayed;
    process.reset();
    context.clock->sleep_for(context.timeouts.after_terminate);
    return Quit::Gone;
  }

  SingleInstanceOutcome acquire_after_take_over(std::unique_ptr<platform::NamedMutex> mutex) {
    const WaitResult result = mutex->wait(context.timeouts.mutex_wait);
    if (owned(result)) return become_primary(std::move(mutex));
    warn("single-instance: could not acquire mutex after takeover attempt ({}); exiting",
         platform::wait_result_code(result));
    mutex.reset();
    return leave(SingleInstanceRole::Failed);
  }

  SingleInstanceOutcome become_primary(std::unique_ptr<platform::NamedMutex> mutex) {
    auto state = std::make_unique<SingleInstanceState>();
    auto ack = context.channel->create_ack(names.ack);
    if (!ack) {
      warn("single-instance: CreateEventW(ACK) failed ({})", ack.error().code);
    } else {
      state->ack_ = std::shared_ptr<platform::AckSignal>(std::move(*ack));
    }
    state->mutex_ = std::move(mutex);
    state->context_ = std::make_shared<HandOverContext>(context.post_to_ui, context.on_second_instance,
                                                        state->ack_, log);
    auto endpoint = context.channel->create_endpoint(
        endpoint_name(), [shared = state->context_](platform::HandOverMessage message) {
          on_hand_over_message(shared, message);
        });
    if (!endpoint) {
      // Without it second launches cannot reach this instance; they wait for the mutex and give up.
      warn("single-instance: could not create SI window ({})", endpoint.error().code);
    } else {
      state->endpoint_ = std::move(*endpoint);
    }
    return {SingleInstanceRole::Primary, std::move(state)};
  }

  // A launch that ends here: nothing of it reaches the log set-up, so its lines go to stderr.
  SingleInstanceOutcome leave(SingleInstanceRole role) {
    auto out = context.error_output;
    if (!out) out = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); };
    log.drain_to(out);
    return {role, nullptr};
  }
};

InstanceNames instance_names(std::string_view identifier) {
  const std::string id(identifier);
  return {id + "-sim", id + "-sin", id + "-sia", id + "-sic", id + "-siw"};
}

std::vector<std::uint8_t> build_hand_over_payload(std::string_view working_folder,
                                                  std::span<const std::string> arguments) {
  std::string text(working_folder);
  text += '|';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += '|';
    text += utf::sanitize_utf8(arguments[i]);
  }
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

HandOver parse_hand_over_payload(std::span<const std::uint8_t> data, std::uint32_t declared_length) {
  // Never past what the sender declared nor past what arrived; a missing NUL ends at the bound.
  auto bounded = data.first(std::min<std::size_t>(data.size(), declared_length));
  auto end = std::find(bounded.begin(), bounded.end(), std::uint8_t{0});
  const std::string text =
      utf::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(bounded.data()),
                                          static_cast<std::size_t>(end - bounded.begin())));
  HandOver result;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t bar = text.find('|', start);
    std::string field = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) {
      result.working_folder = std::move(field);
      first = false;
    } else {
      result.arguments.push_back(std::move(field));
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return result;
}

std::string current_working_folder_text() {
  std::error_code ec;
  const auto folder = std::filesystem::current_path(ec);
  if (ec) return {};
  std::string text = folder.string();
  return utf::is_valid_utf8(text) ? text : std::string();
}

void EarlyLog::write(log::Level level, std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) {
      pending_.push_back({level, std::move(message)});
      return;
    }
  }
  log::write(level, log::target::single_instance, message);
}

void EarlyLog::start() {
  std::vector<Line> lines;
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    lines.swap(pending_);
  }
  for (const auto& line : lines) log::write(line.level, log::target::single_instance, line.message);
}

bool EarlyLog::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void EarlyLog::drain_to(const std::function<void(std::string_view)>& out) {
  std::vector<Line> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(pending_);
  }
  for (const auto& line : lines) out(format(line));
}

std::vector<EarlyLog::Line> EarlyLog::lines() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::string EarlyLog::format(const Line& line) {
  return fmt::format("{} {}: {}\n", log::level_name(line.level), log::target::single_instance, line.message);
}

EarlyLog& early_log() {
  static EarlyLog log;
  return log;
}

SingleInstanceState::SingleInstanceState() = default;
SingleInstanceState::~SingleInstanceState() { release_single_instance(*this); }

SingleInstanceOutcome init_single_instance(const GuardContext& context) {
  EarlyLog& log = context.log ? *context.log : early_log();
  GuardRun run{context, log, instance_names(context.identifier)};
  return run.run();
}

void release_single_instance(SingleInstanceState& state) {
  // The endpoint goes before the mutex: a launch that wins the mutex next must be able to bind.
  state.endpoint_.reset();
  if (state.context_) state.context_->close();
  if (state.mutex_) {
    state.mutex_->release();
    state.mutex_.reset();
  }
  state.ack_.reset();
}

}  // namespace scorvel::single_instance
