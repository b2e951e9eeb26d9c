/*
 * Turns each structured GLib record into one log::write call: the installed writer picks message
 * and domain out of the record's fields and maps its flags to a level.
 */
#include "platform/linux/glib_log.h"

#include <glib.h>

#include <mutex>
#include <string>

#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

// Tests bits, not equality, as flags can carry more than the level: G_LOG_LEVEL_WARNING |
// G_LOG_FLAG_FATAL still gives Warn.
log::Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key != "MESSAGE" && key != "GLIB_DOMAIN") continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    if (!value) continue;
    // A negative length marks a nul-terminated string; otherwise the value is exactly that many
    // bytes and may lack a terminator.
    std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, static_cast<std::size_t>(fields[i].length));
    if (key == "MESSAGE") {
      message = std::move(text);
    } else if (!text.empty()) {
      domain = std::move(text);
    }
  }
  log::write(level_of(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_bridge() {
  static std::once_flag once;
  // GLib allows the writer to be set only once per process, hence the once_flag.
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace scorvel::platform::linux_backend
