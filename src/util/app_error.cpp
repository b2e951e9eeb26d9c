/*
 * Turns errors into text in two forms, one for display and one for debugging that names the kind
 * and quotes the payload. AppError passes an I/O failure on to the IoError it holds. That words
 * system codes through errno_text and falls back on its own message when it has no code.
 */
#include "util/app_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "util/debug_text.h"

namespace scorvel {

std::string errno_text(int err) {
  // The result is copied into a std::string on return, so it may point into this local buffer.
  char buffer[256];
  // The GNU form answers either its own static text or `buffer`, filled.
  return ::strerror_r(err, buffer, sizeof buffer);
}

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return errno_text(code.value());
  }
  return code.message();
}

IoError IoError::from_errno(int err) { return {std::error_code(err, std::generic_category()), {}}; }
IoError IoError::from_code(std::error_code ec) { return {ec, {}}; }
IoError IoError::custom(std::string message) { return {{}, std::move(message)}; }

std::string IoError::message() const {
  // An error code of value 0 tests false, so from_errno(0) gives the empty custom message.
  if (!code) return custom_message;
  return fmt::format("{} (os error {})", error_code_text(code), code.value());
}

std::string IoError::debug() const {
  if (!code) return fmt::format("Custom {{ error: {} }}", debug_quoted(custom_message));
  return fmt::format("Os {{ code: {}, message: {} }}", code.value(), debug_quoted(error_code_text(code)));
}

std::string_view app_error_kind_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Config: return "Config";
    case AppError::Kind::Shortcut: return "Shortcut";
    case AppError::Kind::Clipboard: return "Clipboard";
    case AppError::Kind::Window: return "Window";
    case AppError::Kind::Io: return "Io";
    case AppError::Kind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators.
  return "Other";
}

std::string AppError::display() const {
  // The constructors pair Io with an IoError and the factories give other kinds a text, so past
  // this line std::get finds a string.
  if (const auto* io_error = source()) return "IO error: " + io_error->message();
  const auto& text = std::get<std::string>(payload_);
  switch (kind_) {
    case Kind::Config: return "Config error: " + text;
    case Kind::Shortcut: return "Shortcut error: " + text;
    case Kind::Clipboard: return "Clipboard error: " + text;
    case Kind::Window: return "Window error: " + text;
    default: return text;
  }
}

std::string AppError::debug() const {
  const std::string payload =
      source() ? source()->debug() : debug_quoted(std::get<std::string>(payload_));
  return fmt::format("{}({})", app_error_kind_name(kind_), payload);
}

std::string app_error_to_string(AppError error) {
  std::string text = error.display();
  text.shrink_to_fit();
  return text;
}

}  // namespace scorvel
