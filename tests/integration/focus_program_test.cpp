// Where the keys go while the real program draws over the private desktop. Esc, pressed once and
// held as a hand holds it, leaves drawing whenever it comes after the toggle; and while the overlay
// is up the keys stay with it, not with the terminal below: after the toggle and after the toolbar
// pop-up that had the keyboard closes.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "program_harness.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace scorvel::overlay::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::BackgroundProgram;
using TestClient = ::scorvel::testing::x11::XTestClient;

constexpr auto kStepDeadline = 20s;

// A key pressed and let go the way a hand does it: the release comes a moment after the press,
// when the program may already have acted on the press.
void hold_key(TestClient& x, KeySym sym, std::chrono::milliseconds hold = 120ms) {
  const KeyCode code = XKeysymToKeycode(x.display(), sym);
  XTestFakeKeyEvent(x.display(), code, True, CurrentTime);
  XSync(x.display(), False);
  std::this_thread::sleep_for(hold);
  XTestFakeKeyEvent(x.display(), code, False, CurrentTime);
  XSync(x.display(), False);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A mapped window of the program other than `except` (the pop-up beside the overlay).
std::optional<TestClient::Placed> other_window(TestClient& x, pid_t pid, Window except) {
  for (const auto& window : x.mapped_windows_of(pid))
    if (window.window != except) return window;
  return std::nullopt;
}

class FocusProgram : public ProgramTest {
 protected:
  // Presses the toggle once and waits until the overlay page has entered drawing, and the overlay
  // is mapped; its window.
  std::optional<TestClient::Placed> start_drawing(TestClient& x, pid_t pid, Clock::duration deadline) {
    const nlohmann::json change{{"from", "hidden"}, {"to", "drawing"}};
    const std::size_t before = journal_count("overlay mode changed", change);
    x.keys({XK_Control_L, XK_Shift_L, XK_a});
    std::optional<TestClient::Placed> overlay;
    const bool entered = eventually([&] {
      if (journal_count("overlay mode changed", change) <= before) return false;
      const auto mapped = x.mapped_windows_of(pid);
      if (mapped.empty()) return false;
      overlay = mapped.front();
      return true;
    }, deadline);
    if (!entered) return std::nullopt;
    return overlay;
  }
};

// Esc once, at several delays after the toggle: each press leaves drawing. The release of the Esc
// that ended one drawing goes to the window below (the overlay is gone by then); the next drawing's
// first Esc is not taken for that key still being held.
TEST_F(FocusProgram, EscPressedOnceLeavesDrawingAtEveryDelayAfterTheToggle) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("focus-esc");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered toggle_drawing shortcut: Ctrl+Shift+A") != std::string::npos;
  })) << day_log();

  // The window the user worked in: it has the keyboard before each toggle.
  const Window typing = x.open_typing_window(60, 80, 220, 160, 0x2e8b57);
  ASSERT_TRUE(eventually([&] {
    XWindowAttributes attributes;
    const auto managed = x.stacking();
    return std::ranges::find(managed, typing) != managed.end() && XGetWindowAttributes(x.display(), typing, &attributes) &&
           attributes.map_state == IsViewable;
  }, kStepDeadline));

  const nlohmann::json exit_requested{{"shortcut", "escape"}, {"reason", "keyboard"}};
  bool first = true;
  for (const auto delay : {500ms, 2300ms, 5000ms}) {
    SCOPED_TRACE("Esc " + std::to_string(delay.count()) + " ms after the toggle");
    x.move_to(150, 150);
    x.click();
    ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(typing); }, kStepDeadline));

    const auto toggled = Clock::now();
    const auto overlay = start_drawing(x, program.pid(), first ? kStartDeadline : kStepDeadline);
    first = false;
    ASSERT_TRUE(overlay) << day_log();
    ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(overlay->window); }, kStepDeadline))
        << "the overlay never took the keyboard";
    std::this_thread::sleep_until(toggled + delay);

    const std::size_t exits = journal_count("exit drawing requested", exit_requested);
    hold_key(x, XK_Escape);
    EXPECT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty(); }, kStepDeadline))
        << "one Esc left the overlay up\n" << day_log();
    EXPECT_EQ(journal_count("exit drawing requested", exit_requested), exits + 1);
  }

  program.expect_orderly_quit(10s);
}

// A terminal below the drawing receives nothing typed while the overlay is up.
TEST_F(FocusProgram, WhileDrawingTheKeysStayWithTheOverlayNotTheTerminalBelow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);

  // The terminal: what reaches its prompt is written to `typed` as it comes.
  const fs::path typed = home_ / "typed.txt";
  BackgroundProgram terminal({"xterm", "-geometry", "40x8+40+40", "-e", "sh", "-c",
                              "stty -icanon -echo; exec cat > '" + typed.string() + "'"});
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(typed); }, kStepDeadline)) << "xterm did not start";

  Program program = start_idle("focus-terminal");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered toggle_drawing shortcut: Ctrl+Shift+A") != std::string::npos;
  })) << day_log();

  // The user types into the terminal first, once it has the keyboard.
  std::optional<TestClient::Placed> term;
  ASSERT_TRUE(eventually([&] {
    const auto mapped = x.mapped_windows_of(terminal.pid());
    if (!mapped.empty()) term = mapped.front();
    return term.has_value();
  }, kStepDeadline)) << "xterm never showed";
  x.move_to(term->x + 40, term->y + 20);
  x.click();
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(term->window); }, kStepDeadline))
      << "the terminal never took the keyboard: input focus 0x" << std::hex << x.input_focus();
  x.keys({XK_t});
  ASSERT_TRUE(eventually([&] { return read_text(typed).find('t') != std::string::npos; }, kStepDeadline))
      << "the terminal never got the key";
  std::this_thread::sleep_for(500ms);
  const std::string before = read_text(typed);
  const auto terminal_got_nothing = [&] {
    std::this_thread::sleep_for(500ms);
    return read_text(typed) == before;
  };

  // After the toggle.
  const auto overlay = start_drawing(x, program.pid(), kStartDeadline);
  ASSERT_TRUE(overlay) << day_log();
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(overlay->window); }, kStepDeadline))
      << "after the toggle: input focus 0x" << std::hex << x.input_focus();
  x.keys({XK_1});
  EXPECT_TRUE(terminal_got_nothing()) << "after the toggle the terminal got " << read_text(typed);

  // After the pop-up closes: a click on it gives it the keyboard, Space closes it.
  x.move_to(500, 400);
  x.keys({XK_space});
  std::optional<TestClient::Placed> popup;
  ASSERT_TRUE(eventually([&] { return (popup = other_window(x, program.pid(), overlay->window)).has_value(); },
                         kStepDeadline))
      << "Space opened no pop-up\n" << day_log();
  x.move_to(popup->x + 6, popup->y + 6);
  ASSERT_TRUE(eventually([&] { return x.pointer_over(popup->window); }, kStepDeadline)) << "the pop-up never came under the pointer";
  x.click();
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(popup->window); }, kStepDeadline))
      << "a click on the pop-up left the keyboard in 0x" << std::hex << x.input_focus();
  x.keys({XK_space});
  ASSERT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).size() == 1; }, kStepDeadline))
      << "Space in the pop-up did not close it";
  EXPECT_TRUE(eventually([&] { return x.has_keyboard_focus(overlay->window); }, kStepDeadline))
      << "after the pop-up closed: input focus 0x" << std::hex << x.input_focus();
  x.keys({XK_2});
  EXPECT_TRUE(terminal_got_nothing()) << "after the pop-up closed the terminal got " << read_text(typed);

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::overlay::live
