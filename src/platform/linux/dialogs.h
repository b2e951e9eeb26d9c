#pragma once
// Native dialogs with GTK: the save dialog is a GtkFileChooserNative (the desktop portal's when
// there is one) that confirms overwriting; messages are non-modal GtkMessageDialogs. GTK is used
// on the UI thread only: calls from other threads go through the host's run_and_wait, and once
// the loop has ended a dialog is not shown at all (nothing chosen, no message, "no").

#include "platform/dialogs.h"
#include "platform/host.h"

namespace scorvel::platform::linux_backend {

class LinuxDialogs final : public Dialogs {
 public:
  explicit LinuxDialogs(Host& host) : host_(host) {}
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override;
  std::optional<SaveTarget> save_target(const SaveDialogOptions& options) override;
  void choose_save_target(const SaveDialogOptions& options,
                          std::function<void(std::optional<SaveTarget>)> done) override;
  void message(std::string title, std::string text, MessageKind kind, std::function<void()> on_closed) override;
  bool confirm(std::string title, std::string text) override;

 private:
  Host& host_;
};

}  // namespace scorvel::platform::linux_backend
