// The Linux registry view and GLib's log records; neither needs a display.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include "diagnostics/report.h"
#include "platform/linux/color_scheme.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/registry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace scorvel::platform::linux_backend {
namespace {

TEST(OsRelease, ParsesQuotedAndPlainValues) {
  // Covers double, single and no quotes, escaped quotes inside a value, a comment, a blank line, a
  // line without "=" and a Windows line ending, whose "\r" must not end up in HOME_URL.
  const auto fields = parse_os_release(
      "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\nPRETTY_NAME=\"A \\\"quoted\\\" name\"\n"
      "BROKEN\n  \nHOME_URL=\"https://www.debian.org/\"\r\n");
  EXPECT_EQ(fields.at("NAME"), "Debian GNU/Linux");
  EXPECT_EQ(fields.at("VERSION_ID"), "12");
  EXPECT_EQ(fields.at("ID"), "debian");
  EXPECT_EQ(fields.at("PRETTY_NAME"), "A \"quoted\" name");
  EXPECT_EQ(fields.at("HOME_URL"), "https://www.debian.org/");
  EXPECT_FALSE(fields.contains("BROKEN"));
}

TEST(LinuxRegistry, AnswersTheReportsKeysFromLinuxFacts) {
  testing::TempDir dir;
  testing::write_file(dir / "os-release", "NAME=\"Example OS\"\nVERSION_ID=\"7.1\"\n");
  // The first path does not exist, so the facts must come from the second: a missing file is
  // passed over, not treated as the end of the search.
  LinuxRegistry registry({dir / "missing", dir / "os-release"});

  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  // With a kernel release of "6.1.0" the expected text is "Example OS · 7.1 · build 6.1.0".
  EXPECT_EQ(diagnostics::read_os_version(registry),
            std::string("Example OS \u00b7 7.1 \u00b7 build ") + info.release);
  // Built from the version of the WebKit library loaded at run time, so the test holds whichever
  // one is installed.
  const std::string webkit = std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version());
  EXPECT_EQ(diagnostics::read_webview_version(registry), webkit);

  auto missing = registry.read(RegistryRoot::CurrentUser, "Software\\Anything", "Value");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 2u);
  EXPECT_FALSE(registry.read(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "UBR"));
}

TEST(LinuxRegistry, TheAppsLightThemeFollowsTheDesktopColourScheme) {
  // The result is 1 for light, 0 for dark and empty when no preference is known. On the portal
  // side 1 asks for dark and 2 for light, so {2, "prefer-dark"} gives 1.
  struct Case {
    std::optional<std::uint32_t> portal;
    std::optional<std::string> gsettings;
    std::optional<std::uint32_t> light;
  };
  const Case cases[] = {
      {1u, "prefer-light", 0u},            // the portal wins
      {2u, "prefer-dark", 1u},
      {0u, "prefer-dark", 0u},             // no preference there: GSettings decides
      {0u, "prefer-light", 1u},
      {std::nullopt, "prefer-light", 1u},  // no portal
      {std::nullopt, "default", std::nullopt},
      {0u, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {7u, "something-else", std::nullopt},
  };
  for (const auto& c : cases) {
    // 99 and "-" mark an absent value in the trace; no case uses either as a real one.
    SCOPED_TRACE(::testing::Message() << c.portal.value_or(99) << " " << c.gsettings.value_or("-"));
    EXPECT_EQ(light_theme_flag(c.portal, c.gsettings), c.light);
  }
}

// Name and version vanish together with their separators, so the text starts directly at "build".
TEST(LinuxRegistry, WithoutOsReleaseOnlyTheKernelRemains) {
  testing::TempDir dir;
  LinuxRegistry registry({dir / "missing"});
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  EXPECT_EQ(diagnostics::read_os_version(registry), std::string("build ") + info.release);
}

TEST(GlibLogBridge, RoutesRecordsThroughTheFilterWithTheDomainAsTarget) {
  install_glib_log_bridge();
  install_glib_log_bridge();  // a second call is harmless
  {
    // The Info threshold lets the warning and the message through and drops the debug record,
    // which takes GLib's structured route.
    scorvel::testing::LogCapture capture(log::Level::Info);
    g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %d misbehaves", 7);
    g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "a message");
    g_log_structured("Webkit", G_LOG_LEVEL_DEBUG, "MESSAGE", "dropped by the filter");
    const auto lines = capture.lines();
    // Stops here if the count is off, since the lines below index into the list. Exactly two also
    // shows that the second install did not deliver records twice.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_EQ(lines[0].target, "Gtk");
    EXPECT_EQ(lines[0].message, "widget 7 misbehaves");
    // GLib's message level has no namesake here and arrives as Info.
    EXPECT_EQ(lines[1].level, log::Level::Info);
    EXPECT_EQ(lines[1].target, "GLib-GIO");
  }
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
