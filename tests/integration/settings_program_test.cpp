// The settings window of build/scorvel on the private desktop, used as a user uses it: the tray
// icon (embedded in a tray host the test starts) opens "Scorvel Settings" from its menu, a second
// time without a second window; on the page, start with the session is switched on and off, and a
// new toggle shortcut is recorded, after which pressing it shows the overlay.

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "program_harness.h"
#include "x_test_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace scorvel::settings::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

constexpr auto kStepDeadline = 30s;
constexpr const char* kTrayHost = "/usr/bin/trayer";

class TestClient : public ::scorvel::testing::x11::XTestClient {
 public:
  void press(KeySym sym, int times = 1) {
    for (int i = 0; i < times; ++i) keys({sym});
  }
  void click_at(int x, int y, unsigned button) {
    move_to(x, y);
    XDesk::click(button);
  }

  std::string name_of(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display(), "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data)
      name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return name;
  }
  // The windows of `pid` the window manager lists, mapped, named so.
  std::vector<Window> mapped_named(pid_t pid, const std::string& name) {
    std::vector<Window> out;
    for (const Placed& placed : mapped_windows_of(pid))
      if (name_of(placed.window) == name) out.push_back(placed.window);
    return out;
  }
  // A mapped pop-up menu: an override-redirect window taller than a tooltip.
  bool menu_shown() {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display(), root(), &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display(), children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.height > 80)
          found = true;
      }
    }
    if (children) XFree(children);
    return found;
  }
  // A window of `pid` is under the pointer as the server sees it (the tray icon, once embedded).
  bool pointer_over_window_of(pid_t pid) {
    for (Window at = root(); at != None;) {
      if (pid_of(at) == static_cast<unsigned long>(pid)) return true;
      Window root_return = 0, child = None;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (!XQueryPointer(display(), at, &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return false;
      at = child;
    }
    return false;
  }
  // Some window inside `top` (or `top` itself) belongs to the program: an icon it embedded there.
  bool holds_window_of(Window top, pid_t pid) {
    if (pid_of(top) == static_cast<unsigned long>(pid)) return true;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display(), top, &root_return, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) found = holds_window_of(children[i], pid);
    if (children) XFree(children);
    return found;
  }
  std::string owner_of_selection(const char* name) {
    return XGetSelectionOwner(display(), XInternAtom(display(), name, False)) != None ? "owned" : "";
  }
};

// The tray host, for the time of the test.
class TrayHost : public ::scorvel::testing::x11::BackgroundProgram {
 public:
  TrayHost()
      : BackgroundProgram({kTrayHost, "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "48",
                           "--heighttype", "pixel", "--height", "48", "--SetDockType", "true"}) {}
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A value of the configuration file, or null while the file or the value is missing.
nlohmann::json config_value(const fs::path& path, const char* part, const char* key) {
  auto parsed = nlohmann::json::parse(read_text(path), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(part) || !parsed[part].is_object()) return {};
  return parsed[part].value(key, nlohmann::json());
}

using SettingsProgram = ProgramTest;

// The tray host runs, holds the tray selection and shows its window.
::testing::AssertionResult tray_shown(TestClient& x, TrayHost& tray) {
  if (tray.pid() <= 0) return ::testing::AssertionFailure() << kTrayHost << " is missing (scripts/setup installs it)";
  if (!eventually([&] { return !x.owner_of_selection("_NET_SYSTEM_TRAY_S0").empty(); }, kStepDeadline))
    return ::testing::AssertionFailure() << "the tray host never took the tray selection";
  if (!eventually([&] { return !x.mapped_windows_of(tray.pid()).empty(); }, kStepDeadline))
    return ::testing::AssertionFailure() << "the tray host shows no window";
  return ::testing::AssertionSuccess();
}

TEST_F(SettingsProgram, TheTraysSettingsItemOpensOneWindowWhosePageChangesSettings) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  TrayHost tray;
  ASSERT_TRUE(tray_shown(x, tray));

  const fs::path entry = home_ / ".config" / "autostart" / "com.vumo.scorvel.desktop";
  Program program = start_idle("settings");
  // Start with the session is on by default, so the start writes the entry; then it is removed
  // behind the program's back, which the page finds when it opens.
  ASSERT_TRUE(eventually([&] { return read_text(entry).find("Hidden=false") != std::string::npos; }, kStepDeadline))
      << day_log();
  fs::remove(entry);

  // The icon embeds a moment after the start: it is clicked once it is under the pointer.
  const auto open_from_tray = [&] {
    const TestClient::Placed icon = x.mapped_windows_of(tray.pid()).at(0);
    x.move_to(icon.x + 24, icon.y + 24);
    if (!eventually([&] { return x.pointer_over_window_of(program.pid()); }, kStepDeadline)) return false;
    x.click(3);
    if (!eventually([&] { return x.menu_shown(); }, kStepDeadline)) return false;
    x.press(XK_Down, 2);  // Screenshot, then (past the separator) Settings
    x.press(XK_Return);
    return true;
  };
  ASSERT_TRUE(open_from_tray()) << "the tray menu never opened\n" << day_log();
  std::vector<Window> windows;
  ASSERT_TRUE(eventually([&] { return (windows = x.mapped_named(program.pid(), "Scorvel Settings")).size() == 1; },
                         kStepDeadline))
      << day_log();

  // The page's start reconciles the switch with the system: off, written into the configuration.
  const fs::path config = config_dir() / "config.json";
  ASSERT_TRUE(eventually([&] { return config_value(config, "general", "autoStart") == false; }, kStepDeadline))
      << read_text(config);

  // A second request brings the same window forward.
  ASSERT_TRUE(open_from_tray());
  ASSERT_TRUE(eventually([&] { return x.menu_shown() == false; }, kStepDeadline));
  EXPECT_EQ(x.mapped_named(program.pid(), "Scorvel Settings"), windows);

  // Keyboard only: six tabs, the language, three theme segments, then the switch.
  x.press(XK_Tab, 11);
  x.press(XK_space);
  ASSERT_TRUE(eventually([&] {
    return read_text(entry).find("Hidden=false") != std::string::npos &&
           config_value(config, "general", "autoStart") == true;
  }, kStepDeadline)) << read_text(entry) << read_text(config);
  x.press(XK_space);
  ASSERT_TRUE(eventually([&] {
    return read_text(entry).find("Hidden=true") != std::string::npos &&
           config_value(config, "general", "autoStart") == false;
  }, kStepDeadline)) << read_text(entry) << read_text(config);

  // Back to the Shortcuts tab, then past the other tabs and the tip to the toggle row's Edit.
  for (int i = 0; i < 9; ++i) x.keys({XK_Shift_L, XK_Tab});
  x.press(XK_Return);
  x.press(XK_Tab, 6);
  x.press(XK_Return);
  x.keys({XK_Control_L, XK_Alt_L, XK_k});
  // The shortcut is registered before its writer has put config.json on disk.
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered toggle_drawing shortcut: Ctrl+Alt+K") != std::string::npos &&
           config_value(config, "shortcuts", "toggleDrawing") == "Ctrl+Alt+K";
  }, kStepDeadline)) << day_log() << read_text(config);

  x.keys({XK_Control_L, XK_Alt_L, XK_k});
  ASSERT_TRUE(eventually([&] { return day_log().find("Drawing mode activated") != std::string::npos; }, kStepDeadline))
      << day_log();

  program.expect_orderly_quit(10s);
}

// A start with an XEmbed tray host is clean: the icon embeds and the toolkit writes no
// assertion into the log (it did at most starts, from renaming the icon's window after GTK had
// shown it). Three starts, since the assertion did not come at every one. The default filter
// keeps only the program's own lines, so each start lets the toolkit's through, and each is
// judged by the lines it wrote.
TEST_F(SettingsProgram, StartsWithATrayHostLogNoToolkitAssertion) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  TrayHost tray;
  ASSERT_TRUE(tray_shown(x, tray));
  const TestClient::Placed icon_area = x.mapped_windows_of(tray.pid()).at(0);
  x.move_to(icon_area.x + 24, icon_area.y + 24);

  for (int start = 1; start <= 3; ++start) {
    const std::size_t earlier = day_log().size();
    Program program = start_idle("tray-" + std::to_string(start), {"SCORVEL_LOG=info"});
    // Embedded: the icon's window lies inside the tray host's (read from the server, not from
    // where the pointer was put before the window manager placed the tray).
    ASSERT_TRUE(eventually([&] { return x.holds_window_of(icon_area.window, program.pid()); }, kStepDeadline))
        << "start " << start << ": the icon never embedded\n" << day_log();
    program.expect_orderly_quit(20s);
    const std::string log = day_log().substr(earlier);
    ASSERT_NE(log.find("Tray icon in use: XEmbed system tray"), std::string::npos) << log;
    EXPECT_EQ(log.find("Gdk"), std::string::npos) << "start " << start << ":\n" << log;
    EXPECT_EQ(program.err().find("CRITICAL"), std::string::npos) << program.err();
  }
}

}  // namespace
}  // namespace scorvel::settings::live
