#pragma once
// The prepared issue: the diagnostics report turned into a bilingual Markdown body and put with a
// title into the tracker's new-issue address, which the default browser then opens.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/app_context.h"
#include "diagnostics/report.h"
#include "util/app_error.h"

namespace scorvel::diagnostics {

inline constexpr std::string_view kIssueNewUrl = "https://github.com/vumo/scorvel/issues/new";
// The new-issue address without its final "issues/new".
inline constexpr std::string_view kRepositoryUrl = kIssueNewUrl.substr(0, kIssueNewUrl.size() - 10);
inline constexpr std::size_t kMaxIssueUrlLength = 7000;

// The description's first line (trimmed, at most 80 characters, "…" when cut), or `title` as
// given when the description is missing or blank.
std::string issue_title(const std::string& title, const std::optional<std::string>& description);
// The Markdown body; `compact` leaves the recent errors out.
std::string build_issue_body(const DiagnosticsReport& report, bool compact = false);
// new-issue address + "?title=" + encoded title + "&body=" + encoded body.
std::string build_issue_url(std::string_view title, std::string_view body);
// Form encoding of the UTF-8 bytes: unreserved bytes kept, space as "+", the rest as %XX.
std::string form_urlencode(std::string_view text);

// open_github_issue_report: gathers the report and opens the prepared issue. Errors: the
// gathering error, "URL not allowed", or the opener's text. Run it on the task runtime.
std::expected<void, AppError> open_github_issue_report(const AppContext& app, const ReportSources& state,
                                                       const std::string& title,
                                                       std::optional<std::string> description);

}  // namespace scorvel::diagnostics
