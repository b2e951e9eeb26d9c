// Drawing on the screen with the real program, as a user does it on the private desktop: the
// toggle-drawing shortcut, a drag with the mouse, the ink seen in the root window's picture over
// the window below, the clear shortcut keeping the drawing as a snapshot, and after a restart the
// snapshot read back and restored onto the screen.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <X11/keysym.h>

#include "program_harness.h"
#include "x_test_client.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace scorvel::drawing::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::Grab;
using ::scorvel::testing::x11::Rgb;
using Screen = ::scorvel::testing::x11::XTestClient;
using ::scorvel::testing::read_file;

constexpr auto kStepDeadline = 30s;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPenRed{255, 0, 0};  // the pen's first colour

struct Point {
  int x, y;
};

// The drag: one straight leg across the white backdrop. (Held still for half a second, a stroke
// turns into the straight line from its start to the pointer; on a loaded machine the page may
// stall that long, and a straight path keeps the check true to what the user drew either way.)
const std::vector<Point> kPath = {{260, 260}, {660, 560}};
constexpr Point kAwayFromPath{420, 460};

// Points every `step` pixels along the path, from its start to `step` short of its end (the
// smoothed stroke may end a little short: the end is checked apart).
std::vector<Point> along(const std::vector<Point>& path, int step) {
  std::vector<Point> out;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Point a = path[i], b = path[i + 1];
    const int length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int d = i == 0 ? 0 : step; d <= length - step; d += step)
      out.push_back({a.x + (b.x - a.x) * d / length, a.y + (b.y - a.y) * d / length});
  }
  return out;
}

// The points of `points` where the screen shows no pen ink within `radius` px.
std::vector<Point> without_ink(Screen& screen, const std::vector<Point>& points, int radius = 3) {
  const Grab grab = screen.grab(200, 200, 520, 420);
  std::vector<Point> missing;
  for (const Point p : points)
    if (!grab.near(p.x, p.y, radius, [](Rgb c) { return c.near(kPenRed, 60); })) missing.push_back(p);
  return missing;
}

// True when every point of `points` shows the backdrop's white (no ink within 3 px).
bool blank_at(Screen& screen, const std::vector<Point>& points) {
  const Grab grab = screen.grab(200, 200, 520, 420);
  for (const Point p : points)
    if (grab.near(p.x, p.y, 3, [](Rgb c) { return !c.near(kWhite, 12); })) return false;
  return true;
}

std::string describe(const std::vector<Point>& points) {
  std::string text;
  for (const Point p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
  return text.empty() ? "none" : text;
}

std::vector<std::filesystem::path> snapshot_drawings(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("snap-") && name.ends_with(".json")) found.push_back(entry.path());
  }
  return found;
}

class DrawingProgram : public ProgramTest {
 protected:
  bool desk_has_keyboard_ = false;

  // Presses the toggle-drawing shortcut once. The check's first press waits until some window has
  // the keyboard: a program of the check before may have just ended with it, and until the window
  // manager gives it on, the server drops keys before any grab sees them. That is the desk the
  // user starts from; between the check's steps the program never leaves the keyboard with no
  // window (it passes it on as it hides), so later presses go at once.
  ::testing::AssertionResult press_toggle(Screen& screen) {
    if (!desk_has_keyboard_ && !eventually([&] { return screen.input_focus() != None; }, kStepDeadline))
      return ::testing::AssertionFailure() << "no window ever had the keyboard";
    desk_has_keyboard_ = true;
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    return ::testing::AssertionSuccess();
  }

  // Presses it and waits until the overlay page has taken the change.
  ::testing::AssertionResult toggle_drawing(Screen& screen, const std::string& from, const std::string& to) {
    const nlohmann::json change{{"from", from}, {"to", to}};
    const std::size_t before = journal_count("overlay mode changed", change);
    if (auto pressed = press_toggle(screen); !pressed) return pressed;
    if (eventually([&] { return journal_count("overlay mode changed", change) > before; }, kStepDeadline))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page never went from " << from << " to " << to << "\n" << day_log();
  }

  std::size_t strokes() const { return journal_count("stroke end"); }

  // One drag along `path` at the pace of a hand; true once the page journals its stroke.
  // Types a tool's key and waits until the page has the tool (`chosen`: its journal line's
  // detail), as a hand waits to see it chosen:
  // the web view hands keys on apart from the pointer, so a press right after could come first.
  bool choose_tool(Screen& screen, KeySym key, const nlohmann::json& chosen) {
    const std::size_t before = journal_count("tool selected", chosen);
    screen.keys({key});
    return eventually([&] { return journal_count("tool selected", chosen) > before; }, kStepDeadline);
  }

  bool hand_drag(Screen& screen, const std::vector<Point>& path, int steps = 80) {
    const std::size_t before = strokes();
    screen.move_to(path[0].x, path[0].y);
    screen.button(1, true);
    for (std::size_t leg = 1; leg < path.size(); ++leg) {
      const Point a = path[leg - 1], b = path[leg];
      for (int i = 1; i <= steps; ++i) {
        screen.move_to(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
        std::this_thread::sleep_for(8ms);
      }
    }
    screen.button(1, false);
    return eventually([&] { return strokes() > before; }, kStepDeadline);
  }

  // The test channel of scorvel-test: one command or event, and its reply.
  nlohmann::json call(const nlohmann::json& request) {
    const std::filesystem::path folder = home_ / "channel";
    const int n = ++calls_;
    const auto file = folder / (std::to_string(n) + ".call");
    {
      std::ofstream out(std::filesystem::path(file).concat(".part"));
      out << request.dump();
    }
    std::filesystem::rename(std::filesystem::path(file).concat(".part"), file);
    const auto reply = folder / (std::to_string(n) + ".reply");
    if (!eventually([&] { return std::filesystem::exists(reply); }, kStepDeadline)) return {{"ok", false}, {"value", "no reply"}};
    return nlohmann::json::parse(read_file(reply), nullptr, false);
  }

  int calls_ = 0;

  // A check that quits and starts again: a patient quit, and the test channel to read the list.
  std::vector<std::string> quit_and_restart_env() {
    std::filesystem::create_directories(home_ / "channel");
    return {"SCORVEL_TEST_QUIT_LIMIT_MS=60000", "SCORVEL_TEST_CHANNEL=" + (home_ / "channel").string()};
  }

  // A white window stands for the desktop the user draws over.
  static ::testing::AssertionResult show_backdrop(Screen& screen) {
    screen.open_window(200, 200, 520, 420, 0xffffff);
    if (eventually([&] { return blank_at(screen, along(kPath, 25)); }, kStepDeadline)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the backdrop never showed";
  }

  // The latest start has registered its shortcuts.
  bool registered_since_start() const {
    const std::string log = day_log();
    const auto registered = log.rfind("Registered toggle_drawing shortcut");
    return registered != std::string::npos && registered > log.rfind("Starting Scorvel");
  }

  // Ctrl+C in the console: the program ends in order.
  static void quit_from_console(Program& program) {
    program.signal(SIGINT);
    const auto ended = program.wait(kStepDeadline);
    ASSERT_TRUE(ended.has_value()) << "the program did not end";
    EXPECT_EQ(ended->code, 0) << program.err();
  }

  // Started again with `env`: the drawings the Snapshots tab lists, each as its records' tools (a
  // text with its text); none when the list could not be read.
  std::optional<std::multiset<std::string>> listed_drawings(Screen& screen, const std::vector<std::string>& env) {
    Program program = start_idle("listed", env, SCORVEL_TEST_PROGRAM);
    if (!eventually([&] { return registered_since_start(); })) return std::nullopt;
    // The page answers the shortcut once it listens, so it has its calls' replies.
    screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
    if (!toggle_drawing(screen, "hidden", "drawing")) return std::nullopt;
    const nlohmann::json listed = call({{"command", "list_snapshots"}, {"window", "settings"}});
    if (!listed.value("ok", false)) return std::nullopt;
    std::multiset<std::string> kept;
    for (const auto& meta : listed["value"]) {
      const nlohmann::json record = call({{"command", "read_snapshot"}, {"args", {{"id", meta["id"]}}}, {"window", "settings"}});
      if (!record.value("ok", false)) return std::nullopt;
      std::string tools;
      for (const auto& action : nlohmann::json::parse(record["value"]["data"].get<std::string>()))
        tools += action.value("tool", "") + (action.contains("text") ? "(" + action.value("text", "") + ")" : "") + " ";
      kept.insert(tools);
    }
    program.expect_orderly_quit(kStepDeadline);
    return kept;
  }
};

TEST_F(DrawingProgram, ADragInksTheScreenTheClearKeepsASnapshotAndARestartRestoresIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<Point> path_points = along(kPath, 25);

  // A white window stands for the desktop the user draws over.
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, path_points); }, kStepDeadline)) << "the backdrop never showed";

  {
    Program program = start_idle("draw");
    ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
        << day_log();
    screen.move_to(kPath[0].x, kPath[0].y);
    ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
    // The overlay is transparent: the window below still shows.
    ASSERT_TRUE(eventually([&] { return blank_at(screen, path_points); }, kStepDeadline));

    // The drag, at the pace of a hand (a move every 8 ms): a pause of half a second would turn
    // the stroke into a straight line. It is made once: the page takes it however soon it comes.
    ASSERT_TRUE(hand_drag(screen, kPath)) << "the page never took the drag\n" << day_log();
    std::vector<Point> missing;
    EXPECT_TRUE(eventually([&] { return (missing = without_ink(screen, path_points)).empty(); }, kStepDeadline))
        << "no ink at " << describe(missing);
    // The stroke's last segment may reach the screen a frame after the rest of it.
    EXPECT_TRUE(eventually([&] { return without_ink(screen, {kPath.back()}, 25).empty(); }, kStepDeadline))
        << "the stroke stops far from the release";
    EXPECT_TRUE(blank_at(screen, {kAwayFromPath})) << "the overlay covers the window away from the stroke";

    // Click-through and back keep the drawing on the screen. Over the canvas the X server shows
    // the pen while drawing, and the desktop's own pointer in click-through.
    const auto pen_cursor = [&] {
      XFixesCursorImage* image = XFixesGetCursorImage(screen.display());
      if (!image) return false;
      const bool pen = image->width == 32 && image->height == 32 && image->xhot == 12 && image->yhot == 26;
      XFree(image);
      return pen;
    };
    screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
    ASSERT_TRUE(eventually(pen_cursor, kStepDeadline)) << "no pen cursor";
    for (const auto& [from, to, cursor] : {std::tuple{"drawing", "penetration", false}, {"penetration", "drawing", true}}) {
      const nlohmann::json change{{"from", from}, {"to", to}};
      const std::size_t before = journal_count("overlay mode changed", change);
      screen.keys({XK_Control_L, XK_Shift_L, XK_x});
      ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", change) > before; }, kStepDeadline))
          << "the page never went from " << from << " to " << to << "\n" << day_log();
      // Click-through hands the pointer to the window below; back in drawing the pen is there
      // again, without another move.
      EXPECT_TRUE(eventually([&] { return pen_cursor() == cursor; }, kStepDeadline)) << to << ": pen cursor shown " << !cursor;
      EXPECT_TRUE((missing = without_ink(screen, path_points)).empty()) << to << ": no ink at " << describe(missing);
    }

    // The clear shortcut: a snapshot of the stroke is kept, and the screen is clean again.
    const auto folder = config_dir() / "snapshots";
    screen.keys({XK_Control_L, XK_Shift_L, XK_c});
    ASSERT_TRUE(eventually([&] { return !snapshot_drawings(folder).empty(); }, kStepDeadline)) << day_log();
    EXPECT_TRUE(eventually([&] { return blank_at(screen, path_points); }, kStepDeadline)) << "the ink stayed";
    const auto drawings = snapshot_drawings(folder);
    ASSERT_EQ(drawings.size(), 1u);
    const std::string name = drawings[0].filename().string();
    EXPECT_TRUE(name.ends_with("-1.json")) << name;
    const std::string id = name.substr(5, name.find('-', 5) - 5);
    EXPECT_EQ(read_file(folder / ".autosave"), id);
    EXPECT_TRUE(read_file(std::filesystem::path(drawings[0]).replace_extension(".png")).starts_with("data:image/png;base64,"));

    program.expect_orderly_quit(20s);
  }

  // Restarted: the snapshot is listed, read and restored while the overlay is hidden, and the
  // next toggle shows it.
  std::filesystem::create_directories(home_ / "channel");
  Program program = start_idle("restore", {"SCORVEL_TEST_CHANNEL=" + (home_ / "channel").string()}, SCORVEL_TEST_PROGRAM);
  ASSERT_TRUE(eventually([&] {
    const std::string log = day_log();
    const auto registered = log.rfind("Registered toggle_drawing shortcut");
    return registered != std::string::npos && registered > log.rfind("Starting Scorvel");
  })) << day_log();
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  // The page answers the shortcut, so it listens for the settings window's restore too.
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(toggle_drawing(screen, "drawing", "hidden"));

  const nlohmann::json listed = call({{"command", "list_snapshots"}, {"window", "settings"}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["value"][0]["strokes"], 1);
  const nlohmann::json record =
      call({{"command", "read_snapshot"}, {"args", {{"id", listed["value"][0]["id"]}}}, {"window", "settings"}});
  ASSERT_EQ(record.value("ok", false), true) << record.dump();
  const std::size_t restored = journal_count("snapshot restored", nlohmann::json::object());
  call({{"emit", "scorvel:restore-snapshot"}, {"payload", {{"data", record["value"]["data"]}}}});
  ASSERT_TRUE(eventually([&] { return journal_count("snapshot restored", nlohmann::json::object()) > restored; },
                         kStepDeadline));

  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  std::vector<Point> missing;
  EXPECT_TRUE(eventually([&] { return (missing = without_ink(screen, path_points)).empty(); }, kStepDeadline))
      << "the restored stroke is missing at " << describe(missing);

  program.expect_orderly_quit(20s);
}

// A quit in order keeps the drawing on the screen as the automatic snapshot: the next start offers
// exactly that drawing and, with keep drawings on, shows it again. (The test variant gets a
// patient quit limit: on a loaded machine the save may outlast the product's 750 ms.)
TEST_F(DrawingProgram, AQuitKeepsTheDrawingAndWithKeepDrawingsOnTheNextStartShowsItAgain) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<Point> path_points = along(kPath, 25);
  const std::vector<std::string> patient = {"SCORVEL_TEST_QUIT_LIMIT_MS=60000"};
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, path_points); }, kStepDeadline)) << "the backdrop never showed";
  ::scorvel::testing::write_file(config_dir() / "config.json", R"({"general": {"preserveDrawings": true}})");
  const auto folder = config_dir() / "snapshots";

  {
    Program program = start_idle("draw", patient, SCORVEL_TEST_PROGRAM);
    ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
    screen.move_to(kPath[0].x, kPath[0].y);
    ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
    ASSERT_TRUE(hand_drag(screen, kPath)) << "the page never took the drag\n" << day_log();
    std::vector<Point> missing;
    ASSERT_TRUE(eventually([&] { return (missing = without_ink(screen, path_points)).empty(); }, kStepDeadline))
        << "no ink at " << describe(missing);
    EXPECT_TRUE(snapshot_drawings(folder).empty());
    program.expect_orderly_quit(kStepDeadline);
  }
  EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos) << day_log();
  const auto drawings = snapshot_drawings(folder);
  ASSERT_EQ(drawings.size(), 1u) << "the drawing on the screen was not kept";
  const std::string name = drawings[0].filename().string();
  EXPECT_TRUE(name.ends_with("-1.json")) << name;
  EXPECT_EQ(read_file(folder / ".autosave"), name.substr(5, name.find('-', 5) - 5));
  EXPECT_NE(read_file(drawings[0]).find("\"pen\""), std::string::npos) << read_file(drawings[0]);

  // The next start shows it again once drawing mode is entered, and quitting with it unchanged
  // keeps no second copy.
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, path_points); }, kStepDeadline)) << "the ink outlived the program";
  Program program = start_idle("again", patient, SCORVEL_TEST_PROGRAM);
  ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
  ASSERT_TRUE(eventually([&] { return journal_count("snapshot restored", nlohmann::json::object()) > 0; },
                         kStepDeadline)) << "the kept drawing was not restored\n" << day_log();
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  std::vector<Point> missing;
  EXPECT_TRUE(eventually([&] { return (missing = without_ink(screen, path_points)).empty(); }, kStepDeadline))
      << "the kept stroke is missing at " << describe(missing);
  program.expect_orderly_quit(kStepDeadline);
  EXPECT_EQ(snapshot_drawings(folder).size(), 1u);
}

// A quit keeps every page that holds ink: page 1 with a stroke, page 2 with another, Ctrl+C in the
// console; the next start lists both drawings.
TEST_F(DrawingProgram, AQuitKeepsEveryPageWithInk) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<std::string> env = quit_and_restart_env();
  ASSERT_TRUE(show_backdrop(screen));
  // The page bar's current page, the one button in the accent colour, at the bottom of the screen.
  const int width = DisplayWidth(screen.display(), DefaultScreen(screen.display()));
  const int height = DisplayHeight(screen.display(), DefaultScreen(screen.display()));
  const auto current_page_button = [&]() -> std::optional<Point> {
    const Grab grab = screen.grab(0, height - 200, width, 200);
    long sx = 0, sy = 0, n = 0;
    for (int y = height - 200; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (grab.at(x, y).near({37, 99, 235}, 30)) sx += x, sy += y, ++n;
    if (n < 100) return std::nullopt;
    return Point{static_cast<int>(sx / n), static_cast<int>(sy / n)};
  };
  const std::vector<Point> second_path = {{300, 420}, {440, 520}};

  {
    Program program = start_idle("pages", env, SCORVEL_TEST_PROGRAM);
    ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
    screen.move_to(kPath[0].x, kPath[0].y);
    ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
    ASSERT_TRUE(hand_drag(screen, kPath)) << "the page never took the drag\n" << day_log();

    // Space opens the pop-up toolbar at the pointer, away from the drawing; its pages button opens
    // the page bar, then the bar's "+", right of page 1. The toolbar's buttons: 28 px, 3 apart,
    // nine to a row, below the 10 px grip inside the 6-by-8 padding; pages is the second row's first.
    screen.move_to(1300, 400);
    screen.keys({XK_space});
    std::optional<Screen::Placed> bar;
    ASSERT_TRUE(eventually([&] {
      bar.reset();
      for (const auto& w : screen.mapped_windows_of(program.pid()))
        if (w.width == 320) bar = w;
      return bar && bar->height != 234;  // sized to the panel its page measured
    }, kStepDeadline)) << "Space opened no pop-up toolbar\n" << day_log();
    screen.move_to(bar->x + 8 + 14, bar->y + 6 + 10 + 14 + 31);
    screen.click();
    std::optional<Point> page1;
    ASSERT_TRUE(eventually([&] { return (page1 = current_page_button()).has_value(); }, kStepDeadline)) << "no page bar";
    screen.move_to(page1->x + 32, page1->y);
    screen.click();
    std::optional<Point> page2;
    ASSERT_TRUE(eventually([&] {
      page2 = current_page_button();
      return page2 && page2->x > page1->x + 8;  // page 2 lies 32 px right in a bar 32 px wider, centred
    }, kStepDeadline)) << "page 2 never came: page 1 at " << describe({*page1}) << ", now " << (page2 ? describe({*page2}) : "none")
                       << " of " << width << "x" << height;
    ASSERT_TRUE(eventually([&] { return blank_at(screen, along(kPath, 25)); }, kStepDeadline)) << "page 2 shows page 1's ink";
    ASSERT_TRUE(hand_drag(screen, second_path)) << "the page never took the second drag\n" << day_log();
    quit_from_console(program);
  }
  // Each page kept has its picture in the Snapshots tab, the page not shown too.
  for (const auto& drawing : snapshot_drawings(config_dir() / "snapshots")) {
    const std::string thumb = read_file(std::filesystem::path(drawing).replace_extension(".png"));
    EXPECT_TRUE(thumb.starts_with("data:image/png;base64,") && thumb.size() > 100)
        << drawing.filename() << ": a thumbnail of " << thumb.size() << " bytes";
  }

  // Started again: the Snapshots tab's list holds both drawings.
  EXPECT_EQ(listed_drawings(screen, env), (std::multiset<std::string>{"pen ", "pen "})) << day_log();
}

// Text typed into a text box that is still open at the quit is kept: the quit commits the box
// before it keeps the drawing.
TEST_F(DrawingProgram, AQuitKeepsTheTextOfAnOpenTextBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<std::string> env = quit_and_restart_env();
  ASSERT_TRUE(show_backdrop(screen));
  // The pen's red where the text goes: how many pixels, and how wide a span they cover. The open
  // box shows its hint ("Type here...", some 90 px wide) until a letter is typed; then the letters.
  struct Red {
    int n = 0, left = 600, right = 300;
  };
  const auto red_in_box = [&] {
    const Grab grab = screen.grab(300, 260, 300, 120);
    Red red;
    for (int y = 260; y < 380; ++y)
      for (int x = 300; x < 600; ++x)
        if (grab.at(x, y).near(kPenRed, 60)) ++red.n, red.left = std::min(red.left, x), red.right = std::max(red.right, x);
    return red;
  };
  const auto typed_shows = [](Red red) { return red.n >= 30 && red.right - red.left < 40; };

  {
    Program program = start_idle("text", env, SCORVEL_TEST_PROGRAM);
    ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
    screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
    ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
    // The text tool, a double click where the text goes, and two letters typed into the box. The
    // server stamps events in milliseconds, and the page counts a key stamped in the double
    // click's millisecond as typed after it: the click comes a hand's pace after the key.
    screen.keys({XK_t});
    std::this_thread::sleep_for(20ms);
    screen.move_to(320, 300);
    screen.click();
    screen.click();
    // Typed at once, as a user who knows the box will open types: the web view may hand the page
    // these keys before the clicks.
    screen.keys({XK_h});
    screen.keys({XK_i});
    Red red;
    ASSERT_TRUE(eventually([&] { return typed_shows(red = red_in_box()); }, kStepDeadline))
        << "the typed text never showed (" << red.n << " red pixels from x " << red.left << " to " << red.right << ")\n" << day_log();

    quit_from_console(program);
  }

  EXPECT_EQ(listed_drawings(screen, env), (std::multiset<std::string>{"text(hi) "})) << day_log();
}

// Text typed into an open box is never dropped on the way out: click-through commits it (it is
// in the drawing, and so in the snapshot the clear keeps), and the clear shortcut commits a box
// still open into its snapshot and leaves no box to take the next keys.
TEST_F(DrawingProgram, ClickThroughAndTheClearKeepTheTextOfAnOpenTextBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(show_backdrop(screen));
  const auto folder = config_dir() / "snapshots";
  // The pen's red in a box around where a text goes (clear of the stroke along kPath).
  const auto red_near = [&](Point at) {
    const Grab grab = screen.grab(at.x - 10, at.y - 20, 160, 40);
    int n = 0;
    for (int y = at.y - 20; y < at.y + 20; ++y)
      for (int x = at.x - 10; x < at.x + 150; ++x) n += grab.at(x, y).near(kPenRed, 60);
    return n;
  };
  // A double click there opens a box with the text tool; once the box shows (its hint and caret
  // in the text's red), the word is typed at once, as a user who sees the box types.
  const auto type_into_new_box = [&](Point at, std::initializer_list<KeySym> word) {
    screen.move_to(at.x, at.y);
    screen.click();
    screen.click();
    if (!eventually([&] { return red_near(at) > 0; }, kStepDeadline)) return false;
    for (KeySym letter : word) screen.keys({letter});
    return true;
  };
  // The snapshot file that holds `text`, once it is on the disk.
  const auto kept_with = [&](const std::string& text) -> std::optional<std::string> {
    std::optional<std::string> found;
    eventually([&] {
      for (const auto& drawing : snapshot_drawings(folder))
        if (const std::string data = read_file(drawing); data.find("\"text\":\"" + text + "\"") != std::string::npos) found = data;
      return found.has_value();
    }, kStepDeadline);
    return found;
  };
  const auto switch_mode = [&](const std::string& from, const std::string& to) {
    const nlohmann::json change{{"from", from}, {"to", to}};
    const std::size_t before = journal_count("overlay mode changed", change);
    screen.keys({XK_Control_L, XK_Shift_L, XK_x});
    return eventually([&] { return journal_count("overlay mode changed", change) > before; }, kStepDeadline);
  };
  // Words of letters that are no tool's keys: a letter that missed the box would not pass unseen.
  constexpr Point kGamma{470, 280}, kHula{300, 480};

  // The caret stays lit.
  std::filesystem::create_directories(home_ / ".config" / "gtk-3.0");
  ::scorvel::testing::write_file(home_ / ".config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-cursor-blink = false\n");
  Program program = start_idle("typed");
  ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(hand_drag(screen, kPath)) << "the page never took the drag\n" << day_log();
  screen.keys({XK_t});
  ASSERT_TRUE(eventually([&] { return journal_has("tool selected", {{"tool", "text"}, {"reason", "keyboard"}}); }, kStepDeadline));
  ASSERT_TRUE(type_into_new_box(kGamma, {XK_g, XK_a, XK_m, XK_m, XK_a})) << "the text box never showed\n" << day_log();

  // Click-through at once and back: the whole word was committed on the way, so the clear keeps it
  // with the stroke.
  ASSERT_TRUE(switch_mode("drawing", "penetration")) << day_log();
  ASSERT_TRUE(switch_mode("penetration", "drawing")) << day_log();
  screen.keys({XK_Control_L, XK_Shift_L, XK_c});
  const auto with_gamma = kept_with("gamma");
  ASSERT_TRUE(with_gamma) << "the text typed before click-through is in no snapshot\n" << day_log();
  EXPECT_NE(with_gamma->find("\"tool\":\"pen\""), std::string::npos) << *with_gamma;
  EXPECT_TRUE(eventually([&] { return red_near(kGamma) == 0; }, kStepDeadline)) << "the text stayed after the clear";

  // The clear at once with a box open: its whole text goes into the snapshot, and the box goes with
  // the drawing.
  ASSERT_TRUE(type_into_new_box(kHula, {XK_h, XK_u, XK_l, XK_a})) << "the second text box never showed\n" << day_log();
  screen.keys({XK_Control_L, XK_Shift_L, XK_c});
  EXPECT_TRUE(kept_with("hula")) << "the text of the box open at the clear is in no snapshot\n" << day_log();
  EXPECT_TRUE(eventually([&] { return red_near(kHula) == 0; }, kStepDeadline)) << "a text box stayed open after the clear";
  // The next tool key is the tool's, not typed into a box.
  screen.keys({XK_n});
  EXPECT_TRUE(eventually([&] { return journal_has("tool selected", {{"tool", "stamp"}, {"reason", "keyboard"}}); }, kStepDeadline))
      << day_log();

  program.expect_orderly_quit(20s);
}

// A word typed into an open text box right before the drawing shortcut ends in the snapshot that
// leaving drawing keeps, whole: the shortcut waits for the keys typed before it.
TEST_F(DrawingProgram, LeavingDrawingAtOnceKeepsTheWholeWordOfAnOpenTextBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(show_backdrop(screen));
  constexpr Point kAt{470, 280};
  const auto box_shows = [&] {
    const Grab grab = screen.grab(kAt.x - 10, kAt.y - 20, 160, 40);
    for (int y = kAt.y - 20; y < kAt.y + 20; ++y)
      for (int x = kAt.x - 10; x < kAt.x + 150; ++x)
        if (grab.at(x, y).near(kPenRed, 60)) return true;
    return false;
  };

  Program program = start_idle("leave");
  ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(choose_tool(screen, XK_t, {{"tool", "text"}, {"reason", "keyboard"}})) << day_log();
  screen.move_to(kAt.x, kAt.y);
  screen.click();
  screen.click();
  ASSERT_TRUE(eventually(box_shows, kStepDeadline)) << "the text box never showed\n" << day_log();
  for (KeySym letter : {XK_q, XK_u, XK_o, XK_k, XK_k, XK_a}) screen.keys({letter});
  ASSERT_TRUE(toggle_drawing(screen, "drawing", "hidden"));

  const auto folder = config_dir() / "snapshots";
  std::string texts;
  EXPECT_TRUE(eventually([&] {
    texts.clear();
    for (const auto& drawing : snapshot_drawings(folder)) texts += read_file(drawing);
    return texts.find("\"text\":\"quokka\"") != std::string::npos;
  }, kStepDeadline)) << "no snapshot holds the whole word: " << texts << "\n" << journal_lines();
  program.expect_orderly_quit(20s);
}

// A word typed into an open text box right before the screenshot shortcut is in the capture whole:
// in the frozen frame it shows, and in the drawing that stays after it.
TEST_F(DrawingProgram, ACaptureRightAfterTypingKeepsTheWholeWordOfAnOpenTextBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(show_backdrop(screen));
  constexpr Point kAt{470, 280};
  // The text's red right of where the box opened: its pixels and how wide a span they cover.
  struct Red {
    int n = 0, left = 0, right = -1;
  };
  const auto red_at_box = [&] {
    const Grab grab = screen.grab(kAt.x - 10, kAt.y - 20, 160, 40);
    Red red{0, kAt.x + 150, kAt.x - 10};
    for (int y = kAt.y - 20; y < kAt.y + 20; ++y)
      for (int x = kAt.x - 10; x < kAt.x + 150; ++x)
        if (grab.at(x, y).near(kPenRed, 60)) ++red.n, red.left = std::min(red.left, x), red.right = std::max(red.right, x);
    return red;
  };
  const auto frames_painted = [&] { return journal_count("capture frame painted"); };
  // A grey window beside the backdrop: the capture shades it, and its grey comes back as it ends.
  constexpr Point kGrey{800, 300};
  constexpr Rgb kGreyRgb{128, 128, 128};
  screen.open_window(760, 200, 120, 200, 0x808080);
  ASSERT_TRUE(eventually([&] { return screen.grab(kGrey.x, kGrey.y, 1, 1).at(kGrey.x, kGrey.y).near(kGreyRgb, 12); },
                         kStepDeadline)) << "the grey window never showed";

  Program program = start_idle("capture-text");
  ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(choose_tool(screen, XK_t, {{"tool", "text"}, {"reason", "keyboard"}})) << day_log();
  screen.move_to(kAt.x, kAt.y);
  screen.click();
  screen.click();
  ASSERT_TRUE(eventually([&] { return red_at_box().n > 0; }, kStepDeadline)) << "the text box never showed\n" << day_log();
  const std::size_t painted = frames_painted();
  for (KeySym letter : {XK_q, XK_u, XK_o, XK_k, XK_k, XK_a}) screen.keys({letter});
  screen.keys({XK_Alt_L, XK_s});
  ASSERT_TRUE(eventually([&] { return frames_painted() > painted; }, kStepDeadline)) << "no capture showed\n" << day_log();
  // "quokka" spans some 50 px at the text's size, its first letter alone under 10.
  Red red;
  EXPECT_TRUE(eventually([&] {
    red = red_at_box();
    return red.right - red.left >= 40;
  }, kStepDeadline))
      << "the frozen frame shows the text from x " << red.left << " to " << red.right << " (" << red.n << " red pixels)\n"
      << journal_lines();

  // Esc ends the capture (the shade around the window under the pointer goes) back in drawing, the
  // whole word on the screen; leaving drawing then keeps it in the snapshot.
  ASSERT_TRUE(eventually([&] { return !screen.grab(kGrey.x, kGrey.y, 1, 1).at(kGrey.x, kGrey.y).near(kGreyRgb, 12); },
                         kStepDeadline)) << "the capture never shaded the screen around the window under the pointer";
  screen.keys({XK_Escape});
  ASSERT_TRUE(eventually([&] { return screen.grab(kGrey.x, kGrey.y, 1, 1).at(kGrey.x, kGrey.y).near(kGreyRgb, 12); },
                         kStepDeadline)) << "the capture never ended\n" << day_log();
  red = red_at_box();
  EXPECT_GE(red.right - red.left, 40) << "after the capture the text spans x " << red.left << " to " << red.right;
  ASSERT_TRUE(toggle_drawing(screen, "drawing", "hidden"));
  const auto folder = config_dir() / "snapshots";
  std::string texts;
  EXPECT_TRUE(eventually([&] {
    texts.clear();
    for (const auto& drawing : snapshot_drawings(folder)) texts += read_file(drawing);
    return texts.find("\"text\":\"quokka\"") != std::string::npos;
  }, kStepDeadline)) << "no snapshot holds the whole word: " << texts << "\n" << journal_lines();
  program.expect_orderly_quit(20s);
}

// Ink taken away must leave the screen, without compositing (the page asks for a fresh view) and
// with it; the ink that stays is never missing meanwhile, not even for one grab.
class DrawingRemoval : public DrawingProgram, public ::testing::WithParamInterface<const char*> {};

struct Removal {
  const char* name;
  bool keeps_other_ink;
  std::function<void(Screen&)> remove;  // takes stroke B (kB) away
};

const std::vector<Point> kA = {{260, 300}, {660, 300}};
const std::vector<Point> kB = {{260, 420}, {660, 420}};
constexpr int kMovedDown = 140;
constexpr Point kRest{700, 240};  // the pointer rests here between steps (its cursor image too)

TEST_P(DrawingRemoval, ClearedErasedUndoneAndMovedInkLeavesNoPixelBehind) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<Point> b_points = along(kB, 25);
  // Where B shows ink: the pen tapers a stroke's two ends, so their very points may stay bare.
  const std::vector<Point> b_body(b_points.begin() + 1, b_points.end() - 1);
  // The body of the stroke that stays: its very first dot, drawn right after the toggle, is a
  // matter of the first press (checked apart), not of the resets checked here.
  std::vector<Point> a_points = along(kA, 25);
  a_points.erase(a_points.begin());
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, b_points); }, kStepDeadline)) << "the backdrop never showed";

  std::vector<std::string> env;
  if (*GetParam()) env.emplace_back(GetParam());
  Program program = start_idle("removal", env);
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(kRest.x, kRest.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(hand_drag(screen, kA)) << day_log();

  const std::vector<Removal> removals = {
      {"undone", true, [](Screen& desk) { desk.keys({XK_Control_L, XK_z}); }},
      {"erased", true,
       [this](Screen& desk) {
         ASSERT_TRUE(choose_tool(desk, XK_7, {{"tool", "eraser"}, {"key", "7"}, {"reason", "keyboard"}}));
         ASSERT_TRUE(hand_drag(desk, {{kB[0].x - 15, kB[0].y}, {kB[1].x + 15, kB[1].y}}));
         ASSERT_TRUE(choose_tool(desk, XK_1, {{"tool", "pen"}, {"key", "1"}, {"reason", "keyboard"}}));
       }},
      {"moved", true,
       [this, &b_body](Screen& desk) {
         ASSERT_TRUE(choose_tool(desk, XK_v, {{"tool", "select"}, {"reason", "keyboard"}}));
         const Point on_b{(kB[0].x + kB[1].x) / 2, kB[0].y};
         const std::size_t moves = journal_count("selection moved", {{"records", 1}, {"dx", 0}, {"dy", kMovedDown}});
         desk.drag(on_b.x, on_b.y, on_b.x, on_b.y + kMovedDown);
         // Esc once the page has taken the release: the web view hands keys on apart from the
         // pointer, and an Esc that reached the page while the move still ran would cancel it.
         ASSERT_TRUE(eventually([&] {
           return journal_count("selection moved", {{"records", 1}, {"dx", 0}, {"dy", kMovedDown}}) > moves;
         }, kStepDeadline)) << "the selection was not moved by " << kMovedDown << " px";
         // The stroke shows where it was moved to, once its selection is let go.
         desk.keys({XK_Escape});
         std::vector<Point> moved_b;
         for (Point p : b_body) moved_b.push_back({p.x, p.y + kMovedDown});
         std::vector<Point> moved_missing;
         EXPECT_TRUE(eventually([&] { return (moved_missing = without_ink(desk, moved_b)).empty(); }, kStepDeadline))
             << "the moved stroke is missing at " << describe(moved_missing);
         ASSERT_TRUE(choose_tool(desk, XK_1, {{"tool", "pen"}, {"key", "1"}, {"reason", "keyboard"}}));
       }},
      {"cleared", false,
       [this, &b_points](Screen& desk) {
         const std::size_t before = journal_count("canvas cleared");
         desk.keys({XK_Control_L, XK_Shift_L, XK_c});
         ASSERT_TRUE(eventually([&] { return blank_at(desk, b_points); }, kStepDeadline)) << "the clear never showed";
         // The page journals in the order it acts: once it has a tool chosen after the clear, any
         // line of its own about the clear is in the journal too.
         ASSERT_TRUE(choose_tool(desk, XK_v, {{"tool", "select"}, {"reason", "keyboard"}}));
         ASSERT_TRUE(choose_tool(desk, XK_1, {{"tool", "pen"}, {"key", "1"}, {"reason", "keyboard"}}));
         EXPECT_EQ(journal_count("canvas cleared") - before, 1u) << "one clear key, one line\n" << journal_lines();
         EXPECT_EQ(journal_count("canvas cleared", {{"reason", "global-shortcut"}}), 1u) << journal_lines();
       }},
  };
  for (const Removal& removal : removals) {
    SCOPED_TRACE(removal.name);
    ASSERT_TRUE(hand_drag(screen, kB)) << day_log();
    screen.move_to(kRest.x, kRest.y);
    std::vector<Point> missing;
    ASSERT_TRUE(eventually([&] { return (missing = without_ink(screen, b_body)).empty(); }, kStepDeadline))
        << "stroke B never showed at " << describe(missing);

    removal.remove(screen);
    screen.move_to(kRest.x, kRest.y);
    // Until B has left and for half a second after, every grab shows A whole.
    std::vector<Point> a_missing;
    const auto a_whole = [&] { return !removal.keeps_other_ink || (a_missing = without_ink(screen, a_points)).empty(); };
    bool a_always = true;
    const bool b_gone = eventually([&] {
      a_always = a_always && a_whole();
      return blank_at(screen, b_points);
    }, kStepDeadline);
    EXPECT_TRUE(b_gone) << "the " << removal.name << " stroke stayed on the screen";
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
      a_always = a_always && a_whole();
      EXPECT_TRUE(blank_at(screen, b_points)) << "the " << removal.name << " stroke came back";
    }
    EXPECT_TRUE(a_always) << "the stroke that stays was missing at " << describe(a_missing);
  }
  // The clear came last: its undo brings both strokes back whole.
  screen.keys({XK_Control_L, XK_z});
  std::vector<Point> not_back;
  EXPECT_TRUE(eventually([&] {
    not_back = without_ink(screen, a_points);
    for (Point p : without_ink(screen, b_body)) not_back.push_back(p);
    return not_back.empty();
  }, kStepDeadline)) << "the clear's undo left no ink at " << describe(not_back);

  program.expect_orderly_quit(20s);
}

INSTANTIATE_TEST_SUITE_P(Views, DrawingRemoval, ::testing::Values("", "SCORVEL_WEBVIEW_GPU=1"),
                         [](const auto& test) { return *test.param ? std::string("Composited") : std::string("Plain"); });

// Right after the toggle the page still settles its layout: a press then is acted on, the first
// time, and the whole stroke reaches the screen (a frame that repaints only what it changed must
// not leave out what a new canvas size wiped).
TEST_F(DrawingProgram, APressRightAfterTheToggleIsDrawnWhole) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  // Every 4 px but the last 12, where the smoothed stroke may end short.
  std::vector<Point> a_points = along(kA, 4);
  std::erase_if(a_points, [](Point p) { return std::abs(p.x - kA.back().x) + std::abs(p.y - kA.back().y) < 12; });
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, a_points); }, kStepDeadline)) << "the backdrop never showed";

  Program program = start_idle("first-input");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(kA[0].x, kA[0].y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(hand_drag(screen, kA, 40)) << "the first drag was lost\n" << day_log();
  std::vector<Point> missing;
  EXPECT_TRUE(eventually([&] { return (missing = without_ink(screen, a_points)).empty(); }, kStepDeadline))
      << "no ink at " << describe(missing);

  program.expect_orderly_quit(20s);
}

// Grabs the backdrop's window once the screen there has held still (five grabs 250 ms apart
// alike): the picture the page's last frames and the view's resets leave.
std::vector<Rgb> settled_picture(Screen& screen) {
  const auto picture = [&] {
    const Grab grab = screen.grab(200, 200, 520, 420);
    std::vector<Rgb> pixels;
    pixels.reserve(520 * 420);
    for (int y = 200; y < 620; ++y)
      for (int x = 200; x < 720; ++x) pixels.push_back(grab.at(x, y));
    return pixels;
  };
  const auto same = [](const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](Rgb p, Rgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
  };
  std::vector<Rgb> last = picture();
  int alike = 0;
  eventually([&] {
    std::this_thread::sleep_for(250ms);
    std::vector<Rgb> now = picture();
    alike = same(now, last) ? alike + 1 : 0;
    last = std::move(now);
    return alike >= 4;
  }, kStepDeadline);
  return last;
}

// An M and a tick written with the pen at a hand's pace (16 px every 16 ms) show on the screen
// exactly as a full repaint of the drawing shows them: the live ink's tails to the pointer and
// its chunks leave nothing at the sharp turns.
TEST_F(DrawingProgram, AnMAndATickAtAHandsPaceShowAsTheirFullRepaint) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<Point> m = {{240, 560}, {300, 300}, {360, 480}, {420, 300}, {480, 560}};
  const std::vector<Point> tick = {{520, 440}, {560, 520}, {680, 300}};
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, along(m, 20)); }, kStepDeadline)) << "the backdrop never showed";

  Program program = start_idle("turns");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(kRest.x, kRest.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  for (const auto* path : {&m, &tick}) {
    const std::size_t before = strokes();
    screen.move_to((*path)[0].x, (*path)[0].y);
    screen.button(1, true);
    for (std::size_t leg = 1; leg < path->size(); ++leg) {
      const Point a = (*path)[leg - 1], b = (*path)[leg];
      const int steps = std::max(1, int(std::lround(std::hypot(b.x - a.x, b.y - a.y) / 16)));
      for (int i = 1; i <= steps; ++i) {
        screen.move_to(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
        std::this_thread::sleep_for(16ms);
      }
    }
    screen.button(1, false);
    ASSERT_TRUE(eventually([&] { return strokes() > before; }, kStepDeadline)) << day_log();
  }
  screen.move_to(kRest.x, kRest.y);
  // Each stroke's ink has reached the screen up to near its end (the pointer's last spot, where
  // the ink ends whatever the page made of the stroke), before the screen is read.
  const auto near_end = [](const std::vector<Point>& path) {
    const Point a = path[path.size() - 2], b = path.back();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    return Point{b.x - int((b.x - a.x) * 14 / length), b.y - int((b.y - a.y) * 14 / length)};
  };
  std::vector<Point> missing;
  ASSERT_TRUE(eventually([&] { return (missing = without_ink(screen, {near_end(m), near_end(tick)}, 4)).empty(); },
                         kStepDeadline))
      << "the strokes' ends never showed at " << describe(missing);
  const std::vector<Rgb> written = settled_picture(screen);
  // (A page stalled half a second by a loaded machine may have straightened a stroke: the check
  // holds for whatever the drawing became.)
  const auto inked = std::count_if(written.begin(), written.end(), [](Rgb c) { return c.near(kPenRed, 60); });
  ASSERT_GT(inked, 500) << "the M and the tick never showed";

  // Undo and redo the tick: the page repaints and the view gets a fresh store, which shows the
  // canvases whole.
  for (const auto& [key, message, shortcut] : {std::tuple{XK_z, "undo", "mod+z"}, std::tuple{XK_y, "redo", "mod+y"}}) {
    const nlohmann::json detail{{"shortcut", shortcut}, {"reason", "keyboard"}};
    const std::size_t before = journal_count(message, detail);
    screen.keys({XK_Control_L, static_cast<KeySym>(key)});
    ASSERT_TRUE(eventually([&] { return journal_count(message, detail) > before; }, kStepDeadline))
        << message << " was not taken\n" << day_log();
  }
  ASSERT_TRUE(eventually([&] { return without_ink(screen, {near_end(tick)}, 4).empty(); }, kStepDeadline))
      << "the redone tick never showed";
  const std::vector<Rgb> repainted = settled_picture(screen);
  std::vector<Point> differ;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const Rgb a = written[i], b = repainted[i];
    if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24) differ.push_back({int(i % 520) + 200, int(i / 520) + 200});
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " of " << inked << " inked pixels differ from the full repaint, at "
                              << describe(std::vector<Point>(differ.begin(), differ.begin() + std::min<std::size_t>(differ.size(), 12)));

  program.expect_orderly_quit(20s);
}

// A key right after the toggle acts the first time, whenever it comes while the overlay is being
// shown: as soon as the program has shown it (before the window manager has put it on the screen,
// or handed it the keyboard), at the first show as at a later one, and as soon as the server shows
// it. None waits for the keyboard.
TEST_F(DrawingProgram, AKeyRightAfterTheToggleActs) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  Program program = start_idle("first-key");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(kA[0].x, kA[0].y);
  const auto activations = [&] {
    const std::string log = day_log();
    std::size_t n = 0;
    for (auto at = log.find("Drawing mode activated"); at != std::string::npos; at = log.find("Drawing mode activated", at + 1)) ++n;
    return n;
  };
  const auto overlay_on_screen = [&] {
    for (const auto& window : screen.mapped_windows_of(program.pid()))
      if (window.x <= kA[0].x && kA[0].x < window.x + window.width && window.y <= kA[0].y && kA[0].y < window.y + window.height)
        return true;
    return false;
  };
  struct Moment {
    const char* name;
    bool shown_before;  // the overlay was shown and hidden again before
    bool on_screen;  // else as soon as the program has shown it
    KeySym key;
    const char* tool;
    const char* label;
  };
  for (const Moment& moment : {Moment{"the first show, shown by the program", false, false, XK_7, "eraser", "7"},
                               Moment{"a later show, shown by the program", true, false, XK_3, "arrow", "3"},
                               Moment{"a later show, on the screen", true, true, XK_8, "laser", "8"}}) {
    SCOPED_TRACE(moment.name);
    if (moment.shown_before) {
      ASSERT_TRUE(toggle_drawing(screen, "drawing", "hidden"));
    }
    const std::size_t activated_before = activations();
    ASSERT_TRUE(press_toggle(screen));
    if (moment.on_screen) {
      ASSERT_TRUE(eventually(overlay_on_screen, kStepDeadline)) << "the overlay never showed under the pointer";
    } else {
      ASSERT_TRUE(eventually([&] { return activations() > activated_before; }, kStepDeadline)) << day_log();
    }
    const nlohmann::json selected{{"tool", moment.tool}, {"key", moment.label}, {"reason", "keyboard"}};
    const std::size_t before = journal_count("tool selected", selected);
    screen.keys({moment.key});
    EXPECT_TRUE(eventually([&] { return journal_count("tool selected", selected) > before; }, kStepDeadline))
        << "the first key was lost\n" << day_log();
  }

  program.expect_orderly_quit(20s);
}

// A stroke drawn right after the clear shortcut, itself right after keys typed, stays: the clear
// waits in the page for the keys before it, and the press after it must not overtake it (the clear
// then wiped the new stroke).
TEST_F(DrawingProgram, AStrokeRightAfterTheClearThatFollowsTypedKeysStays) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(show_backdrop(screen));
  const std::vector<Point> kAfter = {{280, 230}, {680, 230}};
  const std::vector<Point> before_points = along(kPath, 25);
  std::vector<Point> after_points = along(kAfter, 25);
  std::erase_if(after_points, [&](Point p) { return kAfter.back().x - p.x < 12; });

  Program program = start_idle("clear-then-draw");
  ASSERT_TRUE(eventually([&] { return registered_since_start(); })) << day_log();
  screen.move_to(kAwayFromPath.x, kAwayFromPath.y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(hand_drag(screen, kPath)) << "the page never took the first drag\n" << day_log();
  ASSERT_TRUE(eventually([&] { return without_ink(screen, before_points).empty(); }, kStepDeadline)) << "the first stroke never showed";

  // Another tool and the pen again, the clear, and the next stroke at once.
  screen.keys({XK_2});
  screen.keys({XK_1});
  screen.keys({XK_Control_L, XK_Shift_L, XK_c});
  ASSERT_TRUE(hand_drag(screen, kAfter)) << "the page never took the drag after the clear\n" << day_log();
  std::vector<Point> missing;
  EXPECT_TRUE(eventually([&] {
    missing = without_ink(screen, after_points);
    return blank_at(screen, before_points) && missing.empty();
  }, kStepDeadline)) << "the stroke after the clear lacks ink at " << describe(missing) << "\n" << journal_lines();
  program.expect_orderly_quit(20s);
}

// The overlay of a running program once the window manager has given it the keyboard (it asks for
// it, and the manager answers in its own time); none when that never happens.
std::optional<Screen::Placed> overlay_with_keyboard(Screen& screen, pid_t pid) {
  std::optional<Screen::Placed> found;
  eventually([&] {
    for (const auto& window : screen.mapped_windows_of(pid))
      if (screen.has_keyboard_focus(window.window)) found = window;
    return found.has_value();
  }, kStepDeadline);
  return found;
}

// Alt+drag is the straight line, also under a window manager that binds Alt+drag to its move
// (openbox): the overlay stays over its whole monitor, in drawing mode, and the page draws a
// line from the press to the release whatever way the pointer went.
TEST_F(DrawingProgram, AltDragDrawsAStraightLineAndTheWindowManagerLeavesTheOverlayAlone) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const std::vector<Point> chord = along(kA, 25);
  constexpr Point kBend{460, 230};  // the pointer's way goes up here; the line does not
  screen.open_window(200, 200, 520, 420, 0xffffff);
  ASSERT_TRUE(eventually([&] { return blank_at(screen, chord); }, kStepDeadline)) << "the backdrop never showed";

  Program program = start_idle("alt-drag");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(kA[0].x, kA[0].y);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  const auto overlay = overlay_with_keyboard(screen, program.pid());
  ASSERT_TRUE(overlay) << "the overlay never took the keyboard";
  EXPECT_EQ(std::tie(overlay->x, overlay->y, overlay->width, overlay->height), std::tuple(0, 0, 1920, 1081));

  // Nor its keys or its window menu: the manager allows no move or resize of the overlay.
  const auto allowed = screen.property(overlay->window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 64);
  for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE"})
    EXPECT_EQ(std::ranges::count(allowed, static_cast<long>(XInternAtom(screen.display(), action, False))), 0)
        << action;

  // Alt held as a hand holds it, the pointer trembling a pixel, then the drag: the program holds
  // the pointer before the press comes (a grab of the test's own is refused then).
  const KeyCode alt = XKeysymToKeycode(screen.display(), XK_Alt_L);
  XTestFakeKeyEvent(screen.display(), alt, True, CurrentTime);
  XSync(screen.display(), False);
  // Whether the test's own grab of the pointer would be taken.
  const auto probe_grab = [&] {
    const int grabbed = XGrabPointer(screen.display(), screen.root(), False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabPointer(screen.display(), CurrentTime);
    XSync(screen.display(), False);
    return grabbed;
  };
  int tremble = 1;
  EXPECT_TRUE(eventually([&] {
    const int grabbed = probe_grab();
    screen.move_by(tremble, 0);
    tremble = -tremble;
    return grabbed == AlreadyGrabbed;
  }, kStepDeadline)) << "Alt held over the overlay leaves the pointer to the window manager's bindings";
  const bool drawn = hand_drag(screen, {kA[0], kBend, kA[1]}, 40);
  XTestFakeKeyEvent(screen.display(), alt, False, CurrentTime);
  XSync(screen.display(), False);
  ASSERT_TRUE(drawn) << "the page never took the Alt+drag\n" << day_log();
  // Alt let go, the pointer is free again: other programs can hold it.
  EXPECT_TRUE(eventually([&] { return probe_grab() == GrabSuccess; }, kStepDeadline))
      << "the overlay still holds the pointer after Alt was let go";

  std::vector<Point> missing;
  EXPECT_TRUE(eventually([&] { return (missing = without_ink(screen, chord)).empty(); }, kStepDeadline))
      << "no line at " << describe(missing);
  EXPECT_TRUE(blank_at(screen, {kBend})) << "the pointer's way was drawn, not the straight line";
  const auto after = screen.mapped_windows_of(program.pid());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::tie(after[0].x, after[0].y, after[0].width, after[0].height), std::tuple(0, 0, 1920, 1081))
      << "the window manager moved or resized the overlay";
  EXPECT_EQ(journal_count("overlay mode changed", {{"from", "drawing"}, {"to", "penetration"}}), 0u);

  program.expect_orderly_quit(20s);
}

// The overlay covers the whole monitor: with the whiteboard up, no row of the desktop shows at
// the bottom edge.
TEST_F(DrawingProgram, TheWhiteboardCoversTheScreenDownToItsLastRow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  constexpr Rgb kBlack{0, 0, 0};
  const int xs[] = {10, 1910};
  const auto bottom_row_is = [&](Rgb colour) {
    const Grab row = screen.grab(0, 1079, 1920, 1);
    return std::ranges::all_of(xs, [&](int x) { return row.at(x, 1079).near(colour, 12); });
  };
  screen.open_window(0, 900, 1920, 180, 0x000000);
  ASSERT_TRUE(eventually([&] { return bottom_row_is(kBlack); }, kStepDeadline)) << "the dark desktop never showed";

  Program program = start_idle("whole-monitor");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();
  screen.move_to(960, 500);
  ASSERT_TRUE(toggle_drawing(screen, "hidden", "drawing"));
  ASSERT_TRUE(overlay_with_keyboard(screen, program.pid())) << "the overlay never took the keyboard";
  screen.keys({XK_w});
  EXPECT_TRUE(eventually([&] { return bottom_row_is(kWhite); }, kStepDeadline))
      << "the screen's last row still shows the desktop";

  program.expect_orderly_quit(20s);
}

}  // namespace
}  // namespace scorvel::drawing::live
