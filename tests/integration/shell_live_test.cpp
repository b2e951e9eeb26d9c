// The shell and its Linux host under a private X server with a window manager and a compositor.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "shell_harness.h"
#include "x_desk.h"

#include <X11/keysym.h>

namespace scorvel::shell::live {
namespace {

using ::testing::HasSubstr;

const std::vector<std::uint8_t> kGreenPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0, 0x3a, 0x21, 0xf7, 0x1f, 0x84, 0x19, 0x60, 0x0c, 0x00, 0x41, 0x44, 0x07,
    0xbd, 0x70, 0x79, 0x10, 0xb6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Web processes whose parent is this test.
int web_processes() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    auto open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && name.starts_with("WebKitWebProces")) ++count;
  }
  return count;
}

// The anonymous memory (KiB) of the web process this test started, or -1.
long long web_process_anonymous_kib() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid() || !line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) continue;
    std::ifstream rollup(entry.path() / "smaps_rollup");
    while (std::getline(rollup, line))
      if (line.starts_with("Anonymous:")) return std::stoll(line.substr(10));
  }
  return -1;
}

// The window manager of this desktop held still (SIGSTOP) for as long as this stands: it answers
// no request meanwhile, as a busy machine's may not for a while.
class StoppedWindowManager {
 public:
  StoppedWindowManager() {
    const char* display = std::getenv("DISPLAY");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      if (!comm || !std::getline(comm, name) || name != "openbox") continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::string variables{std::istreambuf_iterator<char>(environ), std::istreambuf_iterator<char>()};
      if (!display || variables.find(std::string("DISPLAY=") + display + '\0') == std::string::npos) continue;
      pid_ = std::stoi(entry.path().filename().string());
      break;
    }
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~StoppedWindowManager() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  StoppedWindowManager(const StoppedWindowManager&) = delete;
  StoppedWindowManager& operator=(const StoppedWindowManager&) = delete;
  bool stopped() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The anonymous memory (KiB) of this process, the program's side of the web views.
long long own_anonymous_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Anonymous:")) return std::stoll(line.substr(10));
  return -1;
}

class ShellUnderX : public ::testing::Test {
 protected:
  // Opens a 200x120 undecorated window `label` at (300,600) showing `url` and presses the button
  // at (350,650) over it, held: the start of a drag the page hears.
  ::testing::AssertionResult press_on_new_window(App& app, const std::string& label, const std::string& url) {
    if (!app.create_window(
                {.label = label, .url = url, .width = 200, .height = 120, .x = 300, .y = 600, .decorations = false})
             .has_value())
      return ::testing::AssertionFailure() << label << " was not created";
    if (!shell.wait_for("ready", label).has_value()) return ::testing::AssertionFailure() << label << " never loaded";
    auto window = app.get_window(label);
    if (!eventually([&] { return window->outer_position() == platform::PhysicalPoint{300, 600}; }))
      return ::testing::AssertionFailure() << label << " never stood at 300,600";
    run_tool("xdotool mousemove 350 650 mousedown 1");
    if (!shell.wait_for("clicked", label).has_value()) return ::testing::AssertionFailure() << "the press never reached " << label;
    return ::testing::AssertionSuccess();
  }

  LiveShell shell;
};

TEST_F(ShellUnderX, APageRoundTripsCommandsReceivesEventsAndLoadsImagesThroughTheImageScheme) {
  std::mutex mutex;
  std::vector<std::string> image_requests;
  shell.builder().register_blocking_uri_scheme("tindrelo", [&](const UriSchemeRequest& request) {
    std::lock_guard lock(mutex);
    image_requests.push_back(request.window_label + " " + request.path);
    return platform::SchemeResponse{
        .content_type = "image/png", .body = std::string(kGreenPng.begin(), kGreenPng.end())};
  });
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "pin-1", .url = "bridge.html", .width = 320, .height = 200, .x = 40, .y = 40})
                    .has_value());
    // Hidden from the start, like the overlay: its page must run all the same.
    ASSERT_TRUE(app.create_window({.label = "overlay", .url = "bridge.html", .visible = false}).has_value());

    for (std::string label : {"pin-1", "overlay"}) {
      auto report = shell.wait_for("ready", label);
      ASSERT_TRUE(report.has_value()) << "no report from " << label << ": " << ::testing::PrintToString(shell.calls().size());
      EXPECT_EQ((*report)["label"], label);
      EXPECT_EQ((*report)["secure"], true);
      EXPECT_EQ((*report)["coalesced"], true);
      EXPECT_EQ((*report)["echo"], (Json{{"text", "hi"}}));
      EXPECT_EQ((*report)["missing"], "Command missing_command not found");
      EXPECT_EQ((*report)["version"], "1.2.11");
      EXPECT_EQ((*report)["image"], (Json{{"width", 2}, {"pixel", {10, 200, 30, 255}}})) << report->dump();
    }

    app.emit("ping", {{"n", 1}});
    auto pong = shell.wait_for("pong", "overlay");
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ((*pong)["payload"], (Json{{"n", 1}}));
    EXPECT_TRUE(shell.wait_for("pong", "pin-1").has_value());

    // A DOM event's detail arrives as the value it was, whatever its text holds.
    const Json detail{{"text", "it's \"quoted\" </script> '); alert(1); ('"}, {"n", 2}, {"list", {true, nullptr}}};
    ASSERT_TRUE(app.get_window("overlay")->dispatch_dom_event("probe-dom-event", detail).has_value());
    auto heard = shell.wait_for("dom-event", "overlay");
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ((*heard)["detail"], detail);

    auto stayed = shell.wait_for("still-here", "pin-1");
    ASSERT_TRUE(stayed.has_value());
    EXPECT_EQ((*stayed)["after"], (*stayed)["before"]);
    {
      std::lock_guard lock(mutex);
      EXPECT_THAT(image_requests, ::testing::Not(::testing::Contains(::testing::HasSubstr("/navigated"))));
    }

    // Two windows, one web process.
    EXPECT_EQ(web_processes(), 1);
  });
  EXPECT_THAT(image_requests, ::testing::Contains("pin-1 /%2Ftmp%2FTindrelo%2Fpin-1.png"));
}

TEST_F(ShellUnderX, ALongPageMessageArrivesWholeAndInItsOrder) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "overlay", .url = "bridge.html", .visible = false}).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "overlay").has_value());
    constexpr int kPairs = 150'000;  // 300,000 UTF-16 units: the page sends it in pieces
    app.emit("send-long", {{"pairs", kPairs}});
    ASSERT_TRUE(shell.wait_for("after-long", "overlay").has_value());
    std::string pairs;
    for (int i = 0; i < kPairs; ++i) pairs += "\U0001F600";
    std::vector<std::string> order;
    for (const auto& call : shell.calls())
      if (call.name == "long" || call.name == "after-long") order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"long", "long", "after-long"}));
    std::vector<std::string> texts;
    for (const auto& call : shell.calls())
      if (call.name == "long") texts.push_back(call.args.value("text", std::string()));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0] == "é漢" + pairs + "end") << texts[0].size() << " bytes";
    EXPECT_TRUE(texts[1] == "aé漢" + pairs + "end") << texts[1].size() << " bytes";
  });
}

TEST_F(ShellUnderX, AskedToReleaseThePagesMemoryTheEngineCollectsWhatAPageLetGo) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "garbage", .url = "garbage.html", .visible = false}).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "garbage").has_value());
    app.emit_to("garbage", "make-garbage", nullptr);
    ASSERT_TRUE(shell.wait_for("made", "garbage").has_value());
    app.emit_to("garbage", "count", nullptr);
    auto before = shell.wait_for("alive", "garbage");
    ASSERT_TRUE(before.has_value());
    shell.forget_calls();

    std::promise<bool> collected;
    app.release_page_memory([&collected](bool whole) { collected.set_value(whole); });
    auto answer = collected.get_future();
    ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(answer.get()) << "no whole collection: the web process extension did not answer";

    app.emit_to("garbage", "count", nullptr);
    auto after = shell.wait_for("alive", "garbage");
    ASSERT_TRUE(after.has_value());
    // A few may stay, still named by the engine's own stack.
    EXPECT_LE((*after)["alive"].get<int>(), 10) << "alive before the request: " << (*before)["alive"];
  });
}

// What the collection frees goes back to the system with it, not only when the engine's allocator
// gets round to it: a capture's pages would otherwise leave the web process megabytes larger.
TEST_F(ShellUnderX, ReleasedPageMemoryGoesBackToTheSystem) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "garbage", .url = "garbage.html", .visible = false}).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "garbage").has_value());
    const long long before = web_process_anonymous_kib();
    ASSERT_GT(before, 0) << "no web process of this test";
    app.emit_to("garbage", "make-garbage", Json{{"mib", 64}});
    ASSERT_TRUE(shell.wait_for("made", "garbage").has_value());
    const long long made = web_process_anonymous_kib();
    ASSERT_GE(made - before, 48 * 1024) << "the page's 64 MiB did not show in the web process";

    std::promise<bool> collected;
    app.release_page_memory([&collected](bool whole) { collected.set_value(whole); });
    auto answer = collected.get_future();
    ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
    ASSERT_TRUE(answer.get());
    const long long after = web_process_anonymous_kib();
    EXPECT_LE(after - before, 16 * 1024) << "KiB before " << before << ", with the garbage " << made << ", after " << after;
  });
}

// The program's own side of the views allocates through WebKit's allocator too (their pictures,
// screen-sized for the overlay, come and go with a capture's repaints), which keeps what was freed
// for later. Asked to release the pages' memory, the program gives that back as well.
TEST_F(ShellUnderX, ReleasedPageMemoryAlsoLeavesTheProgramsOwnSideOfTheViews) {
  using FastMalloc = void* (*)(std::size_t);
  using FastFree = void (*)(void*);
  const auto fast_malloc = reinterpret_cast<FastMalloc>(dlsym(RTLD_DEFAULT, "_ZN3WTF10fastMallocEm"));
  const auto fast_free = reinterpret_cast<FastFree>(dlsym(RTLD_DEFAULT, "_ZN3WTF8fastFreeEPv"));
  ASSERT_NE(fast_malloc, nullptr) << "WebKit's allocator is not in the process";
  ASSERT_NE(fast_free, nullptr);
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "garbage", .url = "garbage.html", .visible = false}).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "garbage").has_value());
    const long long before = own_anonymous_kib();
    ASSERT_GT(before, 0);
    // As the views' pictures are: screen-sized blocks, written, then let go.
    constexpr std::size_t kPicture = std::size_t{1920} * 1080 * 4;
    std::vector<void*> pictures;
    for (int i = 0; i < 8; ++i) {
      pictures.push_back(fast_malloc(kPicture));
      std::memset(pictures.back(), 0x5a, kPicture);
    }
    for (void* picture : pictures) fast_free(picture);
    const long long freed = own_anonymous_kib();

    std::promise<bool> collected;
    app.release_page_memory([&collected](bool whole) { collected.set_value(whole); });
    auto answer = collected.get_future();
    ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
    const long long after = own_anonymous_kib();
    EXPECT_LE(after - before, 8 * 1024) << "KiB before " << before << ", the pictures freed " << freed << ", after " << after;
  });
}

// A page message reaches the page as a value: had each one been a script of its own, the engine
// would keep every distinct one compiled in its code cache, and a capture's dozen messages would
// leave the web process larger each time.
TEST_F(ShellUnderX, DistinctPageMessagesLeaveNothingBehindInTheWebProcess) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "garbage", .url = "garbage.html", .visible = false}).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "garbage").has_value());
    const auto released_anonymous_kib = [&app] {
      std::promise<bool> collected;
      app.release_page_memory([&collected](bool whole) { collected.set_value(whole); });
      auto answer = collected.get_future();
      return answer.wait_for(kDeadline) == std::future_status::ready && answer.get() ? web_process_anonymous_kib() : -1;
    };
    const long long before = released_anonymous_kib();
    ASSERT_GT(before, 0) << "no web process of this test, or its memory was not released";
    constexpr int kMessages = 2000;  // 4 KiB each: 8 MiB of message text
    for (int i = 0; i < kMessages; ++i)
      app.emit_to("garbage", "note",
                  {{"i", i}, {"text", std::string(4096, static_cast<char>('a' + i % 26)) + std::to_string(i)},
                   {"last", i == kMessages - 1}});
    auto noted = shell.wait_for("noted", "garbage");
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ((*noted)["noted"], kMessages);
    const long long after = released_anonymous_kib();
    ASSERT_GT(after, 0);
    // Kept compiled, the messages held four times their text (32 MiB); the engine's own warming up
    // to them takes a few MiB.
    EXPECT_LE(after - before, 8 * 1024) << "KiB before " << before << ", after " << after;
  });
}

TEST_F(ShellUnderX, ATransparentWindowShowsWhatLiesBelowIt) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "below",
                                   .url = "solid.html#ff0000",
                                   .width = 300,
                                   .height = 200,
                                   .x = 200,
                                   .y = 200,
                                   .decorations = false})
                    .has_value());
    ASSERT_TRUE(shell.wait_for("ready", "below").has_value());
    ASSERT_TRUE(app.create_window({.label = "glass",
                                   .url = "glass.html",
                                   .title = "glass",
                                   .width = 200,
                                   .height = 100,
                                   .x = 250,
                                   .y = 250,
                                   .transparent = true,
                                   .decorations = false,
                                   .always_on_top = true})
                    .has_value());
    ASSERT_TRUE(shell.wait_for("ready", "glass").has_value());

    std::optional<std::array<int, 3>> through, square;
    bool seen = eventually([&] {
      through = screen_pixel(250 + 120, 250 + 70);
      square = screen_pixel(250 + 10, 250 + 10);
      return through && square && close_to(*through, {255, 0, 0}) && close_to(*square, {0, 0, 255});
    });
    EXPECT_TRUE(seen) << "through the glass " << ::testing::PrintToString(through) << ", on the square "
                      << ::testing::PrintToString(square);
  });
}

TEST_F(ShellUnderX, AWindowIgnoringTheCursorLetsClicksReachTheWindowBelow) {
  shell.run([&](App& app) {
    WindowDefinition area{.url = "solid.html#00ff00", .width = 300, .height = 200, .x = 600, .y = 200,
                          .decorations = false};
    area.label = "target";
    ASSERT_TRUE(app.create_window(area).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "target").has_value());
    area.label = "cover";
    area.url = "solid.html#0000ff";
    area.always_on_top = true;
    ASSERT_TRUE(app.create_window(area).has_value());
    ASSERT_TRUE(shell.wait_for("ready", "cover").has_value());
    auto cover = app.get_window("cover");
    ASSERT_TRUE(cover.has_value());

    // One click once `label`'s window is under the pointer as the server sees it (an input shape
    // takes effect when the window manager has shaped its frame to match); the page reports it.
    ::scorvel::testing::program::XDesk desk;
    ASSERT_NE(desk.display(), nullptr);
    auto click_reaches = [&](const std::string& label) {
      auto window = app.get_window(label);
      if (!window) return ::testing::AssertionFailure() << "no window " << label;
      auto native = window->native_window();
      if (!native) return ::testing::AssertionFailure() << label << " has no native window";
      desk.move_to(750, 300);
      if (!eventually([&] { return desk.pointer_over(static_cast<::Window>(*native)); }))
        return ::testing::AssertionFailure() << label << " never came under the pointer";
      shell.forget_calls();
      desk.click();
      auto clicked = shell.wait_for("clicked");
      if (!clicked) return ::testing::AssertionFailure() << "no page reported the click";
      std::string reached;
      for (auto& call : shell.calls())
        if (call.name == "clicked") reached = call.label;
      if (reached != label) return ::testing::AssertionFailure() << "the click reached " << reached;
      return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(click_reaches("cover"));
    ASSERT_TRUE(cover->set_ignore_cursor_events(true).has_value());
    EXPECT_TRUE(click_reaches("target"));
    ASSERT_TRUE(cover->set_ignore_cursor_events(false).has_value());
    EXPECT_TRUE(click_reaches("cover"));
  });
}

TEST_F(ShellUnderX, APageStartsDraggingItsWindowWithThePointer) {
  shell.run([&](App& app) {
    ASSERT_TRUE(press_on_new_window(app, "pin-2", "solid.html?drag#ff00ff"));
    auto pin = app.get_window("pin-2");
    // The window manager moves the window with the pointer until the button comes up.
    std::expected<platform::PhysicalPoint, std::string> at;
    bool moved = eventually([&] {
      run_tool("xdotool mousemove_relative 5 3");
      at = pin->outer_position();
      return at && at->x > 330 && at->y > 620;
    });
    run_tool("xdotool mouseup 1");
    EXPECT_TRUE(moved) << "at " << at->x << "," << at->y;
  });
}

// A busy UI thread hears the page ask for the drag only after the button went up at the display,
// its moves and release still queued: the window still ends where the pointer let go.
TEST_F(ShellUnderX, ADragAskedForWhileTheReleaseIsStillQueuedEndsWhereThePointerLetGo) {
  shell.run([&](App& app) {
    ASSERT_TRUE(press_on_new_window(app, "pin-3", "solid.html#00ffff"));
    auto pin = app.get_window("pin-3");
    // The UI thread hears nothing from the display while this task runs.
    std::promise<Window::Result<void>> asked;
    app.post_to_ui([&] {
      run_tool("xdotool mousemove 420 690 mouseup 1");
      asked.set_value(pin->start_dragging());
    });
    const auto started = asked.get_future().get();
    ASSERT_TRUE(started.has_value()) << started.error();
    std::expected<platform::PhysicalPoint, std::string> at;
    EXPECT_TRUE(eventually([&] { return (at = pin->outer_position()) == platform::PhysicalPoint{370, 640}; }))
        << "at " << (at ? at->x : -1) << "," << (at ? at->y : -1) << ", the pointer let go to put it at 370,640";
  });
}

TEST_F(ShellUnderX, FocusAndTheWindowManagersCloseReachTheWindowEventHandlers) {
  std::mutex mutex;
  std::vector<std::string> seen;
  bool keep_open = true;
  shell.builder().on_window_event([&](Window& window, const WindowEvent& event) {
    std::lock_guard lock(mutex);
    if (event.kind == WindowEventKind::Focused) seen.push_back(window.label() + (event.focused ? " focus" : " blur"));
    if (event.kind == WindowEventKind::CloseRequested) {
      seen.push_back(window.label() + " close?");
      if (keep_open) event.prevent_close();
    }
    if (event.kind == WindowEventKind::Destroyed) seen.push_back(window.label() + " destroyed");
  });
  auto saw = [&](const std::string& what) {
    return eventually([&] {
      std::lock_guard lock(mutex);
      return std::ranges::find(seen, what) != seen.end();
    });
  };
  shell.run([&](App& app) {
    for (std::string label : {"toolbar", "settings"}) {
      ASSERT_TRUE(app.create_window({.label = label, .url = "solid.html#808080", .title = "focus-" + label,
                                     .width = 200, .height = 100})
                      .has_value());
      ASSERT_TRUE(shell.wait_for("ready", label).has_value());
    }
    auto toolbar = app.get_window("toolbar");
    auto settings = app.get_window("settings");
    ASSERT_TRUE(toolbar->set_focus().has_value());
    EXPECT_TRUE(saw("toolbar focus"));
    EXPECT_TRUE(eventually([&] { return toolbar->is_focused() == true; }));
    ASSERT_TRUE(settings->set_focus().has_value());
    EXPECT_TRUE(saw("toolbar blur"));
    EXPECT_TRUE(saw("settings focus"));

    // Alt+F4 from the window manager: refused once, then let through.
    std::string id = x_window("focus-settings");
    run_tool("xdotool windowactivate --sync " + id + " key alt+F4");
    EXPECT_TRUE(saw("settings close?"));
    EXPECT_TRUE(app.get_window("settings").has_value());
    {
      std::lock_guard lock(mutex);
      keep_open = false;
    }
    run_tool("xdotool windowactivate --sync " + id + " key alt+F4");
    EXPECT_TRUE(saw("settings destroyed"));
    EXPECT_FALSE(app.get_window("settings").has_value());
  });
}

TEST_F(ShellUnderX, TheOverlayDefinitionGivesAnUnmappedToolWindowThatStaysAboveOnceShown) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "overlay",
                                   .url = "glass.html",
                                   .title = "scorvel-overlay-test",
                                   .width = 800,
                                   .height = 600,
                                   .transparent = true,
                                   .decorations = false,
                                   .always_on_top = true,
                                   .skip_taskbar = true,
                                   .resizable = false,
                                   .shadow = false,
                                   .visible = false,
                                   .icon = platform::RgbaImage{.width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 0xff)}})
                    .has_value());
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = x_window("scorvel-overlay-test")).empty(); }));
    // The window's properties are set as it is realised, which the title may precede.
    std::string hints, type, icon;
    EXPECT_TRUE(eventually([&] {
      hints = run_tool("xprop -id " + id + " _MOTIF_WM_HINTS");
      type = run_tool("xprop -id " + id + " _NET_WM_WINDOW_TYPE");
      icon = run_tool("xprop -id " + id + " _NET_WM_ICON");
      return hints.find("= 0x2, 0x0, 0x0") != std::string::npos &&
             type.find("_NET_WM_WINDOW_TYPE_UTILITY") != std::string::npos &&
             icon.find("Icon (2 x 2)") != std::string::npos;
    })) << hints << type << icon;
    EXPECT_THAT(run_tool("xwininfo -id " + id), HasSubstr("Map State: IsUnMapped"));

    auto overlay = app.get_window("overlay");
    ASSERT_TRUE(overlay.has_value());
    ASSERT_TRUE(overlay->set_position({15, 30}).has_value());
    ASSERT_TRUE(overlay->set_size({640, 480}).has_value());
    ASSERT_TRUE(overlay->show_inactive().has_value());
    // Mapped by the window manager, with the states it keeps (the program may set them before).
    std::string state, geometry;
    EXPECT_TRUE(eventually([&] {
      state = run_tool("xprop -id " + id + " _NET_WM_STATE");
      geometry = run_tool("xwininfo -id " + id);
      return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
             state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
             geometry.find("Map State: IsViewable") != std::string::npos;
    })) << state << geometry;
    // Physical pixels, where it was asked to be, at the size asked for, also on the X server.
    std::expected<platform::PhysicalPoint, std::string> at;
    std::expected<platform::PhysicalSize, std::string> size;
    EXPECT_TRUE(eventually([&] {
      at = overlay->outer_position();
      size = overlay->inner_size();
      geometry = run_tool("xwininfo -id " + id);
      return at && *at == platform::PhysicalPoint{15, 30} && size && *size == platform::PhysicalSize{640, 480} &&
             geometry.find("Width: 640") != std::string::npos && geometry.find("Height: 480") != std::string::npos;
    })) << "at " << at->x << "," << at->y << " size " << size->width << "x" << size->height << "\n" << geometry;

    ASSERT_TRUE(overlay->hide().has_value());
    EXPECT_TRUE(eventually([&] { return run_tool("xwininfo -id " + id).find("IsUnMapped") != std::string::npos; }));
    EXPECT_EQ(overlay->is_visible(), false);
    // Shown again, it comes back where it was.
    ASSERT_TRUE(overlay->show_inactive().has_value());
    EXPECT_TRUE(eventually([&] {
      return run_tool("xwininfo -id " + id).find("IsViewable") != std::string::npos &&
             overlay->outer_position() == platform::PhysicalPoint{15, 30};
    })) << run_tool("xwininfo -id " + id);
  });
}

// A window waiting unseen (the capture layer between captures) is still on the screen, see-through:
// its page holds whatever it last showed, a capture's picture from long ago. Hidden, or shown for
// something else (mapped anew), it never becomes opaque while the server still shows it: its
// opacity comes back only once it is off the screen. Seen from the server, in its order of events.
TEST_F(ShellUnderX, AWindowLeavingItsVeilIsNeverOpaqueOnTheScreenBeforeItGoes) {
  shell.run([&](App& app) {
    ASSERT_TRUE(app.create_window({.label = "layer",
                                   .url = "solid.html#00ff00",
                                   .width = 300,
                                   .height = 200,
                                   .x = 100,
                                   .y = 100,
                                   .decorations = false,
                                   .always_on_top = true,
                                   .visible = false})
                    .has_value());
    auto layer = app.get_window("layer");
    ASSERT_TRUE(layer.has_value());
    auto native = layer->native_window();
    ASSERT_TRUE(native.has_value());
    const auto window = static_cast<::Window>(*native);
    ::scorvel::testing::program::XDesk desk;
    ASSERT_NE(desk.display(), nullptr);
    const Atom opacity = XInternAtom(desk.display(), "_NET_WM_WINDOW_OPACITY", False);
    XSelectInput(desk.display(), window, StructureNotifyMask | PropertyChangeMask);
    XSync(desk.display(), False);

    // The events the server sent since the last call: whether the opacity changed while the window
    // was mapped. `mapped` follows the window through them.
    bool mapped = false;
    auto opaque_while_mapped = [&] {
      XSync(desk.display(), False);
      bool changed_on_screen = false;
      while (XPending(desk.display()) > 0) {
        XEvent event;
        XNextEvent(desk.display(), &event);
        if (event.type == MapNotify) mapped = true;
        if (event.type == UnmapNotify) mapped = false;
        if (event.type == PropertyNotify && event.xproperty.atom == opacity && mapped) changed_on_screen = true;
      }
      return changed_on_screen;
    };
    auto veiled_on_screen = [&] {
      if (!layer->veil().has_value()) return false;
      return eventually([&] { return desk.viewable(window) && desk.unseen(window); }) && !opaque_while_mapped();
    };

    // Hidden from the veil, then shown: seen again, whole.
    ASSERT_TRUE(veiled_on_screen()) << "the window never waited unseen on the screen";
    ASSERT_TRUE(shell.wait_for("ready", "layer").has_value()) << "its page never painted";
    ASSERT_TRUE(layer->hide().has_value());
    ASSERT_TRUE(eventually([&] { return !desk.viewable(window); }));
    EXPECT_FALSE(opaque_while_mapped()) << "hidden from its veil, the window was opaque on the screen";
    ASSERT_TRUE(layer->show_inactive().has_value());
    EXPECT_TRUE(eventually([&] { return desk.viewable(window) && !desk.unseen(window); }))
        << "shown after its veil, the window stayed see-through";

    // Shown straight from the veil: mapped anew, opaque only after it went.
    ASSERT_TRUE(veiled_on_screen()) << "the window never waited unseen on the screen again";
    ASSERT_TRUE(layer->show_inactive().has_value());
    EXPECT_TRUE(eventually([&] { return desk.viewable(window) && !desk.unseen(window); }))
        << "shown from its veil, the window stayed see-through";
    EXPECT_FALSE(opaque_while_mapped()) << "shown from its veil, the window was made opaque before it went";
  });
}

// A window still on the screen without the keyboard, shown again (the overlay letting the keyboard
// go, shown by the next toggle), takes the keyboard at once: a key typed right after, before the
// window manager answers (late on a busy machine), reaches it, not the window that had the
// keyboard before.
TEST_F(ShellUnderX, AKeyTypedRightAfterAWindowOnTheScreenIsShownAgainReachesIt) {
  shell.run([&](App& app) {
    ::scorvel::testing::program::XDesk desk;
    ASSERT_NE(desk.display(), nullptr);
    const ::Window typing = desk.open_typing_window(500, 100, 200, 120, 0x888888);
    XSetInputFocus(desk.display(), typing, RevertToParent, CurrentTime);
    ASSERT_TRUE(eventually([&] { return desk.input_focus() == typing; })) << "the typing window never had the keys";

    ASSERT_TRUE(app.create_window({.label = "keys",
                                   .url = "solid.html#3366cc",
                                   .width = 300,
                                   .height = 200,
                                   .x = 100,
                                   .y = 100,
                                   .decorations = false,
                                   .focus = false})
                    .has_value());
    ASSERT_TRUE(shell.wait_for("ready", "keys").has_value()) << "its page never painted";
    auto keys = app.get_window("keys");
    ASSERT_TRUE(keys.has_value());
    auto native = keys->native_window();
    ASSERT_TRUE(native.has_value());
    ASSERT_TRUE(eventually([&] { return desk.viewable(static_cast<::Window>(*native)); }));
    ASSERT_EQ(desk.input_focus(), typing) << "shown without the focus, the window took it";

    {
      StoppedWindowManager held;
      ASSERT_TRUE(held.stopped()) << "no window manager on " << std::getenv("DISPLAY");
      ASSERT_TRUE(keys->show().has_value());
      desk.keys({XK_k});
      const auto key = shell.wait_for("key", "keys");
      ASSERT_TRUE(key.has_value()) << "the key typed before the window manager's answer was lost";
      EXPECT_EQ((*key)["key"], "k");
    }
  });
}

}  // namespace
}  // namespace scorvel::shell::live
