/*
 * Checks the diagnostics report from the values it gathers to the file it is exported to, on a
 * fake platform whose registry, folders, clock, monitors and dialogs are filled in by hand. The
 * fixture tests arrange the fakes and push events, then run the real collector or export on the
 * shared `app` and `state`, so anything a test wants to see in the report has to be set before
 * that call. The registry readers and the text helpers are called directly, without the fixture,
 * from tables or single values.
 */
#include "diagnostics/report.h"

#include <gtest/gtest.h>

#include "config/data_dirs.h"
#include "diagnostics/log_setup.h"
#include "platform/fake/fake_platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/process_cells.h"

namespace scorvel::diagnostics {
namespace {

using platform::RegistryRoot;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kWebViewWow =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kWebView = "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The environment variable wins over the path fixed at build time, so the golden file can still be
// found when the sources lie elsewhere.
std::filesystem::path source_dir() {
  const char* dir = std::getenv("SCORVEL_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(SCORVEL_TEST_SOURCE_DIR);
}

// Member order matters: `state` is built from the members declared above it and `log_folder` from
// `dir`, and C++ initialises members in order of declaration.
struct ReportFixture : ::testing::Test {
  TempDir dir;
  platform::fake::FakePlatform fake;
  Guarded<config::AppConfig> config;
  std::string mode = "hidden";
  // Reads `mode` at each call rather than at construction, so a test may change `mode` any time
  // before it collects the report.
  std::function<std::string()> overlay_mode = [this] { return mode; };
  Guarded<bool> whiteboard_mode{false};
  Guarded<DiagnosticBuffers> events;
  ReportSources state{config, overlay_mode, whiteboard_mode, events};
  AppContext app;
  // Lies below the folder that SetUp hands out as LocalAppData. The two have to agree, or log
  // files written here are not the ones the collector looks for.
  std::filesystem::path log_folder = dir / "local" / "com.vumo.scorvel" / "logs" / "logs";

  void SetUp() override {
    ::scorvel::testing::set_portable_root(std::nullopt);
    fake.system.folders[platform::KnownFolder::LocalAppData] = dir / "local";
    // A fixed time keeps the golden text and the proposed file name stable. The 890 ms are there
    // to be dropped: the name ends in 05-06-07.
    fake.clock.set_system_now(std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(5) +
                              std::chrono::minutes(6) + std::chrono::seconds(7) + std::chrono::milliseconds(890));
    // Tests go on changing `fake` after this line, so they rely on the view referring to the fakes
    // and not to a snapshot of them.
    app.platform = fake.view();
    app.app_version = "1.2.11";
  }
  // The portable root is set outside the fixture and would outlive it, so it is put back for the
  // tests that follow.
  void TearDown() override { ::scorvel::testing::reset_portable_root(); }

  // Goes through the program's own push, so events land in the same rings as in real use. The lock
  // is held for this one call.
  void push(DiagnosticEvent event) { push_diagnostic_event(*events.lock(), std::move(event)); }
};

TEST_F(ReportFixture, GoldenReport) {
  fake.registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, "ProductName", u"Windows 10 Pro");
  fake.registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, "DisplayVersion", u"23H2");
  fake.registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, "CurrentBuild", u"22631");
  fake.registry.set_dword(RegistryRoot::LocalMachine, kCurrentVersion, "UBR", 4317);
  fake.registry.set_string(RegistryRoot::CurrentUser, kWebView, "pv", u"131.0.2903.86");
  // The first monitor lies left of the origin and ends at x = 0, where the second begins; the
  // second has an empty name. Negative coordinates and a missing name thus both reach the golden
  // text.
  fake.desktop.monitor_list = {
      {"\\\\.\\DISPLAY2", {-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}, 1.25, false},
      {"", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.5, true},
  };
  mode = "preserved";
  *state.whiteboard_mode.lock() = true;
  // Times arrive as 20, 20, 10, 30, with two equal ones in different categories, so the golden
  // text also pins how the report orders events.
  push({20, "info", "pointer", "stroke end", std::nullopt});
  push({20, "warn", "action", "copy failed", nlohmann::json::parse(R"({"reason":"busy","attempt":2})")});
  push({10, "error", "runtime", "TypeError: x is undefined", nlohmann::json{{"line", 3}}});
  push({30, "info", "session", "toggle drawing requested", nlohmann::json{{"reason", "tray"}}});
  write_file(log_folder / "tindrelo.log.2026-03-03", "older\n");
  write_file(log_folder / "tindrelo.log.2026-03-04", "2026-03-04T05:06:00.000000Z  INFO scorvel_lib: \"latest\"\n");
  write_file(log_folder / "diagnostics.jsonl", "{}\n");

  auto report = collect_diagnostics_report(app, state, "  It broke\n\tafter \"copy\"");
  ASSERT_TRUE(report) << report.error().display();
  const auto golden_path = source_dir() / "tests" / "diagnostics" / "golden" / "report.json";
  const auto text = diagnostics_report_pretty(*report);
  // With the variable set, even to an empty text, the golden file is rewritten first and the
  // comparison below cannot fail. Read the resulting diff before keeping it.
  if (std::getenv("SCORVEL_UPDATE_GOLDEN")) write_file(golden_path, text);
  EXPECT_EQ(text, read_file(golden_path));
}

TEST_F(ReportFixture, SummaryAndFallbacks) {
  push({5, "warn", "pointer", "m", std::nullopt});
  push({5, "error", "session", "m", std::nullopt});
  push({6, "info", "ui", "m", std::nullopt});
  fake.system.folders.clear();  // no log folder: "." is searched
  auto report = collect_diagnostics_report(app, state, std::nullopt);
  ASSERT_TRUE(report);
  // Level and category are counted independently: the pointer warning adds to both warnings and
  // pointers, the session error to errors and sessions, and "ui", which has no count of its own,
  // to other.
  EXPECT_EQ(report->summary, (DiagnosticSummary{.total = 3, .errors = 1, .warnings = 1, .sessions = 1, .actions = 0,
                                                .pointers = 1, .other = 1, .since_launch = 0}));
  EXPECT_EQ(report->frontend_events[0].category, "session");  // equal ts: general ring first
  EXPECT_EQ(report->log_tail, "");
  const auto json = diagnostics_report_to_json(*report);
  // `json` is const, and operator[] on a const nlohmann value requires the key to exist. Absent
  // values therefore have to be written as null, not left out.
  EXPECT_TRUE(json["description"].is_null());
  EXPECT_TRUE(json["locale"].is_null());
  EXPECT_TRUE(json["osVersion"].is_null());
  EXPECT_TRUE(json["webviewVersion"].is_null());
  EXPECT_EQ(json["platform"], "windows");
  EXPECT_EQ(json["arch"], "x86_64");
  // The config differs from the report around it: an unset locale is omitted here, while the
  // report's own locale key above is null.
  EXPECT_FALSE(json["config"]["general"].contains("locale"));
  EXPECT_EQ(json["config"].begin().key(), "configVersion");
  EXPECT_EQ(json["config"]["general"].begin().key(), "angleSnapStep");
}

TEST_F(ReportFixture, PlatformAndArchComeFromTheSystem) {
  fake.system.platform = "linux";
  fake.system.arch = "aarch64";
  ::scorvel::testing::set_portable_root(std::nullopt);
  state.config.lock()->general.locale = "zh-CN";
  auto report = collect_diagnostics_report(app, state, "  ");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->platform, "linux");
  EXPECT_EQ(report->arch, "aarch64");
  EXPECT_EQ(report->locale, "zh-CN");
  // A description of blanks alone is kept as given, neither trimmed nor turned into null.
  EXPECT_EQ(report->description, "  ");
}

TEST(ReportRegistry, OsVersionByTable) {
  struct Case {
    std::optional<std::u16string> product, display, release, build;
    std::optional<std::uint32_t> ubr;
    std::optional<std::string> expected;
  };
  // DisplayVersion is preferred and ReleaseId stands in only when it is missing: an empty
  // DisplayVersion drops the part, as the third row shows. UBR is appended to the build as
  // 22631.4317, but not when it is 0 or missing, and without a build it is ignored. With no part
  // left the result is null.
  const Case cases[] = {
      {u"Windows 10 Pro", u"23H2", u"2009", u"22631", 4317, "Windows 10 Pro \u00b7 23H2 \u00b7 build 22631.4317"},
      {u"Windows 10 Pro", std::nullopt, u"2009", u"19045", 0, "Windows 10 Pro \u00b7 2009 \u00b7 build 19045"},
      {u"Windows 10 Pro", u"", u"2009", u"19045", std::nullopt, "Windows 10 Pro \u00b7 build 19045"},
      {std::nullopt, std::nullopt, std::nullopt, u"22631", 7, "build 22631.7"},
      {u"Debian GNU/Linux", u"12", std::nullopt, std::nullopt, 9, "Debian GNU/Linux \u00b7 12"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::fake::FakeRegistry registry;
    // A missing value is not written at all, which keeps it distinct from an empty text in the
    // table.
    auto set = [&](const char* name, const std::optional<std::u16string>& value) {
      if (value) registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, name, *value);
    };
    set("ProductName", c.product);
    set("DisplayVersion", c.display);
    set("ReleaseId", c.release);
    set("CurrentBuild", c.build);
    if (c.ubr) registry.set_dword(RegistryRoot::LocalMachine, kCurrentVersion, "UBR", *c.ubr);
    EXPECT_EQ(read_os_version(registry), c.expected) << c.expected.value_or("<null>");
  }

  // A value of the wrong type counts as missing: a text UBR and a numeric product name.
  platform::fake::FakeRegistry registry;
  registry.set_dword(RegistryRoot::LocalMachine, kCurrentVersion, "ProductName", 1);
  registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, "CurrentBuild", u"22631");
  registry.set_string(RegistryRoot::LocalMachine, kCurrentVersion, "UBR", u"4317");
  // Had the text UBR been accepted, this would read "build 22631.4317".
  EXPECT_EQ(read_os_version(registry), "build 22631");
}

TEST(ReportRegistry, WebViewVersionByTable) {
  using Entry = std::tuple<RegistryRoot, const char*, std::u16string>;
  struct Case {
    std::vector<Entry> values;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{{RegistryRoot::LocalMachine, kWebViewWow, u"1.0"}, {RegistryRoot::LocalMachine, kWebView, u"2.0"}}, "1.0"},
      {{{RegistryRoot::LocalMachine, kWebViewWow, u"0.0.0.0"}, {RegistryRoot::LocalMachine, kWebView, u"2.0"}}, "2.0"},
      {{{RegistryRoot::LocalMachine, kWebView, u""}, {RegistryRoot::CurrentUser, kWebViewWow, u"3.0"}}, "3.0"},
      {{{RegistryRoot::CurrentUser, kWebView, u"4.0"}}, "4.0"},
      {{{RegistryRoot::LocalMachine, kWebViewWow, u"0.0.0.0"}, {RegistryRoot::LocalMachine, kWebView, u"0.0.0.0"},
        {RegistryRoot::CurrentUser, kWebViewWow, u"0.0.0.0"}, {RegistryRoot::CurrentUser, kWebView, u"0.0.0.0"}},
       std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::fake::FakeRegistry registry;
    for (const auto& [root, key, value] : c.values) registry.set_string(root, key, "pv", value);
    EXPECT_EQ(read_webview_version(registry), c.expected) << c.expected.value_or("<null>");
  }
}

TEST(ReportText, ExportedAtAndFileName) {
  using namespace std::chrono;
  // Fractions are cut, not rounded: 7.999 s stays at second 07.
  EXPECT_EQ(format_exported_at(sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7) + milliseconds(999)),
            "2026-03-04T05:06:07Z");
  // Before 1970 the cut has to go down, not towards zero, which would give 1970-01-01T00:00:00Z.
  EXPECT_EQ(format_exported_at(sys_days(year(1970) / 1 / 1) - milliseconds(1)), "1969-12-31T23:59:59Z");
  // Colons become hyphens because Windows does not allow them in file names; text without colons
  // passes through unchanged.
  EXPECT_EQ(default_export_file_name("2026-03-04T05:06:07Z"), "scorvel-diagnostics-2026-03-04T05-06-07Z.json");
  EXPECT_EQ(default_export_file_name("unknown"), "scorvel-diagnostics-unknown.json");
}

TEST_F(ReportFixture, ExportCancelWritesNothing) {
  testing::LogCapture capture;
  fake.dialogs.save_answers.push_back(std::nullopt);
  auto result = export_diagnostics(app, state, std::nullopt);
  ASSERT_TRUE(result);
  // Cancelling is a success that holds no path, so callers must check the inner optional apart
  // from the error.
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(fake.dialogs.save_requests.size(), 1u);
  const auto& request = fake.dialogs.save_requests[0];
  EXPECT_EQ(request.title, "Scorvel Diagnostics");
  EXPECT_EQ(request.file_name, "scorvel-diagnostics-2026-03-04T05-06-07Z.json");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "JSON");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_TRUE(capture.messages().empty());
}

TEST_F(ReportFixture, ExportToAPlaceWithoutAPathFails) {
  // The dialog can answer with a remote address that has no local path; that is an error, unlike a
  // cancel.
  fake.dialogs.save_uri_answers.push_back("sftp://host/report.json");
  auto result = export_diagnostics(app, state, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "URL is not a valid path");
}

TEST_F(ReportFixture, ExportCreatesFoldersAndReplacesAnExistingFileWhole) {
  testing::LogCapture capture;
  const auto target = dir / "new" / "folder" / "report.json";
  fake.dialogs.save_answers.push_back(target);
  auto first = export_diagnostics(app, state, "first");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(**first, target.string());

  // If the old content were overwritten without being cut off, x characters would remain after the
  // closing brace and the parse below would throw.
  write_file(target, std::string(100000, 'x'));  // longer than the report
  fake.dialogs.save_answers.push_back(target);
  auto second = export_diagnostics(app, state, "second");
  ASSERT_TRUE(second);
  const auto text = read_file(target);
  auto parsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(parsed["description"], "second");
  EXPECT_EQ(text.back(), '}');
  EXPECT_FALSE(std::filesystem::exists(dir / "new" / "folder" / "report.json.tmp"));
  // The capture spans both exports, and each logs the path once.
  EXPECT_EQ(capture.count("Exported diagnostics to " + target.string()), 2);
}

TEST_F(ReportFixture, ExportFailureCarriesTheSystemText) {
  write_file(dir / "file", "x");
  fake.dialogs.save_answers.push_back(dir / "file" / "report.json");  // parent is a file
  auto result = export_diagnostics(app, state, std::nullopt);
  ASSERT_FALSE(result);
  // 20 is ENOTDIR on Linux, since a path component is a regular file. The check holds only where
  // the system uses that number.
  EXPECT_TRUE(result.error().display().ends_with("(os error 20)")) << result.error().display();
}

}  // namespace
}  // namespace scorvel::diagnostics
