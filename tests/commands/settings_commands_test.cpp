// The settings page's own commands: revealing the window, the native theme, and opening links
// only on the allow-list.

#include <optional>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "support/log_capture.h"

namespace scorvel::commands::test {
namespace {

// Checks both directions: a listed address reaches the opener, and a refused one neither reaches
// it nor goes unlogged.
TEST_F(DispatcherTest, OpenUrlOpensOnlyListedSecureAddresses) {
  build();
  struct Case {
    std::string url;
    bool allowed;
  };
  // The host must equal a listed one as a whole, apart from letter case; a subdomain of a listed
  // host is refused unless it is listed itself. With a user part, the real host is what follows
  // the `@`. The backslash, space and line break would let two parsers read the same text
  // differently.
  const std::vector<Case> cases{
      {"https://github.com/", true},
      {"https://vumo.com/scorvel/help", true},
      {"https://www.vumo.com/support?from=settings", true},
      {"https://apps.microsoft.com/detail/x", true},
      {"https://tindrelo.vumo.com", true},
      {"HTTPS://GitHub.com/issues", true},
      // A listed name as part of another host, a user part, a port, another scheme.
      {"https://github.com.evil.net/", false},
      {"https://github.com@evil.net/", false},
      {"https://vumo.com:8443/", false},
      {"http://vumo.com/", false},
      {"https://evil.net/https://vumo.com/", false},
      {"https://evil.vumo.com/", false},
      {"javascript:alert(1)", false},
      {"https://vumo.com\\@evil.net/", false},
      {"https://vumo.com /", false},
      {"https://vumo.com/\nforged line", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ::scorvel::testing::LogCapture logs;
    fake.opener.opened_urls.clear();
    const Json answer = call("open_url", {{"url", c.url}});
    if (c.allowed) {
      EXPECT_EQ(answer["ok"], true);
      // The opener gets the address as it was typed, capitals included, not a normalised form.
      EXPECT_EQ(fake.opener.opened_urls, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(error_of(answer), "URL not allowed");
      EXPECT_TRUE(fake.opener.opened_urls.empty());
      bool warned = false;
      for (const auto& line : logs.lines()) {
        // The message has to stay on one line: a line break copied from the address would let its
        // remainder pass for a log entry of its own.
        warned |= line.level == log::Level::Warn && line.message.starts_with("Blocked open_url for untrusted URL: ") &&
                  line.message.find('\n') == std::string::npos;
      }
      EXPECT_TRUE(warned);
    }
  }
}

TEST_F(DispatcherTest, OpenUrlAnswersTheOpenersFailure) {
  build();
  fake.opener.failure = "no browser";
  // The address is a listed one, so the error comes from the opener, and it is passed on word for
  // word.
  EXPECT_EQ(error_of(call("open_url", {{"url", "https://vumo.com/"}})), "no browser");
}

TEST_F(DispatcherTest, ApplyAppThemeTakesOnlyTheThreeNames) {
  std::vector<std::string> applied;
  FakeServices::Calls services;
  services.apply_theme = [&](shell::App&, config::ThemePreference theme) {
    applied.emplace_back(config::json_text(theme));
  };
  build(services);
  EXPECT_EQ(call("apply_app_theme", {{"preference", "system"}})["ok"], true);
  EXPECT_EQ(error_of(call("apply_app_theme", {{"preference", "blue"}})),
            "invalid args `preference` for command `apply_app_theme`: unknown variant `blue`, expected one of "
            "`dark`, `light`, `system`");
  // `<no error>` is what `error_of` gives for a successful answer, so these two lines only ask for
  // a refusal and leave its wording open.
  EXPECT_NE(error_of(call("apply_app_theme", {{"preference", 1}})), "<no error>");
  EXPECT_NE(error_of(call("apply_app_theme")), "<no error>");
  // One entry for four calls: the three refused ones never reached the service.
  EXPECT_EQ(applied, std::vector<std::string>{"system"});
}

TEST_F(DispatcherTest, RevealSettingsWindowFocusesItWithoutATab) {
  std::vector<std::optional<std::string>> focused;
  FakeServices::Calls services;
  // Keeps the argument as an optional, so that "no tab" can be told from a tab with an empty name.
  services.focus_settings_window = [&](shell::App&, std::optional<std::string> tab) { focused.push_back(tab); };
  build(services);
  EXPECT_TRUE(call("reveal_settings_window")["value"].is_null());
  EXPECT_EQ(focused, std::vector<std::optional<std::string>>{std::nullopt});
}

}  // namespace
}  // namespace scorvel::commands::test
