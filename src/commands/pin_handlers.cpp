/*
 * Serves the pin windows, using the label of the calling window to tell the pin module which pin
 * is meant. Most handlers return the module's outcome to the dispatcher as JSON, null or an error
 * text. Saving is different: its reply moves into a callback and is sent when the save has
 * finished.
 */
#include "commands/arguments.h"
#include "commands/handlers.h"
#include "pin/pin_commands.h"

namespace scorvel::commands::handlers {

namespace {

// The suggested file name is optional, and its absence is passed on to the pin module as it is.
struct SaveArgs {
  std::optional<std::string> file_name;
};
constexpr std::tuple kSaveFields{args::field("fileName", &SaveArgs::file_name, args::optional_text)};

}  // namespace

CommandResult get_pin_image(Invocation& in) {
  auto payload = pin::get_pin_image(in.app, in.call.window_label);
  if (!payload) return std::unexpected(std::move(payload.error()));
  // The payload is already JSON text, so it is parsed and sent as a value; wrapped directly, it
  // would reach the page as one long string.
  return json_text_result(*payload);
}

CommandResult get_pin_data_url(Invocation& in) {
  auto url = pin::get_pin_data_url(in.app, in.call.window_label);
  if (!url) return std::unexpected(std::move(url.error()));
  // The URL is plain text, unlike the payload above, so it is wrapped as a JSON string.
  return shell::Json(std::move(*url));
}

CommandResult pin_warm_ready(Invocation& in) { return done(pin::pin_warm_ready(in.app, in.call.window_label)); }
CommandResult show_pin_window(Invocation& in) { return done(pin::show_pin_window(in.app, in.call.window_label)); }
CommandResult pin_close(Invocation& in) { return done(pin::pin_close(in.app, in.call.window_label)); }

CommandResult pin_save(Invocation& in) {
  return args::with(in.call, kSaveFields, [&](const SaveArgs& a) -> CommandResult {
    // No worker waits for the dialog: the reply goes with its answer.
    pin::pin_save(in.app, in.call.window_label, a.file_name,
                  [reply = std::move(in.call.reply)](std::expected<bool, std::string> saved) {
                    // The flag is sent as it is, so the page sees true or false; only an error
                    // rejects its call.
                    if (saved)
                      reply.ok(shell::Json(*saved));
                    else
                      reply.error(std::move(saved.error()));
                  });
    return null_result();  // the reply went with the dialog
  });
}

CommandResult pin_copy(Invocation& in) { return done(pin::pin_copy(in.app, in.call.window_label)); }

}  // namespace scorvel::commands::handlers
