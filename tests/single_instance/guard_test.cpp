// The single-instance guard on the fake kernel: a primary and a second launch as two fake
// processes sharing one namespace.

#include <gtest/gtest.h>

#include <deque>

#include "platform/fake/clock.h"
#include "platform/fake/instance_channel.h"
#include "platform/fake/system.h"
#include "single_instance/single_instance.h"
#include "support/log_capture.h"

namespace scorvel::single_instance {
namespace {

using platform::ChannelError;
using platform::WaitResult;
using platform::fake::FakeInstanceChannel;
using platform::fake::FakeInstanceNamespace;

// The expected log lines spell this pid out as "pid 100", so the two have to change together.
constexpr std::uint32_t kPrimaryPid = 100;
constexpr std::uint32_t kSecondPid = 200;

// One fake process running the guard.
struct Launch {
  // The image goes to two places: the fake system tells the process its own path, while the shared
  // namespace tells other processes what runs under this pid. A takeover compares the two sides.
  Launch(FakeInstanceNamespace& ns, std::uint32_t pid, std::filesystem::path image)
      : channel(ns, pid) {
    system.pid = pid;
    system.executable = image;
    // Moved last, since the line above still copies from it.
    ns.processes[pid].image = std::move(image);
  }

  // The context points at members of this Launch and its callbacks capture this, so the Launch has
  // to stay in place and outlive whatever the guard keeps from it.
  GuardContext context(std::vector<std::string> arguments = {"scorvel.exe"}) {
    GuardContext c;
    c.channel = &channel;
    c.system = &system;
    c.clock = &clock;
    c.arguments = std::move(arguments);
    c.working_folder = "C:\\Users\\ada";
    // Queues the task and reports it as accepted without running it. Nothing reaches hand_overs
    // until run_ui is called, which lets a test play a primary whose UI thread is busy.
    c.post_to_ui = [this](std::function<void()> task) {
      ui_queue.push_back(std::move(task));
      return true;
    };
    // HandOver holds the folder first, the reverse of the callback's parameters.
    c.on_second_instance = [this](const std::vector<std::string>& args, const std::string& folder) {
      hand_overs.push_back({folder, args});
    };
    c.log = &log;
    c.error_output = [this](std::string_view text) { error_output += text; };
    return c;
  }

  SingleInstanceOutcome start(std::vector<std::string> arguments = {"scorvel.exe"}) {
    return init_single_instance(context(std::move(arguments)));
  }

  // Each task leaves the queue before it runs, so one that throws is not run again by the next
  // call, and one that posts further work has it run in the same loop.
  void run_ui() {
    while (!ui_queue.empty()) {
      auto task = std::move(ui_queue.front());
      ui_queue.pop_front();
      task();
    }
  }

  // Drops the log target, giving "WARN text", the form in which the scenarios list their lines.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    for (const auto& line : log.lines()) {
      texts.push_back(std::string(log::level_name(line.level)) + " " + line.message);
    }
    return texts;
  }

  FakeInstanceChannel channel;
  platform::fake::FakeSystem system;
  platform::fake::FakeClock clock;
  EarlyLog log;
  std::deque<std::function<void()>> ui_queue;
  std::vector<HandOver> hand_overs;
  std::string error_output;
};

// The namespace is declared first because both launches hold on to it and must be destroyed before
// it. The two images differ in folder and letter case but share a file name, which is what lets
// one accept the other as the same program.
struct GuardFixture : ::testing::Test {
  FakeInstanceNamespace ns;
  Launch primary{ns, kPrimaryPid, "/c/Program Files/Scorvel/scorvel.exe"};
  Launch second{ns, kSecondPid, "/d/portable/SCORVEL.EXE"};
};

// The order of the calls matters. The acknowledgement event exists before the endpoint does, so a
// second launch that finds the endpoint can also open the event. A mutex that was free needs no
// wait.
TEST_F(GuardFixture, FirstLaunchBecomesPrimaryWithMutexEndpointAndAck) {
  auto outcome = primary.start();
  ASSERT_EQ(outcome.role, SingleInstanceRole::Primary);
  ASSERT_TRUE(outcome.state);
  EXPECT_TRUE(outcome.state->holds_mutex());
  EXPECT_TRUE(outcome.state->has_endpoint());
  EXPECT_TRUE(outcome.state->has_ack());
  EXPECT_EQ(ns.calls, (std::vector<std::string>{"create_instance_mutex com.vumo.scorvel-sim",
                                                "create_ack com.vumo.scorvel-sia",
                                                "create_endpoint com.vumo.scorvel-sic com.vumo.scorvel-siw"}));
  EXPECT_TRUE(primary.log.lines().empty());
}

// Both processes live on one test thread, so the pump stands in for the primary's UI loop while
// the second launch is inside the guard.
TEST_F(GuardFixture, HealthyPrimaryAcknowledgesOnceItsLoopHasTheHandOverAndRunsItOnItsUiThread) {
  auto first = primary.start();
  ns.pump = [&] { primary.run_ui(); };
  // Leaves out the primary's own start, so the list below begins with the second launch.
  ns.calls.clear();

  auto outcome = second.start({"D:\\portable\\scorvel.exe", "--a", "b c"});

  EXPECT_EQ(outcome.role, SingleInstanceRole::HandedOver);
  EXPECT_EQ(outcome.exit_code(), 0);
  EXPECT_FALSE(outcome.state);
  ASSERT_EQ(primary.hand_overs.size(), 1u);
  EXPECT_EQ(primary.hand_overs[0],
            (HandOver{"C:\\Users\\ada", {"D:\\portable\\scorvel.exe", "--a", "b c"}}));
  // The gate lets one launch at a time talk to the primary, and is released last. The event is
  // reset before the send, so a signal left by an earlier launch cannot be taken for this one.
  // "ack set 1" is the primary's doing: it comes between the send and the wait, once the hand-over
  // is posted to the UI queue.
  EXPECT_EQ(ns.calls, (std::vector<std::string>{
                          "create_instance_mutex com.vumo.scorvel-sim",
                          "find_endpoint com.vumo.scorvel-sic com.vumo.scorvel-siw",
                          "create_gate com.vumo.scorvel-sin",
                          "wait com.vumo.scorvel-sin 8000",
                          "open_ack com.vumo.scorvel-sia",
                          "ack reset",
                          "send 1542 5000",
                          "ack set 1",
                          "ack wait 5000",
                          "release com.vumo.scorvel-sin",
                      }));
  EXPECT_TRUE(second.log.lines().empty());
  EXPECT_TRUE(ns.asked_to_quit.empty());
  // The primary keeps its mutex; the second launch closed its handles.
  EXPECT_EQ(ns.mutexes["com.vumo.scorvel-sim"].owner, kPrimaryPid);
  // One handle is left, the primary's. The gate below has none, so nothing of the second launch
  // remains.
  EXPECT_EQ(ns.mutexes["com.vumo.scorvel-sim"].handles, 1);
  EXPECT_EQ(ns.mutexes["com.vumo.scorvel-sin"].handles, 0);
}

// The third launch gets through only if the second released the gate and the primary can signal
// its event again.
TEST_F(GuardFixture, TwoHandOversInARowReachThePrimaryTwice) {
  // Holding the outcome keeps the primary's state alive for the launches that follow.
  auto first = primary.start();
  ns.pump = [&] { primary.run_ui(); };
  EXPECT_EQ(second.start().role, SingleInstanceRole::HandedOver);
  Launch third{ns, 300, "/c/Program Files/Scorvel/scorvel.exe"};
  EXPECT_EQ(third.start().role, SingleInstanceRole::HandedOver);
  EXPECT_EQ(primary.hand_overs.size(), 2u);
}

// The scenarios of a second launch meeting a primary that cannot take the hand-over.
struct Scenario {
  const char* name;
  // Runs after the primary has started, so the fault it sets up meets only the second launch.
  std::function<void(FakeInstanceNamespace&)> arrange;
  SingleInstanceRole role;
  std::vector<std::string> lines;  // the second launch's, "LEVEL text"
  std::vector<std::uint32_t> asked_to_quit;
  // Rows that leave this out expect an empty journal. Only a primary that was asked to quit and
  // stayed is noted there.
  std::vector<std::string> journal = {};  // what the launch noted in the diagnostics journal
};

// Logged before the primary's image and rights are looked at, so it also appears in rows where the
// takeover is then refused.
const std::string kTakingOver = "INFO single-instance: primary unresponsive (WndProc and/or main ACK); taking over";
const std::string kAskingToQuit = "INFO single-instance: asking unresponsive primary pid 100 to quit";
const std::string kLeftAlone = "WARN single-instance: primary pid 100 did not quit within 8000ms; leaving it running";
const std::string kLeftRunning =
    "WARN single-instance: the primary took the hand-over without acknowledging it; leaving it running";

// What decides is whether the send got through. If it did, the launch ends as HandedOver even
// without an acknowledgement, and the primary is left alone. If it timed out, the launch checks
// the primary's image, then its right to end it, then asks it to quit and waits for the mutex. A
// failure at one of these steps gives Failed. Trouble with the gate costs a warning at most.
TEST(GuardScenarios, SecondLaunchMeetsAPrimaryThatCannotTakeTheHandOver) {
  const std::vector<Scenario> scenarios = {
      // Stopped (Ctrl+Z in its terminal) or hung: asked to quit in order, which keeps its drawing.
      {"stopped primary (send times out) quits when asked",
       [](auto& ns) { ns.endpoint_hung = true; },
       SingleInstanceRole::Primary, {kTakingOver, kAskingToQuit}, {kPrimaryPid}},
      {"stopped primary that does not quit is left running",
       [](auto& ns) {
         // The hung endpoint makes the send time out, which is the way into the takeover; ignoring
         // the request then lets the wait for the mutex run out.
         ns.endpoint_hung = true;
         ns.processes[kPrimaryPid].ignores_quit = true;
       },
       SingleInstanceRole::Failed, {kTakingOver, kAskingToQuit, kLeftAlone}, {kPrimaryPid},
       {"first instance left running 100"}},
      // Its loop has the hand-over queued: acknowledged from the channel's thread, never ended.
      {"busy primary (its UI thread does not run)", [](auto& ns) { ns.pump = nullptr; },
       SingleInstanceRole::HandedOver, {}, {}},
      // An older primary acknowledging from its busy UI thread, or one whose loop has ended.
      {"primary that acknowledges after 6 s", [](auto& ns) { ns.ack_delay = std::chrono::milliseconds(6000); },
       SingleInstanceRole::HandedOver, {"WARN single-instance: main-thread ACK timed out after 5000ms", kLeftRunning}, {}},
      {"foreign executable holds the endpoint",
       [](auto& ns) {
         // Without this the hand-over would succeed and the image would not matter.
         ns.endpoint_hung = true;
         // File names are compared, not whole paths, and without regard to case: the first row
         // accepts scorvel.exe against SCORVEL.EXE in another folder, while other.exe is refused
         // and not asked to quit.
         ns.processes[kPrimaryPid].image = "/c/Tools/other.exe";
       },
       SingleInstanceRole::Failed,
       {kTakingOver, "WARN single-instance: refusing to terminate pid 100 (other.exe != SCORVEL.EXE)",
        "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting"},
       {}},
      {"notify gate time-out",
       [](auto& ns) { ns.gate_wait_result = WaitResult::TimedOut; },
       SingleInstanceRole::HandedOver, {"WARN single-instance: notify gate timed out (258)"}, {}},
      {"notify gate abandoned counts as owned",
       [](auto& ns) { ns.gate_wait_result = WaitResult::Abandoned; },
       SingleInstanceRole::HandedOver, {}, {}},
      {"notify gate cannot be created",
       [](auto& ns) { ns.create_gate_failure = ChannelError{5, "denied"}; },
       SingleInstanceRole::HandedOver, {"WARN single-instance: CreateMutexW(notify gate) failed (5)"}, {}},
      {"acknowledgement event missing",
       [](auto& ns) { ns.open_ack_failure = ChannelError{2, "not found"}; },
       SingleInstanceRole::HandedOver,
       {"WARN single-instance: ACK event missing (err 2); handing over without it", kLeftRunning}, {}},
      {"primary's image cannot be read",
       [](auto& ns) {
         ns.endpoint_hung = true;
         // An image that cannot be read counts as a foreign one, so this process is not asked to
         // quit either.
         ns.processes[kPrimaryPid].image_failure = ChannelError{5, "denied"};
       },
       SingleInstanceRole::Failed,
       {kTakingOver, "WARN single-instance: could not resolve image for pid 100",
        "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting"},
       {}},
      {"no right to end the primary",
       [](auto& ns) {
         ns.endpoint_hung = true;
         // Rights are checked before the request is logged, so the "asking" line is absent here,
         // unlike in the next row.
         ns.processes[kPrimaryPid].terminate_rights_failure = ChannelError{1, "not permitted"};
       },
       SingleInstanceRole::Failed,
       {kTakingOver, "WARN single-instance: OpenProcess(100) failed (1)",
        "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting"},
       {}},
      {"asking the primary to quit fails",
       [](auto& ns) {
         ns.endpoint_hung = true;
         // The request is logged and then fails, so asked_to_quit stays empty. The primary still
         // holds the mutex and the wait for it ends with 258, the code the gate row shows for a
         // time-out.
         ns.processes[kPrimaryPid].quit_failure = ChannelError{5, "denied"};
       },
       SingleInstanceRole::Failed,
       {kTakingOver, kAskingToQuit, "WARN single-instance: could not ask pid 100 to quit (5)",
        "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting"},
       {}},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A new namespace for each row, so that no mutex, gate or failure setting carries over.
    FakeInstanceNamespace ns;
    Launch first{ns, kPrimaryPid, "/c/Program Files/Scorvel/scorvel.exe"};
    Launch next{ns, kSecondPid, "/d/portable/SCORVEL.EXE"};
    auto primary_outcome = first.start();
    // Set before arrange, because the busy-primary row clears it again.
    ns.pump = [&] { first.run_ui(); };
    scenario.arrange(ns);

    std::vector<std::string> journal;
    auto context = next.context();
    // Launch::context leaves this callback unset, so the other tests run the guard without a
    // journal.
    context.note_in_journal = [&](std::string_view message, std::uint32_t pid) {
      journal.push_back(std::string(message) + " " + std::to_string(pid));
    };
    auto outcome = init_single_instance(context);

    EXPECT_EQ(outcome.role, scenario.role);
    EXPECT_EQ(ns.asked_to_quit, scenario.asked_to_quit);
    EXPECT_EQ(journal, scenario.journal);
    // A launch that ends writes its lines to standard error; a new primary keeps them for the log.
    std::vector<std::string> lines = next.log_texts();
    // The lines end up in one of two places. A new primary holds them in its EarlyLog until
    // logging starts; a launch that is about to exit will never start logging, so its lines go to
    // standard error and the log is left empty.
    if (scenario.role == SingleInstanceRole::Primary) {
      EXPECT_TRUE(next.error_output.empty());
      ASSERT_TRUE(outcome.state);
      EXPECT_TRUE(outcome.state->holds_mutex());
      EXPECT_EQ(ns.mutexes["com.vumo.scorvel-sim"].owner, kSecondPid);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_FALSE(outcome.state);
      lines.clear();
      std::string output = next.error_output;
      // Takes one line at a time off the front, up to its line feed. Text after the last line feed
      // would not be compared.
      for (std::size_t at; (at = output.find('\n')) != std::string::npos; output.erase(0, at + 1)) {
        std::string line = output.substr(0, at);
        const std::string target = " scorvel_lib::single_instance_win: ";
        // Turns "WARN scorvel_lib::single_instance_win: single-instance: x" into "WARN
        // single-instance: x", so one list of expected lines serves both places. A line without
        // the target makes replace throw, which fails the test.
        line.replace(line.find(target), target.size(), " ");
        lines.push_back(line);
      }
      // Handing over is a success for whoever started the program, so only Failed exits with 1.
      EXPECT_EQ(outcome.exit_code(), scenario.role == SingleInstanceRole::HandedOver ? 0 : 1);
    }
    EXPECT_EQ(lines, scenario.lines);
  }
}

// The mutex is held by a living process but there is no endpoint, so the guard has no pid to ask.
// It can only wait for the mutex, and gives up when that runs out, even though the owner's file
// name matches.
TEST_F(GuardFixture, MutexOfAnotherProgramWithoutWindowEndsNothingAndExitsWithOne) {
  ns.mutexes["com.vumo.scorvel-sim"] = {77, false, 1};
  ns.processes[77].image = "/c/Tools/scorvel.exe";

  auto outcome = second.start();

  EXPECT_EQ(outcome.role, SingleInstanceRole::Failed);
  EXPECT_EQ(outcome.exit_code(), 1);
  EXPECT_TRUE(ns.asked_to_quit.empty());
  EXPECT_EQ(second.error_output,
            "WARN scorvel_lib::single_instance_win: single-instance: mutex held but SI window missing; attempting takeover\n"
            "WARN scorvel_lib::single_instance_win: single-instance: could not acquire mutex after takeover attempt (258); exiting\n");
  // The wait is the last call: a mutex that was not acquired is not released.
  EXPECT_EQ(ns.calls.back(), "wait com.vumo.scorvel-sim 8000");
}

TEST_F(GuardFixture, LeftoverMutexWithoutWindowIsTakenOver) {
  // The owner died: the mutex is free (abandoned) although its name still exists.
  ns.mutexes["com.vumo.scorvel-sim"] = {0, true, 1};
  // The name exists, so creating the mutex does not make this launch its owner. The wait that
  // follows does, since nobody holds it.
  auto outcome = second.start();
  EXPECT_EQ(outcome.role, SingleInstanceRole::Primary);
  EXPECT_EQ(second.log_texts(),
            (std::vector<std::string>{"WARN single-instance: mutex held but SI window missing; attempting takeover"}));
}

// A launch that cannot make its own objects still runs as primary, with a warning and less
// protection. Without the mutex it has neither event nor endpoint; without the event it still has
// the endpoint and can take hand-overs.
TEST(GuardScenarios, PrimaryWithoutItsOwnObjects) {
  struct Case {
    const char* name;
    std::function<void(FakeInstanceNamespace&)> arrange;
    std::string line;
    bool mutex, ack, endpoint;
  };
  const std::vector<Case> cases = {
      {"no instance mutex", [](auto& ns) { ns.create_instance_mutex_failure = ChannelError{5, "denied"}; },
       "WARN single-instance: CreateMutexW failed (5)", false, false, false},
      {"no acknowledgement event", [](auto& ns) { ns.create_ack_failure = ChannelError{1450, "no resources"}; },
       "WARN single-instance: CreateEventW(ACK) failed (1450)", true, false, true},
      {"no endpoint", [](auto& ns) { ns.create_endpoint_failure = ChannelError{98, "in use"}; },
       "WARN single-instance: could not create SI window (98)", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstanceNamespace fresh;
    Launch launch{fresh, kPrimaryPid, "scorvel.exe"};
    // Before start here, since it is the primary's own creation calls that have to fail.
    c.arrange(fresh);
    auto outcome = launch.start();
    ASSERT_EQ(outcome.role, SingleInstanceRole::Primary);
    ASSERT_TRUE(outcome.state);
    EXPECT_EQ(outcome.state->holds_mutex(), c.mutex);
    EXPECT_EQ(outcome.state->has_ack(), c.ack);
    EXPECT_EQ(outcome.state->has_endpoint(), c.endpoint);
    EXPECT_EQ(launch.log_texts(), std::vector<std::string>{c.line});
  }
}

TEST_F(GuardFixture, APrimaryWithoutAcknowledgementTakesTheHandOverAndIsNeverEnded) {
  ns.create_ack_failure = ChannelError{1450, "no resources"};
  auto first = primary.start();
  // Cleared so that the failure belongs to the primary's start alone. The second launch then finds
  // no event to open.
  ns.create_ack_failure.reset();

  auto outcome = second.start();

  EXPECT_EQ(outcome.role, SingleInstanceRole::HandedOver);
  EXPECT_EQ(outcome.exit_code(), 0);
  // Only the first line is compared; a second one follows, saying that the primary is left
  // running.
  EXPECT_EQ(second.error_output.substr(0, second.error_output.find('\n')),
            "WARN scorvel_lib::single_instance_win: single-instance: ACK event missing (err 2); handing over without it");
  EXPECT_TRUE(ns.asked_to_quit.empty());
  // No pump was set, so the hand-over has been waiting in the queue. The second launch ended as
  // HandedOver before the primary acted on it.
  primary.run_ui();
  EXPECT_EQ(primary.hand_overs.size(), 1u);
}

// Messages are sent straight through the second channel, without running its guard, so that the
// tag can be chosen and the primary's side is seen on its own.
TEST_F(GuardFixture, PrimaryIgnoresOtherMessagesAndSurvivesAFailingCallback) {
  int calls = 0;
  auto context = primary.context();
  // Throws on each call, so the counter shows whether the guard calls it again after the first
  // failure.
  context.on_second_instance = [&](const auto&, const auto&) {
    ++calls;
    throw std::runtime_error("boom");
  };
  auto first = init_single_instance(context);
  const auto payload = build_hand_over_payload("C:\\", std::vector<std::string>{"x"});
  const platform::EndpointRef endpoint{{"com.vumo.scorvel-sic", "com.vumo.scorvel-siw"}, kPrimaryPid};

  // Another dwData is answered and ignored.
  ASSERT_TRUE(second.channel.send(endpoint, 7, payload, std::chrono::milliseconds(5000), nullptr));
  EXPECT_TRUE(primary.ui_queue.empty());

  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(second.channel.send(endpoint, kHandOverTag, payload, std::chrono::milliseconds(5000), nullptr));
    // run_ui does not catch anything, so the posted task itself has to. Running it after each send
    // also means the failure is known before the second hand-over arrives.
    ASSERT_NO_THROW(primary.run_ui());
  }
  // The first call failed and marked the callback; the second hand-over is acknowledged only.
  EXPECT_EQ(calls, 1);
  // The number follows the messages sent, the ignored one included: that was 1, so the two
  // hand-overs are 2 and 3.
  EXPECT_EQ(std::count(ns.calls.begin(), ns.calls.end(), "ack set 2"), 1);
  EXPECT_EQ(std::count(ns.calls.begin(), ns.calls.end(), "ack set 3"), 1);
  // Its failure is logged once, with its text.
  const auto texts = primary.log_texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "WARN single-instance: second-instance callback failed: boom"), 1)
      << ::testing::PrintToString(texts);
}

TEST_F(GuardFixture, AHandOverTheUiThreadRefusesIsLoggedWithItsReason) {
  auto context = primary.context();
  // Refusing by exception instead of returning false. The text of the exception goes into the
  // warning in parentheses.
  context.post_to_ui = [](std::function<void()>) -> bool { throw std::runtime_error("loop gone"); };
  auto first = init_single_instance(context);
  const platform::EndpointRef endpoint{{"com.vumo.scorvel-sic", "com.vumo.scorvel-siw"}, kPrimaryPid};
  // The send itself succeeds: the message was delivered, and only its acknowledgement is withheld.
  ASSERT_TRUE(second.channel.send(endpoint, kHandOverTag, build_hand_over_payload("C:\\", std::vector<std::string>{}),
                                  std::chrono::milliseconds(5000), nullptr));
  const auto texts = primary.log_texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "WARN single-instance: run_on_main_thread failed (loop gone); ACK will not be signaled"),
            1)
      << ::testing::PrintToString(texts);
}

TEST_F(GuardFixture, ReleaseAtExitClosesEverythingInOrderAndRefusesLateHandOvers) {
  auto first = primary.start();
  // Copied before the release, which empties the endpoint table. The copy plays a message already
  // in delivery and has to stay callable afterwards.
  std::function<void(platform::HandOverMessage)> endpoint_handler =
      ns.endpoints.begin()->second.on_message;
  ns.calls.clear();

  release_single_instance(*first.state);
  // The second release must do nothing: the list below holds each call once.
  release_single_instance(*first.state);

  // The endpoint first, so that a launch winning the mutex can bind its own.
  EXPECT_EQ(ns.calls, (std::vector<std::string>{"destroy_endpoint", "release com.vumo.scorvel-sim"}));
  EXPECT_FALSE(first.state->holds_mutex());
  EXPECT_FALSE(first.state->has_endpoint());
  EXPECT_FALSE(first.state->has_ack());
  EXPECT_TRUE(ns.endpoints.empty());
  // Closing the event makes no entry in the calls, so its table is checked directly.
  EXPECT_TRUE(ns.acks.empty());
  EXPECT_EQ(ns.mutexes["com.vumo.scorvel-sim"].handles, 0);

  // A message that was already on its way when the loop ended.
  primary.log.start();
  testing::LogCapture capture;
  auto payload = build_hand_over_payload("", std::vector<std::string>{"scorvel"});
  endpoint_handler({kHandOverTag, static_cast<std::uint32_t>(payload.size()), payload, kSecondPid, 9});
  // This Launch's post_to_ui would still accept the task, so an empty queue shows that the guard
  // itself refuses after the release.
  EXPECT_TRUE(primary.ui_queue.empty());
  // Nothing was thrown, so the message has no reason in parentheses.
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"single-instance: run_on_main_thread failed; ACK will not be signaled"});
}

// Bars inside a field are not escaped. "/home/a|b" with "x|y" becomes "/home/a|b|x|y", which the
// parser would read as folder "/home/a" with the arguments b, x and y. Bytes that are not UTF-8
// are replaced by U+FFFD, three bytes for the single 0xFF.
TEST(HandOverPayload, BuildsFieldsJoinedByBarsEndingWithNul) {
  struct Case {
    std::string folder;
    std::vector<std::string> arguments;
    std::string expected;  // without the NUL
  };
  const std::vector<Case> cases = {
      {"C:\\work", {"C:\\scorvel.exe", "one", "two"}, "C:\\work|C:\\scorvel.exe|one|two"},
      {"C:\\work", {"scorvel"}, "C:\\work|scorvel"},
      {"", {"scorvel"}, "|scorvel"},
      {"/home/a|b", {"x|y"}, "/home/a|b|x|y"},  // no escaping
      {"/tmp", {std::string("bad\xff", 4)}, "/tmp|bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto payload = build_hand_over_payload(c.folder, c.arguments);
    ASSERT_FALSE(payload.empty());
    // The NUL is part of the payload and of its size: "|scorvel" takes 9 bytes.
    EXPECT_EQ(payload.back(), 0);
    EXPECT_EQ(std::string(payload.begin(), payload.end() - 1), c.expected);
  }
}

// The text ends at the declared length, at the end of the data or at the first NUL, whichever
// comes first. "f|prog|secret" declared as 6 is read as "f|prog", and a declared 4096 over three
// bytes reads just those three.
TEST(HandOverPayload, ParsesOnlyWithinTheDeclaredLengthAndUpToNul) {
  // Rows with a NUL inside pass a string_view with its length, because a plain literal would be
  // cut at the first NUL.
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint32_t declared;
    HandOver expected;
  };
  const std::vector<Case> cases = {
      {"two arguments", bytes(std::string_view("C:\\w|prog|a|b\0", 15)), 15, {"C:\\w", {"prog", "a", "b"}}},
      {"stops at the first NUL", bytes(std::string_view("f|p\0|junk", 9)), 9, {"f", {"p"}}},
      {"declared shorter than the data", bytes("f|prog|secret"), 6, {"f", {"prog"}}},
      {"no NUL: bounded by the declared length", bytes("f|prog"), 6, {"f", {"prog"}}},
      {"declared longer than what arrived", bytes("f|p"), 4096, {"f", {"p"}}},
      {"nothing declared", bytes("f|p"), 0, {"", {}}},
      {"no bar", bytes(std::string_view("folder\0", 7)), 7, {"folder", {}}},
      {"invalid UTF-8 replaced", bytes("f|\xC3("), 4, {"f", {"\xEF\xBF\xBD("}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_hand_over_payload(c.data, c.declared), c.expected);
  }
}

TEST(EarlyLogTest, KeepsLinesUntilLoggingStartsThenWritesStraightThrough) {
  EarlyLog early;
  early.write(log::Level::Warn, "first");
  early.write(log::Level::Info, "second");
  testing::LogCapture capture;
  // The capture is already listening, so its being empty shows that early lines are held back.
  EXPECT_TRUE(capture.lines().empty());

  early.start();
  early.write(log::Level::Warn, "third");
  // Starting again must not write the held lines a second time; the count of three below depends
  // on it.
  early.start();

  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"first", "second", "third"}));
  // Held lines keep the level they were written with, not one given at the start.
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[1].level, log::Level::Info);
  EXPECT_EQ(lines[0].target, "scorvel_lib::single_instance_win");
  // The buffer was emptied by the start, and "third" was not added to it.
  EXPECT_TRUE(early.lines().empty());
}

}  // namespace
}  // namespace scorvel::single_instance
