/*
 * Turns a diagnostics report into a prefilled issue page and opens it through the platform's
 * opener. The entry point at the end gathers the report, picks a title, builds the Markdown body
 * and encodes both into a query string. When the address comes out too long, the body is built a
 * second time without the recent events, while the title and the report are reused. The title,
 * body and address builders work from their arguments alone, so they can be called without an
 * application context.
 */
#include "diagnostics/issue_report.h"

#include <fmt/format.h>

#include <vector>

#include "diagnostics/text_util.h"
#include "util/log.h"

namespace scorvel::diagnostics {

namespace {

constexpr std::size_t kTitleChars = 80;
// Applied to the message and to the detail separately, so one event line can hold two pieces of
// this length.
constexpr std::size_t kEventChars = 120;
constexpr std::size_t kMaxEventLines = 5;

// Shortest form that reads back, without a fraction when whole: 1, 1.25, 1.5.
std::string scale_text(double scale) { return fmt::format("{}", scale); }

// An unnamed secondary monitor gives, for example, `display 1920x1080 @1.25x (1920,0)`.
std::string monitor_text(const ReportMonitor& monitor) {
  return fmt::format("{}{} {}x{} @{}x ({},{})", monitor.name.value_or("display"), monitor.is_primary ? " primary" : "",
                     monitor.width, monitor.height, scale_text(monitor.scale_factor), monitor.x, monitor.y);
}

std::string event_line(const DiagnosticEvent& event) {
  std::string line = fmt::format("- [{}] {}: {}", event.level, event.category, cut_with_ellipsis(event.message, kEventChars));
  if (event.detail) {
    // Dumped before it is cut, so a long detail may end in the middle of its JSON. The replace
    // handler keeps invalid UTF-8 from throwing.
    const auto detail = event.detail->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // An empty object or null would add only noise; an empty array is still shown.
    if (detail != "{}" && detail != "null") line += fmt::format(" \u2014 {}", cut_with_ellipsis(detail, kEventChars));
  }
  return line;
}

}  // namespace

std::string issue_title(const std::string& title, const std::optional<std::string>& description) {
  if (description) {
    // Trimming before the line split keeps leading blank lines from giving an empty title. "\n
    // Crash \r\nSteps" becomes "Crash \r\nSteps", its first line loses the carriage return, and
    // the second trim leaves "Crash".
    const auto trimmed = trim_unicode_whitespace(*description);
    if (!trimmed.empty()) {
      // With no line feed, find returns npos and substr keeps the whole text.
      auto first_line = trimmed.substr(0, trimmed.find('\n'));
      if (first_line.ends_with('\r')) first_line.remove_suffix(1);
      return cut_with_ellipsis(trim_unicode_whitespace(first_line), kTitleChars);
    }
  }
  return title;
}

std::string build_issue_body(const DiagnosticsReport& report, bool compact) {
  std::vector<std::string> lines;
  lines.emplace_back("## 问题描述 / Description");
  // Whitespace alone counts as no description. Otherwise the text goes in exactly as given,
  // untrimmed.
  if (report.description && !trim_unicode_whitespace(*report.description).empty()) {
    lines.push_back(*report.description);
  } else {
    lines.emplace_back("_请补充复现步骤 / Please add reproduction steps_");
  }
  lines.emplace_back();
  lines.emplace_back("## 环境 / Environment");
  lines.push_back(fmt::format("- Scorvel v{} ({})", report.app_version, report.app_identifier));
  lines.push_back(fmt::format("- OS: {} {} ({})", report.platform, report.os_version.value_or("unknown"), report.arch));
  if (report.webview_version) lines.push_back(fmt::format("- WebView2: {}", *report.webview_version));
  lines.push_back(fmt::format("- Overlay: {}, whiteboard: {}", report.overlay_mode,
                              report.whiteboard_mode ? "true" : "false"));
  if (!report.monitors.empty()) {
    std::vector<std::string> monitors;
    for (const auto& monitor : report.monitors) monitors.push_back(monitor_text(monitor));
    lines.push_back(fmt::format("- Monitors: {}", fmt::join(monitors, "; ")));
  }
  lines.emplace_back();
  lines.emplace_back("## 事件摘要 / Event summary");
  const auto& s = report.summary;
  // Errors and warnings are levels while session, action and pointer are categories, so one event
  // can count in both groups and the figures need not add up to the total.
  lines.push_back(fmt::format("- total {}, errors {}, warnings {}, session {}, action {}, pointer {}", s.total, s.errors,
                              s.warnings, s.sessions, s.actions, s.pointers));
  lines.emplace_back();

  if (!compact) {
    // Holds pointers into the report, which stays unchanged for the whole call, so no event is
    // copied.
    std::vector<const DiagnosticEvent*> qualifying;
    for (const auto& event : report.frontend_events) {
      // Console and runtime events are left out even at error level.
      if ((event.level == "warn" || event.level == "error") && event.category != "console" &&
          event.category != "runtime") {
        qualifying.push_back(&event);
      }
    }
    if (!qualifying.empty()) {
      lines.emplace_back("## 最近错误 / Recent errors & warnings");
      // Keeps the last entries in list order: with 8 qualifying events it starts at index 3 and
      // prints 3 to 7. The comparison also stops the unsigned subtraction from wrapping when there
      // are fewer than five.
      const auto first = qualifying.size() > kMaxEventLines ? qualifying.size() - kMaxEventLines : 0;
      for (auto i = first; i < qualifying.size(); ++i) lines.push_back(event_line(*qualifying[i]));
      lines.emplace_back();
    }
  }

  lines.emplace_back("## 诊断包 / Diagnostics");
  lines.emplace_back("1. 在Pemberlo Scorvel 中：**设置 → 应用诊断 → 导出日志**，保存 JSON 文件。");
  lines.emplace_back("2. 将导出的 JSON 文件作为附件发送至 support@vumo.com，或按照 https://vumo.com/scorvel/support 上的说明提交。");
  lines.emplace_back();
  lines.emplace_back("1. In Scorvel: **Settings → Diagnostics → Export logs**, save the JSON file.");
  lines.emplace_back("2. Send the exported JSON file as an e-mail attachment to support@vumo.com, or follow the support page at https://vumo.com/scorvel/support.");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case is three output characters for each input byte, so the string need not grow
  // again.
  out.reserve(text.size() * 3);
  for (char c : text) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and index
    // outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // Works byte by byte, so "é" (C3 A9) becomes %C3%A9. A literal plus sign becomes %2B and
      // stays distinct from an encoded space.
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string build_issue_url(std::string_view title, std::string_view body) {
  // Encoding both values keeps an "&" or "#" in the user's text from ending its parameter early.
  return fmt::format("{}?title={}&body={}", kIssueNewUrl, form_urlencode(title), form_urlencode(body));
}

std::expected<void, AppError> open_github_issue_report(const AppContext& app, const ReportSources& state,
                                                       const std::string& title,
                                                       std::optional<std::string> description) {
  auto report = collect_diagnostics_report(app, state, description);
  if (!report) return std::unexpected(report.error());
  const auto issue_title_text = issue_title(title, description);
  auto url = build_issue_url(issue_title_text, build_issue_body(*report));
  if (!url.starts_with(kRepositoryUrl)) return std::unexpected(AppError::other("URL not allowed"));
  // The size is that of the encoded address: a Chinese character of three UTF-8 bytes takes nine
  // characters here, so the bilingual headings use up the limit quickly.
  if (url.size() > kMaxIssueUrlLength) {
    log::warn(log::target::diagnostics, "GitHub issue URL is long ({} chars); retrying with a compact body", url.size());
    url = build_issue_url(issue_title_text, build_issue_body(*report, true));
  }
  // The opener is optional in the context, so it is tested before the call below dereferences it.
  if (!app.platform.opener) return std::unexpected(AppError::other("Opener unavailable"));
  if (auto opened = app.platform.opener->open_url(url); !opened) return std::unexpected(AppError::other(opened.error()));
  return {};
}

}  // namespace scorvel::diagnostics
