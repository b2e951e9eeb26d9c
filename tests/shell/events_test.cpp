/*
 * Checks who receives an event: pages that listen through the event plug-in, native listeners on
 * the app, and the window event handler set on the builder. Pages subscribe with listen(), and the
 * payloads delivered to them are read back with events(), in order of arrival. Emissions from the
 * test's own thread arrive at once, while those from another thread wait for run_pending(). Window
 * events are driven through the fake host and pass to the native handler as well as to the
 * window's own page, if it listens.
 */
#include <gmock/gmock.h>

#include <thread>

#include "shell_fixture.h"

namespace scorvel::shell::testing {
namespace {

using ::testing::ElementsAre;

class Events : public ShellTest {
 protected:
  // Subscribes the page through the same command a real page sends and returns the listener id
  // from the reply, which unlisten needs later. The reply must be there as soon as send() returns,
  // since nothing is run in between.
  std::uint64_t listen(platform::WindowId w, const std::string& event) {
    int id = next_call++;
    send(w, id, "plugin:event|listen", {{"event", event}, {"target", {{"kind", "Any"}}}});
    return reply(w, id)["value"].get<std::uint64_t>();
  }
  // Starts at 100 to stay clear of the small ids the tests write out by hand.
  int next_call = 100;
};

TEST_F(Events, FanOutReachesEachListeningPageOnceOrOnlyTheNamedWindow) {
  build();
  auto overlay = open("overlay");
  auto toolbar = open("toolbar");
  auto settings = open("settings");
  std::vector<Json> native;
  // Native listeners hear only what is emitted to all: neither the null sent to `toolbar` nor
  // `{"mode": 3}` sent to `overlay` shows up in `native`.
  app->listen("overlay-mode-changed", [&](const Json& payload) { native.push_back(payload); });
  // Two listeners on one page get separate ids, yet the page receives each event once: `drawing`
  // appears a single time for `overlay` below.
  auto first = listen(overlay, "overlay-mode-changed");
  auto second = listen(overlay, "overlay-mode-changed");
  EXPECT_NE(first, second);
  listen(toolbar, "overlay-mode-changed");
  listen(settings, "config-changed");

  // From a page to every window.
  send(toolbar, 1, "plugin:event|emit", {{"event", "overlay-mode-changed"}, {"payload", "drawing"}});
  EXPECT_EQ(reply(toolbar, 1)["value"], nullptr);
  // From a page to one window; a payload left out arrives as null.
  send(settings, 2, "plugin:event|emit_to", {{"target", "toolbar"}, {"event", "overlay-mode-changed"}});
  // From native code on another thread, to all and to one.
  std::thread([&] {
    // Emitting off the UI thread is allowed; delivery happens in run_pending(), and the counter at
    // the end confirms that the host was not called from this thread.
    app->emit("overlay-mode-changed", "hidden");
    app->emit_to("overlay", "overlay-mode-changed", {{"mode", 3}});
  }).join();
  host().run_pending();

  EXPECT_THAT(events(overlay, "overlay-mode-changed"), ElementsAre("drawing", "hidden", Json{{"mode", 3}}));
  EXPECT_THAT(events(toolbar, "overlay-mode-changed"), ElementsAre("drawing", nullptr, "hidden"));
  EXPECT_TRUE(events(settings, "overlay-mode-changed").empty());
  EXPECT_THAT(native, ElementsAre("drawing", "hidden"));
  EXPECT_EQ(host().calls_off_ui_thread, 0);
}

// Two emissions with the removals in between: a page's count of 1 at the end means that the second
// one did not reach it.
TEST_F(Events, UnlistenAndReloadStopDelivery) {
  build();
  auto overlay = open("overlay");
  auto toolbar = open("toolbar");
  auto a = listen(overlay, "clear-drawing");
  auto b = listen(overlay, "clear-drawing");
  listen(toolbar, "clear-drawing");

  send(overlay, 1, "plugin:event|unlisten", {{"event", "clear-drawing"}, {"eventId", a}});
  app->emit("clear-drawing", nullptr);
  EXPECT_EQ(events(overlay, "clear-drawing").size(), 1u);  // b still listens

  send(overlay, 2, "plugin:event|unlisten", {{"event", "clear-drawing"}, {"eventId", b}});
  // Another page's id does nothing to this page's listeners.
  send(toolbar, 3, "plugin:event|unlisten", {{"event", "clear-drawing"}, {"eventId", a}});
  host().drive_page_committed(toolbar);  // a reload forgets the old page's listeners
  app->emit("clear-drawing", nullptr);
  EXPECT_EQ(events(overlay, "clear-drawing").size(), 1u);
  EXPECT_EQ(events(toolbar, "clear-drawing").size(), 1u);  // the first emission only
}

TEST_F(Events, WindowEventsReachTheHandlersAndTheWindowsOwnPage) {
  std::vector<std::string> seen;
  // Records every kind of event as text, so one list shows both the kinds and their order across
  // windows.
  builder.on_window_event([&](Window& w, const WindowEvent& e) {
    switch (e.kind) {
      case WindowEventKind::Focused: seen.push_back(w.label() + (e.focused ? " focus" : " blur")); break;
      // std::to_string prints six decimals, hence `1.500000` in the expected list.
      case WindowEventKind::ScaleFactorChanged: seen.push_back(w.label() + " scale " + std::to_string(e.scale_factor)); break;
      case WindowEventKind::Moved: seen.push_back(w.label() + " moved"); break;
      case WindowEventKind::DragEnded: seen.push_back(w.label() + " drag ended"); break;
      case WindowEventKind::Resized: seen.push_back(w.label() + " resized"); break;
      case WindowEventKind::CloseRequested: seen.push_back(w.label() + " close?"); break;
      case WindowEventKind::Destroyed: seen.push_back(w.label() + " destroyed"); break;
    }
  });
  build();
  auto pin = open("pin-1");
  auto overlay = open("overlay");
  listen(pin, "shell://focus");
  listen(pin, "shell://scale-change");
  listen(pin, "shell://move");

  host().drive_focus(pin, true);
  host().drive_focus(overlay, true);
  host().drive_move(pin, {-5, 7});
  // Has to come before the scale change, whose payload reports the current size, 200 by 100.
  host().drive_resize(pin, {200, 100});
  host().drive_scale(pin, 1.5);
  host().drive_focus(pin, false);

  EXPECT_THAT(seen, ElementsAre("pin-1 focus", "overlay focus", "pin-1 moved", "pin-1 resized", "pin-1 scale 1.500000",
                                "pin-1 blur"));
  // The overlay's focus came between these two and is absent: a page hears only about its own
  // window.
  EXPECT_THAT(events(pin, "shell://focus"), ElementsAre(true, false));
  EXPECT_THAT(events(pin, "shell://move"), ElementsAre(Json{{"x", -5}, {"y", 7}}));
  EXPECT_THAT(events(pin, "shell://scale-change"),
              ElementsAre(Json{{"scaleFactor", 1.5}, {"size", {{"width", 200}, {"height", 100}}}}));
  EXPECT_TRUE(events(pin, "shell://resize").empty());  // not listened for
  EXPECT_TRUE(events(overlay, "shell://focus").empty());
}

TEST_F(Events, ACloseRequestCanBeRefused) {
  std::vector<std::string> seen;
  builder.on_window_event([&](Window& w, const WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested) {
      seen.push_back(w.label() + " close?");
      if (w.label() == "toolbar") {
        // Keeps the window alive; hiding it instead is the handler's own choice, and it can be
        // shown again later.
        e.prevent_close();
        EXPECT_TRUE(w.hide().has_value());
      }
    }
    if (e.kind == WindowEventKind::Destroyed) {
      seen.push_back(w.label() + " destroyed");
      // By the time of this event the label is no longer found through the app, although `w` can
      // still be used to read it.
      EXPECT_FALSE(w.app().get_window(w.label()).has_value());
    }
  });
  build();
  auto toolbar = open("toolbar");
  auto settings = open("settings");

  host().drive_close_request(toolbar);  // Alt+F4 from the window manager
  EXPECT_TRUE(app->get_window("toolbar").has_value());
  EXPECT_FALSE(host().window(toolbar)->visible);

  send(settings, 1, "plugin:window|close");  // the page closes itself (and hears nothing back)
  // Closing from the page asks the handler first, like a request from the window manager. Nobody
  // refuses here, so the window is gone when send() returns.
  EXPECT_FALSE(app->get_window("settings").has_value());
  EXPECT_EQ(host().window(settings), nullptr);

  // destroy() does not ask.
  ASSERT_TRUE(app->get_window("toolbar")->destroy().has_value());
  // `toolbar close?` appears once, from the refused request; destroy() added only `toolbar
  // destroyed`.
  EXPECT_THAT(seen, ElementsAre("toolbar close?", "settings close?", "settings destroyed", "toolbar destroyed"));
}

}  // namespace
}  // namespace scorvel::shell::testing
