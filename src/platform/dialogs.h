#pragma once
// Native save and message dialogs. They run on the UI thread; callers on other threads wait.
// Once the event loop has ended no dialog is shown: the save dialog answers as cancelled and the
// question as "no".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scorvel::platform {

struct FileFilter {
  std::string name;                     // "JSON"
  std::vector<std::string> extensions;  // {"json"}
};

struct SaveDialogOptions {
  std::string title;
  // The window the dialog belongs to: it stays above it, and the window takes no input (reads as
  // disabled) while the dialog is open.
  std::optional<std::uint64_t> parent;
  std::optional<std::filesystem::path> folder;
  std::string file_name;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

// Where the user chose to save: a file-system path, or only a URI when the chosen place has no
// path (a remote location).
struct SaveTarget {
  std::optional<std::filesystem::path> path;
  std::string uri;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path (the user confirmed overwriting an existing file), or none when cancelled.
  virtual std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) = 0;
  // The same, telling a chosen place without a path apart from a cancel.
  virtual std::optional<SaveTarget> save_target(const SaveDialogOptions& options) {
    auto path = save_file(options);
    if (!path) return std::nullopt;
    return SaveTarget{std::move(*path), {}};
  }
  // Shows the save dialog without waiting for it: `done` runs once with the choice (none when
  // cancelled or when no dialog can be shown), on the UI thread. No thread waits meanwhile.
  // The default asks save_target and answers at once.
  virtual void choose_save_target(const SaveDialogOptions& options,
                                  std::function<void(std::optional<SaveTarget>)> done) {
    done(save_target(options));
  }
  // A non-modal message box; `on_closed` runs on the UI thread when it is dismissed.
  virtual void message(std::string title, std::string text, MessageKind kind,
                       std::function<void()> on_closed = {}) = 0;
  // A yes/no question; true for yes.
  virtual bool confirm(std::string title, std::string text) = 0;
};

}  // namespace scorvel::platform
