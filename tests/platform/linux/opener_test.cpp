// Revealing files: through a stand-in org.freedesktop.FileManager1 on the session bus, and,
// without one, by opening the containing folder with the default handler (a recorder script).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/linux/opener.h"
#include "platform/linux/own_environment.h"
#include "support/temp_dir.h"

namespace scorvel::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

// Points GIO's application lookup at a recorder that is the default for folders and files, and
// keeps the real session bus. Set before anything asks GIO for applications.
class RecorderEnvironment : public ::testing::Environment {
 public:
  // Empty until SetUp() fills it, so the two paths below mean something only once the tests are
  // running.
  static inline fs::path root;
  static fs::path out() { return root / "opened.txt"; }
  static fs::path environment() { return root / "environment.txt"; }

  // GoogleTest runs this once, ahead of the first test. It builds a private XDG tree: the script,
  // a desktop entry that launches it and a mimeapps.list that makes the entry the default.
  void SetUp() override {
    // The process id keeps test programs running side by side apart; remove_all then clears what
    // an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("scorvel-opener-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The environment is written before the item is appended, so a complete line in opened.txt
    // means environment.txt is complete too. Appending gives one line per opening, which lets a
    // test count them.
    testing::write_file(root / "recorder.sh", "#!/bin/sh\nenv > '" + environment().string() + "'\nprintf '%s\\n' \"$1\" >> '" +
                                                 out().string() + "'\n");
    fs::permissions(root / "recorder.sh", fs::perms::owner_all);
    // The %u field hands the script a single item as $1. NoDisplay hides the entry from menus but
    // leaves it usable as a handler.
    testing::write_file(root / "data" / "applications" / "scorvel-recorder.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (root / "recorder.sh").string() +
                            " %u\nMimeType=inode/directory;text/plain;application/json;application/octet-stream;\n"
                            "NoDisplay=true\n");
    testing::write_file(root / "config" / "mimeapps.list",
                        "[Default Applications]\ninode/directory=scorvel-recorder.desktop\n"
                        "text/plain=scorvel-recorder.desktop\napplication/json=scorvel-recorder.desktop\n"
                        "application/octet-stream=scorvel-recorder.desktop\n");
    // An empty directory replaces the system-wide configuration, so the machine's own default
    // applications cannot win.
    fs::create_directories(root / "config-dirs");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config-dirs").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
};

// Registered during static initialization, before main can start the tests. GoogleTest takes
// ownership of the object and deletes it.
[[maybe_unused]] auto* const recorder_environment = ::testing::AddGlobalTestEnvironment(new RecorderEnvironment);

// The handler is a separate process, so its output is polled for up to ten seconds. A trailing
// newline marks a finished line; after the deadline whatever is there is returned, and the
// caller's expectation shows it.
std::string wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto text = testing::read_file(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return testing::read_file(path);
}

// The handler gets a local file as its path or its URI (GIO picks); both name the same item.
std::string opened_item(const std::string& line) {
  std::string item = line.substr(0, line.find('\n'));
  if (item.starts_with("file://")) {
    gchar* path = g_filename_from_uri(item.c_str(), nullptr, nullptr);
    if (path) {
      item = path;
      g_free(path);
    }
  }
  return item;
}

// The path must be absolute: g_filename_to_uri returns null for a relative one, and the string
// needs a real pointer.
std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out(uri);
  g_free(uri);
  return out;
}

// Owns org.freedesktop.FileManager1 on its own connection and records ShowItems calls.
class FakeFileManager {
 public:
  // Returns once the bus thread has reported success or failure, or after ten seconds. The
  // predicate also covers a report made before the wait begins. Tests must check owned() before
  // relying on the object.
  FakeFileManager() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::seconds(10), [this] { return owned_ || failed_; });
  }
  // Only an owner sits in the main loop and has to be told to quit; otherwise run() ends by itself
  // and joining is enough.
  ~FakeFileManager() {
    if (owned()) {
      // Quit from inside the loop, so a quit cannot come before the loop runs.
      GSource* source = g_idle_source_new();
      g_source_set_callback(
          source, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
          loop_, nullptr);
      g_source_attach(source, context_);
      // Attaching took its own reference, so this drops just the one from creation.
      g_source_unref(source);
    }
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Body of the bus thread. The context becomes the thread default before the connection and
  // object are set up, so incoming calls are dispatched by the loop run here.
  void run() {
    GMainContext* context = g_main_context_new();
    context_ = context;
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection made from the address is separate from the shared one g_bus_get would return,
    // so closing it below disturbs no other user. The message-bus flag makes GDBus register with
    // the bus, which must happen before other calls.
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    g_free(address);
    if (connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
          "</method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<FakeFileManager*>(data);
            if (std::string_view(method) == "ShowItems") {
              GVariantIter* iter = nullptr;
              const gchar* startup = nullptr;
              g_variant_get(parameters, "(as&s)", &iter, &startup);
              const gchar* uri = nullptr;
              // URIs are stored before the reply goes out, so a caller that waited for the reply
              // finds them in calls(). The lock ends with this block; emplace_back copies each
              // borrowed string.
              std::lock_guard lock(self->mutex_);
              while (g_variant_iter_next(iter, "&s", &uri)) self->calls_.emplace_back(uri);
              g_variant_iter_free(iter);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr, nullptr, {}};
      // The object is exported before the name is requested, so whoever sees the name can already
      // call ShowItems.
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // Stays 0 when the request fails or times out, which counts as not owned below.
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      {
        std::lock_guard lock(mutex_);
        owned_ = result == 1;  // primary owner
        failed_ = !owned_;
      }
      ready_.notify_all();
      // Blocks until the destructor's idle source quits the loop; the cleanup after it then runs
      // on this same thread.
      if (owned_) g_main_loop_run(loop_);
      g_dbus_node_info_unref(node);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    } else {
      // Reporting the failure wakes the constructor at once instead of leaving it to wait out its
      // ten seconds.
      std::lock_guard lock(mutex_);
      failed_ = true;
      ready_.notify_all();
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
  }

  std::thread thread_;
  // Both pointers are set before owned_ is published under the mutex, so the destructor may use
  // them once owned() has returned true.
  GMainLoop* loop_ = nullptr;
  GMainContext* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  // Both flags are false while the bus thread is still deciding. They and calls_ are shared
  // between threads under mutex_.
  bool owned_ = false;
  bool failed_ = false;
  std::vector<std::string> calls_;
};

TEST(LinuxOpener, RevealAsksTheFileManagerToShowTheItem) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  testing::TempDir dir;
  testing::write_file(dir / "report.json", "{}");
  // Clears the output of earlier tests, so the absence check at the end speaks for this test
  // alone.
  fs::remove(RecorderEnvironment::out());
  {
    // The inner scope gives the bus name up again, because the destructor joins the thread that
    // closes the connection. The next test needs the name free.
    FakeFileManager manager;
    ASSERT_TRUE(manager.owned());
    LinuxOpener opener;
    ASSERT_TRUE(opener.reveal(dir / "report.json"));
    ASSERT_TRUE(opener.reveal(dir.path()));  // a folder is shown in its parent
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{uri_of(dir / "report.json"), uri_of(dir.path())}));
  }
  EXPECT_FALSE(fs::exists(RecorderEnvironment::out()));  // nothing was opened
}

TEST(LinuxOpener, WithoutAFileManagerTheContainingFolderOpensNeverTheItem) {
  testing::TempDir dir;
  testing::write_file(dir / "report.json", "{}");
  fs::remove(RecorderEnvironment::out());
  LinuxOpener opener({std::chrono::milliseconds(2000)});
  auto revealed = opener.reveal(dir / "report.json");
  ASSERT_TRUE(revealed) << revealed.error();
  const auto opened = wait_for_file(RecorderEnvironment::out());
  // One newline means one opening, so the item was not opened in addition to its folder.
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
  EXPECT_EQ(opened_item(opened), dir.path().string());

  auto missing = opener.reveal(dir / "gone.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone.json"), std::string::npos);
}

// The handler starts with the user's environment: what the program set for its own processes
// (allocator, WebKit) is left out, a value the user set stays.
TEST(LinuxOpener, OpenUrlUsesTheDefaultHandlerWithTheUsersEnvironment) {
  testing::TempDir dir;
  testing::write_file(dir / "page.txt", "x");
  fs::remove(RecorderEnvironment::out());
  ::unsetenv("SCORVEL_OPENER_OWN");
  ::setenv("SCORVEL_OPENER_USERS", "kept", 1);
  // One variable was unset and the other held "kept" before these calls, so the handler should see
  // the first missing and the second as "kept", though this process sees "1".
  set_own_variable("SCORVEL_OPENER_OWN", "1");
  set_own_variable("SCORVEL_OPENER_USERS", "1");
  ASSERT_STREQ(std::getenv("SCORVEL_OPENER_OWN"), "1");
  LinuxOpener opener;
  ASSERT_TRUE(opener.open_url(uri_of(dir / "page.txt")));
  EXPECT_EQ(opened_item(wait_for_file(RecorderEnvironment::out())), (dir / "page.txt").string());
  // The added newline lets a variable on the very first line match the "\nNAME=" pattern too.
  const auto environment = "\n" + testing::read_file(RecorderEnvironment::environment());
  EXPECT_NE(environment.find("\nSCORVEL_OPENER_USERS=kept\n"), std::string::npos) << environment;
  EXPECT_EQ(environment.find("SCORVEL_OPENER_OWN="), std::string::npos) << environment;
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
