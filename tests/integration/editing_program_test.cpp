// The overlay's editing tools on the real program: keys and buttons pressed through XTest reach
// the overlay page in its web view and act on the drawing (tool keys, a stamp click, the
// right-button eraser, undo). Each step waits for the journal entry the page writes for it.

#include <csignal>

#include "program_harness.h"
#include "x_desk.h"

#include <X11/keysym.h>

namespace scorvel::editing::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

constexpr auto kStepDeadline = 20s;

class Input : public XDesk {
 public:
  bool ok() const { return display() != nullptr; }

  // A press, a move in steps and a release of one button.
  void drag(unsigned number, int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    button(number, true);
    for (int i = 1; i <= 10; i++) {
      std::this_thread::sleep_for(15ms);  // spread the moves over a few frames, as a hand does
      move_to(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
    }
    button(number, false);
  }
};

class EditingProgram : public ProgramTest {
 protected:
  // The mode the page last saw, from its journal.
  std::string last_mode() const {
    std::string mode;
    for (const auto& event : place_.journal())
      if (event.value("message", "") == "overlay mode changed") mode = event["detail"].value("to", "");
    return mode;
  }
  std::string journal_text() const {
    std::string out;
    for (const auto& event : place_.journal()) out += event.dump() + "\n";
    return out;
  }
};

TEST_F(EditingProgram, KeysAndButtonsReachTheOverlaysEditingTools) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Input x;
  ASSERT_TRUE(x.ok());
  // The shell's debug lines tell when the overlay's page has begun to talk to the program.
  Program program = start_idle("editing", {"SCORVEL_LOG=info,scorvel_shell=debug"});
  ASSERT_TRUE(eventually([&] {
    const auto log = day_log();
    return log.find("Registered toggle_drawing shortcut: Ctrl+Shift+A") != std::string::npos &&
           log.find("First call from the page of window overlay") != std::string::npos;
  })) << day_log();

  x.move_to(400, 400);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(eventually([&] { return last_mode() == "drawing"; }, kStepDeadline)) << journal_text() << day_log();

  // Each key, click and drag is made once, right away: the page acts on it even while it still
  // settles its layout after entering drawing mode.
  x.keys({XK_t});
  ASSERT_TRUE(eventually([&] { return journal_has("tool selected", {{"tool", "text"}, {"reason", "keyboard"}}); },
                         kStepDeadline))
      << "the text tool's key never reached the overlay page\n" << journal_text();

  x.keys({XK_n});
  ASSERT_TRUE(eventually([&] { return journal_has("tool selected", {{"tool", "stamp"}, {"reason", "keyboard"}}); },
                         kStepDeadline));
  x.move_to(300, 300);
  x.button(1, true);
  x.button(1, false);
  ASSERT_TRUE(
      eventually([&] { return journal_has("stamp placed", {{"kind", "number"}, {"label", "1"}}); }, kStepDeadline))
      << journal_text();

  // The right button erases whatever the tool and gives the stamp tool back.
  x.drag(3, 250, 250, 350, 350);
  ASSERT_TRUE(eventually([&] { return journal_has("rmb erase start", {{"toolBefore", "stamp"}}); }, kStepDeadline));
  ASSERT_TRUE(eventually([&] {
    return journal_has("stroke end", {{"pointerType", "mouse"}, {"button", 2}, {"reason", "rmb-erase"}});
  }, kStepDeadline));

  // N again switches the stamp kind only while the stamp tool is the tool.
  x.keys({XK_n});
  ASSERT_TRUE(eventually([&] { return journal_has("stamp kind cycled", {{"reason", "keyboard"}}); }, kStepDeadline));

  x.keys({XK_Control_L, XK_z});
  EXPECT_TRUE(eventually([&] { return journal_has("undo", {{"shortcut", "mod+z"}, {"reason", "keyboard"}}); }, kStepDeadline));

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::editing::live
