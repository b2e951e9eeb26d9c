/*
 * Checks the path from collected diagnostics to a prefilled GitHub issue: choosing the title,
 * building the body, encoding both into an address and handing it to the system opener. The text
 * builders are tested on hand-made reports, the commands through a fixture with a fake platform
 * and a temporary folder. An address over the length limit is rebuilt from a compact body without
 * the recent errors. The last test covers the commands for the summary, the journal flush and
 * revealing a file.
 */
#include "diagnostics/issue_report.h"

#include <gtest/gtest.h>

#include "config/data_dirs.h"
#include "diagnostics/commands.h"
#include "diagnostics/journal.h"
#include "platform/fake/fake_platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/process_cells.h"

namespace scorvel::diagnostics {
namespace {

// Repeats a whole string, because a character such as 画 takes several bytes and std::string(n, c)
// can only repeat one.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(IssueTitle, ByTable) {
  const std::string chinese = repeat("画", 100);
  struct Case {
    std::string title;
    std::optional<std::string> description;
    std::string expected;
  };
  // The title is the description's first line that is not blank, trimmed and cut after 80
  // characters with an ellipsis. The limit counts characters, not bytes: 100 times 画 is 300 bytes
  // and still keeps 80 of them. If the description is missing or blank, the given title is used as
  // it stands, spaces included. The ideographic space U+3000 counts as blank.
  const Case cases[] = {
      {"t", "  Crash when drawing\r\nsecond line", "Crash when drawing"},
      {"t", chinese, repeat("画", 80) + "\u2026"},
      {"t", repeat("x", 80), repeat("x", 80)},
      {"t", "\n\n  first real line  \nmore", "first real line"},
      {"  Given title ", std::nullopt, "  Given title "},
      {"  Given title ", " \t\u3000\n", "  Given title "},
  };
  for (const auto& c : cases) EXPECT_EQ(issue_title(c.title, c.description), c.expected);
}

TEST(FormUrlencode, EncodesBytes) {
  // Encoding works on bytes, so é becomes the two escapes %C3%A9, while a space becomes a plus
  // sign.
  EXPECT_EQ(form_urlencode("a b~é\n-._*/"), "a+b~%C3%A9%0A-._%2A%2F");
  EXPECT_EQ(build_issue_url("x y", "1\n2"), "https://github.com/vumo/scorvel/issues/new?title=x+y&body=1%0A2");
  EXPECT_EQ(kRepositoryUrl, "https://github.com/vumo/scorvel/");
}

DiagnosticsReport sample_report() {
  DiagnosticsReport report;
  report.app_version = "1.2.11";
  report.app_identifier = "com.vumo.scorvel";
  report.platform = "windows";
  report.arch = "x86_64";
  report.webview_version = "131.0";
  report.overlay_mode = "drawing";
  report.monitors = {{std::nullopt, 0, 0, 1920, 1080, 1.5, true}, {"HDMI-1", -1280, -10, 1280, 1024, 1.0, false}};
  report.summary = {.total = 9, .errors = 4, .warnings = 5, .sessions = 1, .actions = 2, .pointers = 3};
  // Events 1 to 7 alternate between warn (odd) and error (even) and all qualify for the body. As
  // it lists only the last five, 1 and 2 must fall out.
  for (int i = 1; i <= 7; ++i) {
    report.frontend_events.push_back(
        {static_cast<std::uint64_t>(i), i % 2 ? "warn" : "error", "action", "event " + std::to_string(i), std::nullopt});
  }
  // The next three must be left out: two for their category despite being errors, one for its
  // level. They are the newest, so a filter applied after taking the last five would lose real
  // entries.
  report.frontend_events.push_back({8, "error", "console", "ignored console", std::nullopt});
  report.frontend_events.push_back({9, "error", "runtime", "ignored runtime", std::nullopt});
  report.frontend_events.push_back({10, "info", "action", "ignored info", std::nullopt});
  // Indexes are one below the event's ts. Event 6 gets an empty detail that must not be printed,
  // event 7 a detail that is too long, and event 5 a message one character over the limit of 120.
  report.frontend_events[5].detail = nlohmann::json::object();
  report.frontend_events[6].detail = nlohmann::json{{"z", 1}, {"a", repeat("d", 130)}};
  report.frontend_events[4].message = repeat("m", 121);
  return report;
}

const char* const kDiagnosticsSection =
    "## 诊断包 / Diagnostics\n"
    "1. 在Pemberlo Scorvel 中：**设置 → 应用诊断 → 导出日志**，保存 JSON 文件。\n"
    "2. 将导出的 JSON 文件作为附件发送至 support@vumo.com，或按照 https://vumo.com/scorvel/support 上的说明提交。\n"
    "\n"
    "1. In Scorvel: **Settings → Diagnostics → Export logs**, save the JSON file.\n"
    "2. Send the exported JSON file as an e-mail attachment to support@vumo.com, or follow the support page at "
    "https://vumo.com/scorvel/support.";

TEST(IssueBody, FullAndCompact) {
  auto report = sample_report();
  report.description = "  Crash when drawing\r\nsecond line";
  // The description goes in untrimmed, with its own line ends. An unnamed monitor is printed as
  // "display", a scale of 1.0 as 1, and a missing system version as "unknown".
  const std::string head =
      "## 问题描述 / Description\n"
      "  Crash when drawing\r\nsecond line\n"
      "\n"
      "## 环境 / Environment\n"
      "- Scorvel v1.2.11 (com.vumo.scorvel)\n"
      "- OS: windows unknown (x86_64)\n"
      "- WebView2: 131.0\n"
      "- Overlay: drawing, whiteboard: false\n"
      "- Monitors: display primary 1920x1080 @1.5x (0,0); HDMI-1 1280x1024 @1x (-1280,-10)\n"
      "\n"
      "## 事件摘要 / Event summary\n"
      "- total 9, errors 4, warnings 5, session 1, action 2, pointer 3\n"
      "\n";
  // The detail is cut after 120 characters of its JSON text: the opening {"a":" takes 6, which
  // leaves 114 of the letters. The key a comes before z because the JSON object sorts its keys.
  EXPECT_EQ(build_issue_body(report),
            head +
                "## 最近错误 / Recent errors & warnings\n"
                "- [warn] action: event 3\n"
                "- [error] action: event 4\n"
                "- [warn] action: " + repeat("m", 120) + "\u2026\n"
                "- [error] action: event 6\n"
                "- [warn] action: event 7 \u2014 {\"a\":\"" + repeat("d", 114) + "\u2026\n"
                "\n" + kDiagnosticsSection);
  // The compact form differs from the full one only by the missing section of recent errors.
  EXPECT_EQ(build_issue_body(report, true), head + kDiagnosticsSection);
}

TEST(IssueBody, PlaceholderAndNoQualifyingEvents) {
  DiagnosticsReport report;
  report.platform = "windows";
  report.arch = "x86_64";
  report.description = "   ";
  // A runtime error does not qualify, so the body must leave out the whole section, heading
  // included, instead of showing an empty list.
  report.frontend_events.push_back({1, "error", "runtime", "page error", std::nullopt});
  const auto body = build_issue_body(report);
  EXPECT_TRUE(body.starts_with("## 问题描述 / Description\n_请补充复现步骤 / Please add reproduction steps_\n\n"));
  EXPECT_NE(body.find("- OS: windows unknown (x86_64)\n- Overlay: hidden, whiteboard: false\n\n"), std::string::npos);
  // The summary is followed directly by the diagnostics section, which proves that nothing stands
  // between them.
  EXPECT_NE(body.find("pointer 0\n\n## 诊断包"), std::string::npos);
  EXPECT_EQ(body.find("WebView2"), std::string::npos);
  EXPECT_EQ(body.find("Monitors"), std::string::npos);
}

struct IssueCommandFixture : ::testing::Test {
  testing::TempDir dir;
  platform::fake::FakePlatform fake;
  Guarded<config::AppConfig> config;
  std::function<std::string()> overlay_mode = [] { return std::string("hidden"); };
  Guarded<bool> whiteboard_mode{false};
  Guarded<DiagnosticBuffers> events;
  // Declared after the four members it is built from, since members are initialized in declaration
  // order.
  ReportSources state{config, overlay_mode, whiteboard_mode, events};
  AppContext app;

  void SetUp() override {
    ::scorvel::testing::set_portable_root(std::nullopt);
    // With no portable root, the application's folders resolve below this entry, which keeps the
    // test inside the temporary folder.
    fake.system.folders[platform::KnownFolder::LocalAppData] = dir / "local";
    app.platform = fake.view();
  }
  void TearDown() override {
    ::scorvel::testing::reset_portable_root();
    ::scorvel::testing::reset_journal();
  }
  // The address length for a description of "t\n" and `n` letters (title "t").
  std::size_t url_length(std::size_t n) {
    auto report = collect_diagnostics_report(app, state, "t\n" + std::string(n, 'a'));
    // The title is "t" because that is the description's first line. The letter a needs no escape,
    // so each one adds exactly one character to the address.
    return build_issue_url("t", build_issue_body(*report)).size();
  }
};

TEST_F(IssueCommandFixture, LongAddressFallsBackToTheCompactBodyPastTheLimit) {
  for (int i = 0; i < 3; ++i) {
    // These events give the full body its section of recent errors. Without them the full and
    // compact bodies would be equal and the fallback could not be seen.
    push_diagnostic_event(*events.lock(), {1, "error", "action", std::string(100, 'e'), std::nullopt});
  }
  // As the length grows by one per letter, filling the gap left by the empty description lands
  // exactly on the limit, which is still allowed.
  const std::size_t n = kMaxIssueUrlLength - url_length(0);
  ASSERT_EQ(url_length(n), 7000u);

  testing::LogCapture capture;
  ASSERT_TRUE(open_github_issue_report(app, state, "ignored", "t\n" + std::string(n, 'a')));
  ASSERT_EQ(fake.opener.opened_urls.size(), 1u);
  EXPECT_EQ(fake.opener.opened_urls[0].size(), 7000u);
  EXPECT_NE(fake.opener.opened_urls[0].find("Recent+errors"), std::string::npos);
  EXPECT_TRUE(capture.messages().empty());

  // One more letter makes 7001, so the body is rebuilt in compact form and the log reports the
  // length that was too long.
  ASSERT_TRUE(open_github_issue_report(app, state, "ignored", "t\n" + std::string(n + 1, 'a')));
  ASSERT_EQ(fake.opener.opened_urls.size(), 2u);
  EXPECT_EQ(fake.opener.opened_urls[1].find("Recent+errors"), std::string::npos);
  EXPECT_TRUE(fake.opener.opened_urls[1].starts_with("https://github.com/vumo/scorvel/issues/new?title=t&body="));
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"GitHub issue URL is long (7001 chars); retrying with a compact body"});
}

TEST_F(IssueCommandFixture, OpenerFailureIsTheReply) {
  fake.opener.failure = "No application is registered as handling this file";
  auto result = open_github_issue_report(app, state, "Title", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "No application is registered as handling this file");
}

TEST_F(IssueCommandFixture, PageCommands) {
  set_journal_path(dir / "diagnostics.jsonl");
  append_diagnostic_event(events, {0, "fatal", "action", "", std::nullopt});
  // The ring for runtime events holds 40, so one of these 41 is lost and the summary counts 40
  // errors. The fatal event adds to the total and to actions but not to errors. Both timestamps, 0
  // and 5, lie before the launch time, hence sinceLaunch 0.
  for (int i = 0; i < 41; ++i) append_diagnostic_event(events, {5, "error", "runtime", "boom", std::nullopt});
  const auto summary = get_diagnostics_summary(events);
  EXPECT_EQ(summary.dump(),
            R"({"total":41,"errors":40,"warnings":0,"sessions":0,"actions":1,"pointers":0,"other":40,"sinceLaunch":0})");
  // Lines may still be queued, so the journal has to be flushed before the file is read.
  ASSERT_TRUE(flush_diagnostic_journal());
  EXPECT_TRUE(testing::read_file(dir / "diagnostics.jsonl")
                  .starts_with(R"({"ts":0,"level":"fatal","category":"action","message":""})" "\n"));

  auto missing = reveal_diagnostics_file(fake.opener, (dir / "nope.json").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "File not found");
  EXPECT_TRUE(reveal_diagnostics_file(fake.opener, dir.path().string()));  // a folder passes
  // Only the folder is recorded: the missing file was refused before it reached the opener.
  EXPECT_EQ(fake.opener.revealed, std::vector<std::filesystem::path>{dir.path()});
  fake.opener.failure = "no file manager";
  auto failed = reveal_diagnostics_file(fake.opener, dir.path().string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "no file manager");
}

}  // namespace
}  // namespace scorvel::diagnostics
