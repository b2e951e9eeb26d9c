// The save dialog asked from a worker thread while the main thread runs GTK: the call reaches the
// main thread, confirms overwriting, and reports cancel and a chosen path. Once the loop has
// ended, no dialog shows, and none on the worker either.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include "platform/linux/dialogs.h"
#include "platform/linux/host.h"
#include "support/temp_dir.h"

// After the test headers: Xlib's macros would clash with theirs.
#include <gdk/gdkx.h>

namespace scorvel::platform::linux_backend {
namespace {

struct Answer {
  int response;
  std::string name;
  bool saw_overwrite_confirmation = false;
  std::string title;
  std::string current_name;
  bool ran_on_main = false;
  // Whether the window the dialog belongs to took input while the dialog was open.
  std::optional<bool> parent_sensitive_while_open;
  bool answered = false;  // the user has answered the dialog
};

GtkFileChooserDialog* find_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* it = windows; it; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(it->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Answers the dialog once it shows, as `answer` says, while this (main) thread iterates GTK until
// `finished`.
void answer_dialog(Answer& answer, const std::function<bool()>& finished) {
  const auto main_thread = std::this_thread::get_id();
  struct Poll {
    Answer* answer;
    std::thread::id main_thread;
    int shown_ticks = 0;
  } poll{&answer, main_thread};
  const guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        GtkFileChooserDialog* dialog = find_chooser();
        if (!dialog) return G_SOURCE_CONTINUE;
        // Let the chooser finish loading its folder, as it would have before a person clicks.
        if (++p->shown_ticks < 25) return G_SOURCE_CONTINUE;
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        p->answer->ran_on_main = std::this_thread::get_id() == p->main_thread;
        p->answer->saw_overwrite_confirmation = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
        p->answer->title = gtk_window_get_title(GTK_WINDOW(dialog));
        if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)))
          p->answer->parent_sensitive_while_open = gtk_widget_get_sensitive(GTK_WIDGET(parent)) != FALSE;
        if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
          p->answer->current_name = name;
          g_free(name);
        }
        p->answer->answered = true;
        if (p->answer->response == GTK_RESPONSE_ACCEPT) {
          // As the user does it: the Save button, which also runs the chooser's own checks.
          gtk_file_chooser_set_current_name(chooser, p->answer->name.c_str());
          gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
          // Should the chooser refuse, close it so the test fails instead of hanging.
          g_timeout_add_seconds(10, [](gpointer) -> gboolean {
            if (GtkFileChooserDialog* still_open = find_chooser()) {
              gtk_dialog_response(GTK_DIALOG(still_open), GTK_RESPONSE_CANCEL);
            }
            return G_SOURCE_REMOVE;
          }, nullptr);
        } else {
          gtk_dialog_response(GTK_DIALOG(dialog), p->answer->response);
        }
        return G_SOURCE_REMOVE;
      },
      &poll);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!finished()) {
    g_source_remove(timer);
    ADD_FAILURE() << "the dialog never answered";
    std::abort();  // a worker would wait forever
  }
}

// Asks from a worker thread; the main thread iterates GTK and answers the dialog once it shows.
std::optional<SaveTarget> ask(const SaveDialogOptions& options, Answer& answer) {
  LinuxHost host;  // made here: this thread is its UI thread
  LinuxDialogs dialogs(host);
  auto result = std::async(std::launch::async, [&] { return dialogs.save_target(options); });
  answer_dialog(answer, [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
  return result.get();
}

class LinuxDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GTK_USE_PORTAL", "0", 1);
    // Keep the session free of helpers that outlive the test (settings and accessibility daemons).
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The test's thread owns the main context, as the UI thread does while the loop runs.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  }
  static void TearDownTestSuite() { g_main_context_release(g_main_context_default()); }

  SaveDialogOptions options() {
    SaveDialogOptions o;
    o.title = "Scorvel Diagnostics";
    o.file_name = "scorvel-diagnostics-2026-03-04T05-06-07Z.json";
    o.filters = {{"JSON", {"json"}}};
    return o;
  }
};

TEST_F(LinuxDialogsTest, CancelFromAnotherThreadIsNone) {
  Answer answer{GTK_RESPONSE_CANCEL, {}};
  EXPECT_FALSE(ask(options(), answer).has_value());
  EXPECT_TRUE(answer.ran_on_main);
  EXPECT_TRUE(answer.saw_overwrite_confirmation);
  EXPECT_EQ(answer.title, "Scorvel Diagnostics");
  EXPECT_EQ(answer.current_name, "scorvel-diagnostics-2026-03-04T05-06-07Z.json");
}

TEST_F(LinuxDialogsTest, AcceptGivesThePathAndItsUri) {
  testing::TempDir dir;
  Answer answer{GTK_RESPONSE_ACCEPT, "report.json"};
  auto o = options();
  o.folder = dir.path();
  auto target = ask(o, answer);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->path, dir / "report.json");
  EXPECT_TRUE(target->uri.starts_with("file:///")) << target->uri;
}

// Shown without waiting, the dialog answers once, when the user has answered it: with the chosen
// path, never "cancelled" before it.
TEST_F(LinuxDialogsTest, ADialogShownWithoutWaitingAnswersWithTheChosenPathOnce) {
  testing::TempDir dir;
  LinuxHost host;
  LinuxDialogs dialogs(host);
  auto o = options();
  o.folder = dir.path();
  Answer answer{GTK_RESPONSE_ACCEPT, "report.json"};
  std::vector<std::pair<bool, std::optional<SaveTarget>>> heard;  // (the user had answered, the choice)
  dialogs.choose_save_target(o, [&](std::optional<SaveTarget> target) { heard.emplace_back(answer.answered, target); });
  answer_dialog(answer, [&] { return !heard.empty() && answer.answered; });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].first) << "answered before the user did";
  ASSERT_TRUE(heard[0].second);
  EXPECT_EQ(heard[0].second->path, dir / "report.json");
}

TEST_F(LinuxDialogsTest, TheWindowADialogBelongsToIsDisabledWhileItIsOpen) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  auto o = options();
  o.parent = GDK_WINDOW_XID(gtk_widget_get_window(window));
  Answer answer{GTK_RESPONSE_CANCEL, {}};
  EXPECT_FALSE(ask(o, answer).has_value());
  EXPECT_EQ(answer.parent_sensitive_while_open, false);
  EXPECT_TRUE(gtk_widget_get_sensitive(window));
  gtk_widget_destroy(window);
}

TEST_F(LinuxDialogsTest, AfterTheLoopHasEndedNothingShowsAndTheAnswerIsNone) {
  LinuxHost host;
  LinuxDialogs dialogs(host);
  host.quit(0);
  ASSERT_EQ(host.run(), 0);
  // Nobody owns the main context any more, as after the real loop: a worker must still not run
  // GTK itself.
  g_main_context_release(g_main_context_default());
  auto asked = std::async(std::launch::async, [&] {
    const bool yes = dialogs.confirm("Scorvel", "Quit?");
    return std::pair{dialogs.save_target(options()).has_value(), yes};
  });
  const bool answered = asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  if (!answered) {
    ADD_FAILURE() << "a dialog was shown after the loop had ended";
    std::abort();  // the worker would wait forever
  }
  EXPECT_EQ(asked.get(), (std::pair{false, false}));
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(it->data)));
  g_list_free(windows);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
