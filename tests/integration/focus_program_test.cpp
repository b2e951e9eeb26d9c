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
#include "split_image.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace scorvel::overlay::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::BackgroundProgram;
using ::scorvel::testing::x11::ClipboardOwner;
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

// The terminal below the drawing: what reaches its prompt is written to a file as it comes.
class Terminal {
 public:
  Terminal(const fs::path& typed, const std::string& geometry)
      : typed_(typed), program_({"xterm", "-geometry", geometry, "-e", "sh", "-c",
                                 "stty -icanon -echo; exec cat > '" + typed.string() + "'"}) {}
  pid_t pid() const { return program_.pid(); }
  std::string got() const { return read_text(typed_); }
  bool started() const { return fs::exists(typed_); }
  // Mapped, with the keyboard: the user clicked into it and typed a key it received.
  std::optional<TestClient::Placed> take_keyboard(TestClient& x) {
    std::optional<TestClient::Placed> term;
    if (!eventually([&] {
          const auto mapped = x.mapped_windows_of(pid());
          if (!mapped.empty()) term = mapped.front();
          return term.has_value();
        }, kStepDeadline))
      return std::nullopt;
    x.move_to(term->x + 40, term->y + 20);
    x.click();
    if (!eventually([&] { return x.has_keyboard_focus(term->window); }, kStepDeadline)) return std::nullopt;
    x.keys({XK_t});
    if (!eventually([&] { return got().find('t') != std::string::npos; }, kStepDeadline)) return std::nullopt;
    return term;
  }
  // Nothing more arrived in half a second.
  bool got_nothing_since(const std::string& before) const {
    std::this_thread::sleep_for(500ms);
    return got() == before;
  }

 private:
  fs::path typed_;
  BackgroundProgram program_;
};

class FocusOverTerminal : public FocusProgram {
 protected:
  // The user's settings before the start, and the program idle with its shortcuts.
  Program start_with(const std::string& name, const std::string& general) {
    fs::create_directories(config_dir());
    std::ofstream(config_dir() / "config.json") << R"({"configVersion":2,"general":)" << general << "}";
    Program program = start_idle(name);
    EXPECT_TRUE(eventually([&] {
      return day_log().find("Registered toggle_drawing shortcut: Ctrl+Shift+A") != std::string::npos;
    })) << day_log();
    return program;
  }
  // The drawing's keyboard map journalled a tool chosen with this digit.
  std::size_t tool_keys(const std::string& digit) {
    std::size_t n = 0;
    for (const auto& event : place_.journal())
      if (event.value("message", "") == "tool selected" && event.value("detail", nlohmann::json()).value("key", "") == digit)
        ++n;
    return n;
  }
  // The journal's lines, for a failure's message.
  std::string journal_text() {
    std::string text;
    for (const auto& event : place_.journal()) text += event.value("message", "") + " " + event.value("detail", nlohmann::json()).dump() + "\n";
    return text;
  }
  std::size_t mode_changes(const std::string& from, const std::string& to) {
    return journal_count("overlay mode changed", {{"from", from}, {"to", to}});
  }

  const fs::path typed_ = home_ / "typed.txt";
};

// After a click in the pop-up, the drawing's keys act on the drawing: Space closes the pop-up and
// the digits choose tools; none reaches the terminal below. Esc with the pop-up open closes the
// pop-up, the next Esc leaves drawing.
TEST_F(FocusOverTerminal, AfterAClickInThePopUpTheDrawingKeepsTheKeys) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Terminal terminal(typed_, "40x8+40+40");
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(eventually([&] { return terminal.started(); }, kStepDeadline)) << "xterm did not start";
  Program program = start_with("focus-popup", R"({"toolbarVisibility":"space"})");
  ASSERT_TRUE(terminal.take_keyboard(x)) << "the terminal never took the keyboard";
  const std::string before = terminal.got();

  const auto overlay = start_drawing(x, program.pid(), kStartDeadline);
  ASSERT_TRUE(overlay) << day_log();
  x.keys({XK_1});
  EXPECT_TRUE(terminal.got_nothing_since(before)) << "after the toggle the terminal got " << terminal.got();

  const auto open_popup_and_click_it = [&]() -> bool {
    x.move_to(500, 400);
    x.keys({XK_space});
    std::optional<TestClient::Placed> popup;
    if (!eventually([&] { return (popup = other_window(x, program.pid(), overlay->window)).has_value(); }, kStepDeadline))
      return false;
    x.move_to(popup->x + 6, popup->y + 6);
    if (!eventually([&] { return x.pointer_over(popup->window); }, kStepDeadline)) return false;
    x.click();
    return true;
  };
  const auto popup_closed = [&] { return x.mapped_windows_of(program.pid()).size() == 1; };

  // A click in the pop-up, the pointer back over the canvas, Space, then 1 2 3.
  ASSERT_TRUE(open_popup_and_click_it()) << "no pop-up under the pointer\n" << day_log();
  x.move_to(700, 800);
  x.keys({XK_space});
  ASSERT_TRUE(eventually(popup_closed, kStepDeadline)) << "Space after a click in the pop-up did not close it";
  const std::size_t chosen = tool_keys("3");
  x.keys({XK_1});
  x.keys({XK_2});
  x.keys({XK_3});
  EXPECT_TRUE(eventually([&] { return tool_keys("3") > chosen; }, kStepDeadline)) << "3 chose no tool\n" << day_log();
  EXPECT_TRUE(terminal.got_nothing_since(before)) << "after the pop-up the terminal got " << terminal.got();

  // Esc once closes the open pop-up, once more leaves drawing.
  ASSERT_TRUE(open_popup_and_click_it()) << "no pop-up under the pointer\n" << day_log();
  x.keys({XK_Escape});
  EXPECT_TRUE(eventually(popup_closed, kStepDeadline)) << "Esc left the pop-up open";
  x.keys({XK_Escape});
  EXPECT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty(); }, kStepDeadline))
      << "the second Esc did not leave drawing\n" << day_log();
  EXPECT_EQ(terminal.got(), before);

  program.expect_orderly_quit(10s);
}

// The pinned toolbar: after a click on one of its tools the digits still choose tools; Esc during
// a follow pick cancels the pick (the overlay takes clicks again, drawing goes on); after a pick
// locks the terminal, the keys stay with the drawing over it.
TEST_F(FocusOverTerminal, AfterAClickOnTheToolbarOrAFollowPickTheDrawingKeepsTheKeys) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Terminal terminal(typed_, "60x15+300+420");
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(eventually([&] { return terminal.started(); }, kStepDeadline)) << "xterm did not start";
  Program program = start_with("focus-toolbar", R"({"toolbarVisibility":"always"})");
  const auto term = terminal.take_keyboard(x);
  ASSERT_TRUE(term) << "the terminal never took the keyboard";
  const std::string before = terminal.got();

  x.move_to(100, 100);
  const auto overlay = start_drawing(x, program.pid(), kStartDeadline);
  ASSERT_TRUE(overlay) << day_log();
  // The toolbar page sizes its window to the panel it measured.
  std::optional<TestClient::Placed> bar;
  ASSERT_TRUE(eventually([&] {
    bar = other_window(x, program.pid(), overlay->window);
    return bar && bar->height != 234;
  }, kStepDeadline)) << "no pinned toolbar";
  const auto click_at = [&](int px, int py) {
    x.move_to(px, py);
    x.click();
  };
  const auto tool_button = [&](int index) { return std::pair{bar->x + 8 + 31 * index + 14, bar->y + 6 + 10 + 14}; };

  // A tool button (the select tool: the two before it are the drawing and click-through modes),
  // then a digit.
  const auto [select_x, select_y] = tool_button(2);
  click_at(select_x, select_y);
  std::size_t chosen = tool_keys("3");
  x.keys({XK_3});
  EXPECT_TRUE(eventually([&] { return tool_keys("3") > chosen; }, kStepDeadline)) << "3 chose no tool\n" << day_log();

  // The follow button, Esc: the pick ends and the overlay takes clicks again; drawing goes on.
  const int tx = term->x + term->width / 2, ty = term->y + term->height / 2;
  const auto [follow_x, follow_y] = tool_button(8);
  const auto armed = [&] { return occurrences(day_log(), "follow pickup armed"); };
  const std::size_t picks = armed();
  click_at(follow_x, follow_y);
  ASSERT_TRUE(eventually([&] { return armed() > picks; }, kStepDeadline)) << day_log();
  x.keys({XK_Escape});
  x.move_to(tx, ty);
  EXPECT_TRUE(eventually([&] { return x.pointer_over(overlay->window); }, kStepDeadline))
      << "after Esc the overlay still lets clicks through to the pick";
  EXPECT_EQ(journal_count("exit drawing requested", {{"shortcut", "escape"}, {"reason", "keyboard"}}), 0u);

  // The pick again, a click on the terminal: it is followed, and the keys stay with the drawing.
  click_at(follow_x, follow_y);
  ASSERT_TRUE(eventually([&] { return armed() > picks + 1; }, kStepDeadline)) << day_log() << journal_text();
  // The click goes to the terminal once the overlay lets it through.
  x.move_to(tx, ty);
  ASSERT_TRUE(eventually([&] { return !x.pointer_over(overlay->window); }, kStepDeadline))
      << "the overlay never let the pick's click through\n" << journal_text();
  x.click();
  ASSERT_TRUE(eventually([&] { return day_log().find("follow locked") != std::string::npos; }, kStepDeadline))
      << day_log();
  chosen = tool_keys("2");
  x.keys({XK_2});
  EXPECT_TRUE(eventually([&] { return tool_keys("2") > chosen; }, kStepDeadline)) << "2 chose no tool\n" << day_log();
  EXPECT_TRUE(terminal.got_nothing_since(before)) << "the terminal got " << terminal.got();
  EXPECT_EQ(mode_changes("drawing", "penetration"), 0u) << journal_text();

  program.expect_orderly_quit(10s);
}

// With keep drawings on, Esc leaves the ink on screen and gives the keys back to the terminal.
TEST_F(FocusOverTerminal, EscOnThePreservedLayerGivesTheKeysBackToTheTerminal) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Terminal terminal(typed_, "40x8+40+40");
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(eventually([&] { return terminal.started(); }, kStepDeadline)) << "xterm did not start";
  Program program = start_with("focus-preserved", R"({"preserveDrawings":true})");
  ASSERT_TRUE(terminal.take_keyboard(x)) << "the terminal never took the keyboard";

  const auto overlay = start_drawing(x, program.pid(), kStartDeadline);
  ASSERT_TRUE(overlay) << day_log();
  x.keys({XK_Escape});
  ASSERT_TRUE(eventually([&] { return mode_changes("drawing", "preserved") == 1; }, kStepDeadline)) << day_log();
  x.keys({XK_a});
  x.keys({XK_b});
  x.keys({XK_c});
  EXPECT_TRUE(eventually([&] { return terminal.got().ends_with("abc"); }, kStepDeadline))
      << "the terminal got " << terminal.got();

  program.expect_orderly_quit(10s);
}

// A click on a pin while drawing gives the pin the keyboard for its own keys, and drawing goes
// on: Esc closes the pin, then the digits choose tools again, and nothing reaches the terminal.
TEST_F(FocusOverTerminal, AClickOnAPinKeepsDrawingAndTheKeysComeBackWhenItCloses) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  const fs::path image = home_ / "clip.png";
  ASSERT_TRUE(::scorvel::testing::write_split_png(image, 64, 48, ::scorvel::testing::Split::LeftRight, {220, 30, 40},
                                                  {20, 60, 230}));
  ClipboardOwner clipboard(image);
  ASSERT_TRUE(eventually([&] { return x.clipboard_has_owner(); }, kStepDeadline)) << "xclip did not take the clipboard";
  Terminal terminal(typed_, "40x8+40+40");
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(eventually([&] { return terminal.started(); }, kStepDeadline)) << "xterm did not start";
  Program program = start_with("focus-pin", R"({"toolbarVisibility":"space"})");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();
  ASSERT_TRUE(terminal.take_keyboard(x)) << "the terminal never took the keyboard";
  const std::string before = terminal.got();

  x.move_to(900, 500);
  const auto overlay = start_drawing(x, program.pid(), kStartDeadline);
  ASSERT_TRUE(overlay) << day_log();
  x.keys({XK_Alt_L, XK_d});
  std::optional<TestClient::Placed> pin;
  ASSERT_TRUE(eventually([&] { return (pin = other_window(x, program.pid(), overlay->window)).has_value(); }, kStepDeadline))
      << "no pin\n" << day_log();
  // On the image's lower left: the pin's buttons show along its top on hover, over the middle of a
  // pin this small, and the resize grip sits at its lower right.
  x.move_to(pin->x + 24, pin->y + pin->height - 24);
  x.click();
  // The user looks at the pin a moment before the next key.
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(x.mapped_windows_of(program.pid()).size(), 2u) << "the click closed the pin";
  x.keys({XK_Escape});
  ASSERT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).size() == 1; }, kStepDeadline))
      << "Esc on the clicked pin did not close it";
  const std::size_t chosen = tool_keys("3");
  x.keys({XK_3});
  EXPECT_TRUE(eventually([&] { return tool_keys("3") > chosen; }, kStepDeadline))
      << "3 chose no tool; input focus 0x" << std::hex << x.input_focus() << ", overlay 0x" << overlay->window;
  EXPECT_TRUE(terminal.got_nothing_since(before)) << "the terminal got " << terminal.got();
  EXPECT_EQ(mode_changes("drawing", "penetration"), 0u) << "a click on a pin turned drawing into click-through";

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::overlay::live
