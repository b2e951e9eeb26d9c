/*
 * Builds GTK save, message and yes/no dialogs and runs them as tasks handed to the host. Saving
 * has two routes sharing the same setup and the same reading of the answer: one blocks in a nested
 * loop and returns the choice, the other posts a task and delivers the choice to a callback. On
 * both routes the parent window is made insensitive while the dialog is open and is followed by a
 * weak pointer, because it may be destroyed before the answer comes.
 */
#include "platform/linux/dialogs.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>


namespace scorvel::platform::linux_backend {

namespace {

// The program's own top-level window with that X window id, if any.
GtkWindow* window_of(std::uint64_t xid) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(it->data));
    // A top-level that is not realized yet has no GdkWindow, and the X id can be read only from an
    // X11 one, so both are tested before the comparison.
    if (gdk && GDK_IS_X11_WINDOW(gdk) && GDK_WINDOW_XID(gdk) == xid) found = GTK_WINDOW(it->data);
  }
  // Only the list is freed: its windows are not referenced by it, so the result is a borrowed
  // pointer that the callers must guard themselves.
  g_list_free(windows);
  return found;
}

// A save dialog set up as the options say (the caller owns it).
GtkFileChooserNative* new_save_dialog(const SaveDialogOptions& options, GtkWindow* parent) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  if (parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.folder) gtk_file_chooser_set_current_folder(chooser, options.folder->c_str());
  if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  for (const auto& filter_options : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_options.name.c_str());
    for (const auto& extension : filter_options.extensions) {
      // Extensions come without a dot: "png" becomes the pattern "*.png".
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
  }
  return dialog;
}

// What the user chose in a dialog that answered `response`.
std::optional<SaveTarget> chosen_target(GtkFileChooser* chooser, gint response) {
  // Cancelling and closing the dialog both end here, as does every response other than accept.
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  SaveTarget target;
  g_autofree gchar* filename = gtk_file_chooser_get_filename(chooser);
  // The name is null when the chosen place has no local path; the URI below can still identify it.
  if (filename) target.path = std::filesystem::path(filename);
  g_autofree gchar* uri = gtk_file_chooser_get_uri(chooser);
  if (uri) target.uri = uri;
  return target;
}

// Blocks in the dialog's nested loop until it is answered, so it has to run on the UI thread.
std::optional<SaveTarget> run_save_dialog(const SaveDialogOptions& options) {
  GtkWindow* parent = options.parent ? window_of(*options.parent) : nullptr;
  g_autoptr(GtkFileChooserNative) dialog = new_save_dialog(options, parent);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // The window below a modal dialog takes no input and reads as disabled until it closes.
  // The dialog runs a loop of its own, in which the window may go away: the pointer is cleared then.
  if (parent) {
    // GTK is given the address of the local variable, so the registration must be undone before
    // this function returns.
    g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
    gtk_widget_set_sensitive(GTK_WIDGET(parent), FALSE);
  }
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  // Tested again because the pointer may have become null during the loop; in that case the weak
  // pointer is already gone and there is nothing to undo.
  if (parent) {
    gtk_widget_set_sensitive(GTK_WIDGET(parent), TRUE);
    g_object_remove_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
  }
  // The choice is read while the dialog is still held; the automatic release follows on return.
  return chosen_target(chooser, response);
}

// A save dialog shown without a loop of its own: its answer comes through "response".
struct OpenSaveDialog {
  GtkFileChooserNative* dialog = nullptr;
  GtkWindow* parent = nullptr;  // cleared when that window goes away meanwhile
  std::function<void(std::optional<SaveTarget>)> done;
};

// Returns as soon as the dialog is shown. The state lives on the heap, and the response handler
// takes it over and frees it.
void show_save_dialog(const SaveDialogOptions& options, std::function<void(std::optional<SaveTarget>)> done) {
  auto* open = new OpenSaveDialog{nullptr, options.parent ? window_of(*options.parent) : nullptr, std::move(done)};
  open->dialog = new_save_dialog(options, open->parent);
  if (open->parent) {
    g_object_add_weak_pointer(G_OBJECT(open->parent), reinterpret_cast<gpointer*>(&open->parent));
    gtk_widget_set_sensitive(GTK_WIDGET(open->parent), FALSE);
  }
  g_signal_connect(open->dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<OpenSaveDialog> answered(static_cast<OpenSaveDialog*>(data));
                     if (answered->parent) {
                       gtk_widget_set_sensitive(GTK_WIDGET(answered->parent), TRUE);
                       // The weak pointer refers to a field of the state, so it is removed before
                       // the state is freed below.
                       g_object_remove_weak_pointer(G_OBJECT(answered->parent),
                                                    reinterpret_cast<gpointer*>(&answered->parent));
                     }
                     auto chosen = chosen_target(GTK_FILE_CHOOSER(dialog), response);
                     // The data pointer is about to dangle, so no later response may reach this
                     // handler.
                     g_signal_handlers_disconnect_by_data(dialog, data);
                     // The callback is moved out and called last, when state and dialog are
                     // already released, so it may open another dialog or take its time.
                     auto reply = std::move(answered->done);
                     answered.reset();
                     g_object_unref(dialog);
                     reply(std::move(chosen));
                   }),
                   open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  // Reached only by a value outside the enumerators.
  return GTK_MESSAGE_INFO;
}

}  // namespace

std::optional<SaveTarget> LinuxDialogs::save_target(const SaveDialogOptions& options) {
  std::optional<SaveTarget> chosen;
  // Capturing by reference works because the call waits for the task; if the task is not run, the
  // result stays empty.
  host_.run_and_wait([&] { chosen = run_save_dialog(options); });
  return chosen;
}

void LinuxDialogs::choose_save_target(const SaveDialogOptions& options,
                                      std::function<void(std::optional<SaveTarget>)> done) {
  // The posted task holds the only reference: a loop that has ended drops it unrun, and the
  // dialog is then answered as cancelled. Once shown, the dialog's own response answers.
  struct Unanswered {
    std::function<void(std::optional<SaveTarget>)> done;
    ~Unanswered() {
      if (done) done(std::nullopt);
    }
  };
  auto unanswered = std::make_shared<Unanswered>();
  unanswered->done = std::move(done);
  // The options are copied because the task can outlive the caller's reference. The exchange
  // leaves an empty function behind, so the destructor finds nothing to call and the callback is
  // not answered twice.
  host_.post([options, unanswered] { show_save_dialog(options, std::exchange(unanswered->done, nullptr)); });
}

std::optional<std::filesystem::path> LinuxDialogs::save_file(const SaveDialogOptions& options) {
  auto target = save_target(options);
  if (!target) return std::nullopt;
  return target->path;
}

// Waits only until the dialog is shown, not until it is closed; the callback runs later, from the
// response handler.
void LinuxDialogs::message(std::string title, std::string text, MessageKind kind, std::function<void()> on_closed) {
  host_.run_and_wait([&] {
    // The text is passed as an argument to "%s", so a percent sign in it is shown as it stands.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* closed = new std::function<void()>(std::move(on_closed));
    // GLib deletes the callback together with the closure. The running emission still holds the
    // closure, so the callback can be called after the dialog is destroyed.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
          auto* callback = static_cast<std::function<void()>*>(data);
          gtk_widget_destroy(GTK_WIDGET(self));
          if (*callback) (*callback)();
        }),
        closed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
  });
}

bool LinuxDialogs::confirm(std::string title, std::string text) {
  bool yes = false;
  host_.run_and_wait([&] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Runs a nested loop until an answer comes. "No" and closing the window both give false.
    yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(dialog);
  });
  return yes;
}

}  // namespace scorvel::platform::linux_backend
