#pragma once
// The pages' diagnostics commands. Argument decoding and replies are the dispatcher's; these are
// the handlers' bodies.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/diagnostic_event.h"
#include "platform/opener.h"
#include "util/app_error.h"
#include "util/guarded.h"

namespace scorvel::diagnostics {

// append_diagnostic_event: stores the page's event exactly as sent. Reply null.
void append_diagnostic_event(Guarded<DiagnosticBuffers>& buffers, DiagnosticEvent event);

// get_diagnostics_summary: the journal's counts as the reply object.
nlohmann::ordered_json get_diagnostics_summary(Guarded<DiagnosticBuffers>& buffers);

// reveal_diagnostics_file: shows the file (or folder) selected in the file manager. Errors:
// "File not found" or the opener's text. Blocks on the file manager: run it on the task runtime.
std::expected<void, AppError> reveal_diagnostics_file(platform::Opener& opener, const std::string& path);

}  // namespace scorvel::diagnostics
