#pragma once
// The program's one native error type: a kind and a text, turned into plain text wherever it
// leaves the program (a command's error reply, a failed start-up).

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace scorvel {

// The system's text for an error number ("No such file or directory"), safe to call from any
// thread; std::strerror is not.
std::string errno_text(int err);
// The same for an error code: the system's text for system and generic codes, the category's own
// text for the rest.
std::string error_code_text(const std::error_code& code);

// An operating-system I/O failure: either an error code from the system or a message of our own.
struct IoError {
  std::error_code code;
  std::string custom_message;  // used when `code` is empty

  static IoError from_errno(int err);
  static IoError from_code(std::error_code ec);
  static IoError custom(std::string message);

  // "No such file or directory (os error 2)", or the custom message alone.
  std::string message() const;
  std::string debug() const;
};

class AppError {
 public:
  enum class Kind : std::uint8_t { Config, Shortcut, Clipboard, Window, Io, Other };

  static AppError config(std::string text) { return {Kind::Config, std::move(text)}; }
  static AppError shortcut(std::string text) { return {Kind::Shortcut, std::move(text)}; }
  static AppError clipboard(std::string text) { return {Kind::Clipboard, std::move(text)}; }
  static AppError window(std::string text) { return {Kind::Window, std::move(text)}; }
  static AppError io(IoError error) { return AppError(std::move(error)); }
  static AppError other(std::string text) { return {Kind::Other, std::move(text)}; }

  Kind kind() const { return kind_; }
  // "Config error: {}", ..., "IO error: {}", and the bare text for Other.
  std::string display() const;
  // The kind's name with the payload's debug form: Config("bad").
  std::string debug() const;
  // The wrapped I/O error for Io, none for every other kind.
  const IoError* source() const { return std::get_if<IoError>(&payload_); }

 private:
  AppError(Kind kind, std::string text) : kind_(kind), payload_(std::move(text)) {}
  explicit AppError(IoError error) : kind_(Kind::Io), payload_(std::move(error)) {}

  Kind kind_;
  std::variant<std::string, IoError> payload_;
};

std::string_view app_error_kind_name(AppError::Kind kind);

// A command's error reply: the error's display text, to be sent to the page as a JSON string.
std::string app_error_to_string(AppError error);

}  // namespace scorvel
