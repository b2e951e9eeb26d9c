// The real program's wiring: every service is registered, and one that is not stops the start.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_context.h"
#include "lib/program_services.h"
#include "lifecycle_fixture.h"

namespace scorvel::lib::testing {
namespace {

// Ending a capture that began over the settings window gives it back through the capture's hook:
// the program's own wiring shows and focuses it and puts the brand icon on it.
TEST_F(LifecycleTest, TheCaptureGivesTheSettingsWindowBackWithItsBrandIcon) {
  bool wired = false;
  std::optional<platform::fake::FakeHost::Window> settings;
  then = [&](shell::App& running) {
    auto* neighbours = running.try_state<capture::SettingsWindowPort>();
    wired = neighbours != nullptr;
    if (wired && running.create_window({.label = "settings", .visible = false})) {
      neighbours->focus_settings_window(running);
      if (auto* window = fake.host.window_by_label("settings")) settings = *window;
    }
    running.exit(0);
  };
  EXPECT_EQ(run_program(), 0);
  ASSERT_TRUE(wired);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->visible);
  EXPECT_TRUE(settings->focused);
  EXPECT_TRUE(settings->icon.has_value());
}

}  // namespace
}  // namespace scorvel::lib::testing

namespace scorvel::lib::testing {
namespace {

class ProgramServices : public LifecycleTest {};

// The program registers every service; one left unregistered stops the start with its name
// before anything else runs.
TEST_F(ProgramServices, EveryServiceIsRegisteredAndAMissingOneStopsTheStart) {
  EXPECT_EQ(unregistered_service(program_services()), std::nullopt);

  const struct {
    void (*unregister)(Services&);
    const char* error;
  } cases[] = {
      {[](Services& s) { s.modules_above = nullptr; }, "Service overlay::ModulesAbove is not registered"},
      {[](Services& s) { s.settings_and_tray = nullptr; }, "Service commands::SettingsAndTray is not registered"},
      {[](Services& s) { s.capture_settings_window = nullptr; }, "Service capture::SettingsWindowPort is not registered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    errors.clear();
    trace.clear();
    RunOptions o = options();
    c.unregister(o.services);
    EXPECT_EQ(run_program(std::move(o)), kFatalExitCode);
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(fake.calls.entries().empty());
  }
}

}  // namespace
}  // namespace scorvel::lib::testing
