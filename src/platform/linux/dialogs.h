#pragma once
// Native dialogs with GTK: the save dialog is a GtkFileChooserNative (the desktop portal's when
// there is one) that confirms overwriting; messages are non-modal GtkMessageDialogs. GTK is used
// on the main thread only: calls from other threads are handed to GLib's default main context,
// and the caller waits.

#include "platform/dialogs.h"

namespace scorvel::platform::linux_backend {

class LinuxDialogs final : public Dialogs {
 public:
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override;
  std::optional<SaveTarget> save_target(const SaveDialogOptions& options) override;
  void message(std::string title, std::string text, MessageKind kind, std::function<void()> on_closed) override;
  bool confirm(std::string title, std::string text) override;
};

}  // namespace scorvel::platform::linux_backend
