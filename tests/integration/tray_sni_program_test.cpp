// The tray icon of the real program on a StatusNotifierItem desktop: the test owns
// org.kde.StatusNotifierWatcher on the private desktop's session bus and plays the host, reading
// the item and its dbusmenu and sending what a panel sends on clicks. With the watcher there from
// the start the program registers an item; with the watcher coming later (and going again) the
// icon moves between the XEmbed tray and the watcher, never in both.

#include "program_harness.h"
#include "x_test_client.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/brand_icon.h"

namespace scorvel::tray::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

// Upper limit for a single wait, not for a whole test: every wait below starts counting afresh, so
// one test may take several times this long before it fails.
constexpr auto kStepDeadline = 30s;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The handlers rely on these signatures. GDBus checks an incoming call against them before it
// reaches on_call, which may therefore unpack "(s)" without a check of its own, and on_property
// must return the type declared here for the name it is asked for.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// Where a registered item answers.
struct ItemAddress {
  // The bus name to call, either a unique one such as ":1.42" or a well-known one, depending on
  // how the item registered; see on_call.
  std::string service;
  std::string path;
};

// A StatusNotifierWatcher on a connection of its own, served by a thread of its own, so the test
// can wait and make blocking calls in between. Gone with the object: its name is released. A
// refusing watcher answers every registration with an error.
class Watcher {
 public:
  // Returns once the bus has answered the request for the name, whichever way it went, or when the
  // deadline passes. It doesn't report a failure itself, so a test checks owns_name() before it
  // goes on.
  explicit Watcher(bool refusing = false) : refusing_(refusing) {
    // Started in the body and not in the initialiser list: thread_ is declared first, so a thread
    // started there could lock mutex_ before it was constructed.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kStepDeadline, [&] { return started_; });
  }
  // Ends the loop, then waits for serve() to take everything down. After the join the name is free
  // and no callback can use this object any more, so a test can end a watcher's life simply by
  // closing a scope.
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      // serve() clears loop_ under the same mutex before it frees the loop, so this call meets
      // either a live loop or null.
      if (loop_) g_main_loop_quit(loop_);
    }
    if (thread_.joinable()) thread_.join();
  }

  bool owns_name() {
    std::lock_guard lock(mutex_);
    return owns_;
  }
  // Hands out a copy, since the serving thread may append while the test reads. Take an element of
  // the result by value: the vector is a temporary.
  std::vector<ItemAddress> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // Signals seen since this watcher began, from any sender. The count only grows, so a test notes
  // it before a change and waits for a larger one.
  int layout_updates() {
    std::lock_guard lock(mutex_);
    return layout_updates_;
  }
  int tooltip_updates() {
    std::lock_guard lock(mutex_);
    return tooltip_updates_;
  }
  // Null when no session bus could be reached.
  GDBusConnection* bus() const { return bus_; }

  // A blocking call from the test's thread; null when it failed (the error text in `failure`).
  GVariant* call(const ItemAddress& to, const char* interface, const char* method, GVariant* args,
                 std::string* failure = nullptr, const std::string& path = {}) {
    g_autoptr(GError) error = nullptr;
    // Only the calling thread blocks here. The serving thread goes on answering, so the program
    // can call the watcher while the test waits for the program. A floating `args` is consumed by
    // the call, the reply belongs to the caller, and the wait ends after 10 seconds. `path`
    // replaces the item's own path for objects such as its menu, which live under the same bus
    // name.
    GVariant* reply = g_dbus_connection_call_sync(bus_, to.service.c_str(), (path.empty() ? to.path : path).c_str(),
                                                  interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &error);
    if (!reply && failure) *failure = error ? error->message : "no reply";
    return reply;
  }

  // The name is still taken by someone on the bus.
  bool name_has_owner(const std::string& name) {
    // Asks the bus daemon itself, so the answer doesn't depend on the named program responding. A
    // failed call leaves `has` at FALSE and reads as "no owner".
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    gboolean has = FALSE;
    if (reply) g_variant_get(reply, "(b)", &has);
    return has;
  }

 private:
  // The body of the serving thread: connects, exports the object, runs the loop until the
  // destructor quits it, then undoes the setup. Without a bus the loop is skipped and the
  // constructor is released at once.
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers callbacks in the context that is the thread's default when an object is
    // registered, a signal subscribed or a name requested. This must come before those calls, or
    // the callbacks would go to the global default context, which this loop doesn't run.
    g_main_context_push_thread_default(context);
    // A private connection made from the address, since g_bus_get_sync would return the one shared
    // by the whole process. Each Watcher thus has its own unique name and can close its connection
    // without touching another's.
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    guint object = 0, owner = 0, layout = 0, tooltip = 0;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    if (bus) {
      // Written before started_ is set under the mutex, so the test's thread sees it once the
      // constructor has returned.
      bus_ = bus;
      // The setter slot is null because the XML declares each property as read only.
      static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
      object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);
      // No sender and no path are given, so signals from any item are counted; at this point none
      // has registered and no address is known.
      layout = g_dbus_connection_signal_subscribe(bus, nullptr, kMenuInterface, "LayoutUpdated", nullptr, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_layout_updated, this, nullptr);
      tooltip = g_dbus_connection_signal_subscribe(bus, nullptr, kItemInterface, "NewToolTip", nullptr, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_tooltip_updated, this, nullptr);
      // Requested last, after the object is exported: a program that reacts to the name appearing
      // can call the object straight away. With DO_NOT_QUEUE a name that is already taken leads to
      // on_lost, and the constructor returns with owns_ false.
      owner = g_bus_own_name_on_connection(bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_acquired,
                                           on_lost, this, nullptr);
    }
    {
      std::lock_guard lock(mutex_);
      // Published before the loop runs, so the destructor has something to quit by the time the
      // constructor returns with the name acquired.
      loop_ = loop;
    }
    if (bus) g_main_loop_run(loop);
    {
      std::lock_guard lock(mutex_);
      // Cleared before the unref below, so the destructor can't quit a freed loop. started_ is set
      // here for the case without a bus, where neither on_acquired nor on_lost runs.
      loop_ = nullptr;
      started_ = true;
    }
    changed_.notify_all();
    if (bus) {
      // The name goes first, while the connection can still carry the release; the connection is
      // closed only after the subscriptions and the object are gone.
      g_bus_unown_name(owner);
      g_dbus_connection_signal_unsubscribe(bus, layout);
      g_dbus_connection_signal_unsubscribe(bus, tooltip);
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    // The context must be popped by the thread that pushed it, and before its last reference is
    // dropped.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Runs on the serving thread from inside the loop, as the other callbacks do. The lock ends
  // before the notify, so the woken constructor doesn't stop at a mutex still held here.
  static void on_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->owns_ = self->started_ = true;
    }
    self->changed_.notify_all();
  }
  // Comes when the name is refused at the start as well as when it is lost later. The first case
  // needs started_ too, or the constructor would sit out the whole deadline.
  static void on_lost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->owns_ = false;
      self->started_ = true;
    }
    self->changed_.notify_all();
  }
  static void on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // The refusal returns before the item is recorded, so items() stays empty on a refusing
    // watcher and no registration signal goes out.
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0 && self->refusing_) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "not today");
      return;
    }
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // `&s` borrows the text from `parameters`; it is copied into the ItemAddress below before
      // the invocation is finished. An argument "/some/path" sent by ":1.42" becomes {":1.42",
      // "/some/path"}, while "org.example.Item" becomes {"org.example.Item",
      // "/StatusNotifierItem"}.
      g_variant_get(parameters, "(&s)", &service);
      // A bus name (the item at /StatusNotifierItem) or an object path of the caller.
      ItemAddress item = service[0] == '/' ? ItemAddress{g_dbus_method_invocation_get_sender(invocation), service}
                                           : ItemAddress{service, "/StatusNotifierItem"};
      {
        std::lock_guard lock(self->mutex_);
        // Recorded before the caller gets its reply, so a test can see the item while the program
        // is still waiting for the registration to return.
        self->items_.push_back(item);
      }
      g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcherName,
                                    "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (item.service + item.path).c_str()), nullptr);
    }
    // Also the answer to RegisterStatusNotifierHost, which is accepted without being recorded.
    // Each invocation must be finished exactly once, which is why the refusal above returns early.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // Reported as true from the start: the test plays the host itself, and a program may decline
    // to show an item when no host is there.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems, the only other property in the XML. Bus name
    // and path are joined without a separator, as in ":1.42/StatusNotifierItem"; with no items the
    // result is an empty array.
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex_);
    for (const auto& item : self->items_) g_variant_builder_add(&names, "s", (item.service + item.path).c_str());
    return g_variant_builder_end(&names);
  }
  static void on_layout_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    std::lock_guard lock(self->mutex_);
    ++self->layout_updates_;
  }
  static void on_tooltip_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                 gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    std::lock_guard lock(self->mutex_);
    ++self->tooltip_updates_;
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  const bool refusing_;
  bool owns_ = false;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;  // set before the loop runs, closed after it ends
  std::vector<ItemAddress> items_;
  int layout_updates_ = 0;
  int tooltip_updates_ = 0;
};

// A menu entry as a host reads it from GetLayout.
struct MenuEntry {
  int id = 0;
  std::string label;  // empty for a separator
  bool separator = false;
};

// Reads the top level of the menu only; deeper entries are not unpacked. A failed call gives an
// empty list, which then fails a test's comparison of labels.
std::vector<MenuEntry> read_menu(Watcher& watcher, const ItemAddress& item, const std::string& menu_path) {
  std::vector<MenuEntry> entries;
  // Asks for the layout under the root entry 0, with depth -1 for all levels and an empty name
  // list for all properties.
  g_autoptr(GVariant) reply = watcher.call(item, kMenuInterface, "GetLayout",
                                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                                           menu_path);
  if (!reply) return entries;
  // The reply is (revision, root) and an entry is (id, properties, children), so child 1 is the
  // root and its child 2 the list of entries.
  g_autoptr(GVariant) root = g_variant_get_child_value(reply, 1);
  g_autoptr(GVariant) children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
    // The children form an array of variants, so each one has to be unboxed before its fields can
    // be read.
    g_autoptr(GVariant) child = g_variant_get_variant(boxed);
    MenuEntry entry;
    g_autoptr(GVariant) props = g_variant_get_child_value(child, 1);
    g_variant_get_child(child, 0, "i", &entry.id);
    const gchar* text = nullptr;
    // A lookup that fails leaves the label empty instead of failing, as separators usually carry
    // none.
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    const gchar* type = nullptr;
    entry.separator = g_variant_lookup(props, "type", "&s", &type) && g_strcmp0(type, "separator") == 0;
    entries.push_back(entry);
  }
  return entries;
}

// Turns a menu into a list that can be compared in one step, with "-" for a separator, so that
// order, texts and grouping are checked together.
std::vector<std::string> labels_of(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.separator ? "-" : entry.label);
  return labels;
}

std::string tooltip_title(GVariant* properties) {
  // The fields are icon name, pixmaps, title and description, hence index 2 below. A missing
  // property or one of another type gives an empty title.
  g_autoptr(GVariant) tooltip = g_variant_lookup_value(properties, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  if (!tooltip) return {};
  const gchar* title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &title);
  return title ? title : "";
}

// How far a pixmap (ARGB32, network byte order) lies from the brand mark drawn at its size:
// the largest and the mean difference of alpha and of premultiplied colour, in 0..255.
struct PixelDistance {
  int largest = 0;
  double mean = 0;
};
// `argb` must hold size * size * 4 bytes; nothing here checks that. Each pixel counts once, with
// the worst of its four differences.
PixelDistance distance_from_brand_mark(int size, const std::uint8_t* argb) {
  const platform::TrayIconImage mark = lib::draw_brand_icon(size);
  PixelDistance distance;
  long total = 0;
  for (int i = 0; i < size * size; ++i) {
    const std::uint8_t* want = &mark.rgba[static_cast<std::size_t>(i) * 4];
    const std::uint8_t* got = argb + static_cast<std::size_t>(i) * 4;
    int worst = std::abs(want[3] - got[0]);
    // Colour is weighted by its alpha, so the colour hidden under a fully transparent pixel
    // doesn't count. With alpha 128 on both sides, 200 against 190 gives |25600 - 24320| / 255 =
    // 5, not 10. The offset 1 + c skips the leading alpha byte of ARGB, while the mark has its
    // alpha last.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(want[c] * want[3] - got[1 + c] * got[0]) / 255);
    distance.largest = std::max(distance.largest, worst);
    total += worst;
  }
  distance.mean = static_cast<double>(total) / (size * size);
  return distance;
}

class TrayProgram : public ProgramTest {
 protected:
  // A fatal failure here keeps the test body from running, so a missing desktop or bus is reported
  // once with its cause and not as a series of timeouts.
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "scripts/test runs the tests on a session bus";
  }

  // Counts over the whole day log, which keeps its earlier lines. A test that switches icons back
  // and forth therefore waits for the count to reach 2, not for the text to appear.
  std::size_t log_count(const std::string& text) {
    const std::string log = day_log();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // The test channel of scorvel-test: one command and its reply.
  nlohmann::json call(const nlohmann::json& request) {
    const fs::path folder = home_ / "channel";
    const int n = ++calls_;
    const fs::path file = folder / (std::to_string(n) + ".call");
    // Written under another name and then renamed, so a reader watching for "1.call" can't find it
    // half written. The number ties the reply to its request: "1.call" is answered by "1.reply".
    testing::write_file(fs::path(file).concat(".part"), request.dump());
    fs::rename(fs::path(file).concat(".part"), file);
    const fs::path reply = folder / (std::to_string(n) + ".reply");
    // A timeout has the shape of an ordinary failed reply, so the caller needs to check only "ok".
    if (!eventually([&] { return fs::exists(reply); }, kStepDeadline)) return {{"ok", false}, {"value", "no reply"}};
    // Exceptions are turned off for the parse: malformed text gives a discarded value.
    return nlohmann::json::parse(testing::read_file(reply), nullptr, false);
  }

  int calls_ = 0;
};

TEST_F(TrayProgram, AStatusNotifierHostShowsTheItemAndItsMenuAndDrivesTheProgram) {
  // Created before the program, so that the watcher is already there when the program looks for
  // one.
  Watcher watcher;
  ASSERT_TRUE(watcher.owns_name()) << "the test could not own " << kWatcherName;
  testing::x11::XTestClient x;
  ASSERT_NE(x.display(), nullptr);

  // Has to exist before the first call() writes into it, and is made before the program that gets
  // its path is started.
  fs::create_directories(home_ / "channel");
  // A patient quit limit: on a loaded machine an orderly quit may outlast the product's 1.5 s.
  Program program = start_idle(
      "sni", {"SCORVEL_TEST_CHANNEL=" + (home_ / "channel").string(), "SCORVEL_TEST_QUIT_LIMIT_MS=60000"},
      SCORVEL_TEST_PROGRAM);
  ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, kStepDeadline))
      << "the program never registered an item\n" << day_log();
  const ItemAddress item = watcher.items().front();
  // The log is written behind the program's back: the line may come a moment after the call.
  EXPECT_TRUE(eventually([&] { return log_count("Tray icon in use: StatusNotifierItem") == 1; }, kStepDeadline))
      << day_log();
  EXPECT_EQ(log_count("Tray icon in use: XEmbed"), 0u) << day_log();

  std::string failure;
  g_autoptr(GVariant) all = watcher.call(item, "org.freedesktop.DBus.Properties", "GetAll",
                                         g_variant_new("(s)", kItemInterface), &failure);
  ASSERT_NE(all, nullptr) << failure;
  g_autoptr(GVariant) properties = g_variant_get_child_value(all, 0);
  // A property that is absent or not a string reads as "(missing)", so the comparison fails with a
  // clear text.
  const auto text = [&](const char* name) {
    const gchar* value = nullptr;
    return g_variant_lookup(properties, name, "&s", &value) ? std::string(value) : std::string("(missing)");
  };
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Id"), "scorvel");
  EXPECT_EQ(text("Title"), "Scorvel - Screen annotation");
  EXPECT_EQ(tooltip_title(properties), "Scorvel - Screen annotation");
  // Starts as TRUE, so an absent property can't pass the second check by accident.
  gboolean item_is_menu = TRUE;
  EXPECT_TRUE(g_variant_lookup(properties, "ItemIsMenu", "b", &item_is_menu));
  EXPECT_FALSE(item_is_menu);
  const gchar* menu_path = nullptr;
  ASSERT_TRUE(g_variant_lookup(properties, "Menu", "&o", &menu_path));
  const std::string menu(menu_path);

  // The brand mark at each size panels use, alpha first in each pixel.
  g_autoptr(GVariant) pixmaps = g_variant_lookup_value(properties, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    g_autoptr(GVariant) pixmap = g_variant_get_child_value(pixmaps, i);
    int width = 0, height = 0;
    g_variant_get_child(pixmap, 0, "i", &width);
    g_variant_get_child(pixmap, 1, "i", &height);
    g_autoptr(GVariant) bytes = g_variant_get_child_value(pixmap, 2);
    gsize length = 0;
    // The pointer belongs to `bytes` and is valid only within this round of the loop. With an
    // element size of 1, `length` is in bytes: 16 x 16 pixels give 1024.
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
    sizes.push_back(width);
    EXPECT_EQ(width, height);
    ASSERT_EQ(length, static_cast<gsize>(width) * height * 4) << "pixmap " << width;
    const PixelDistance distance = distance_from_brand_mark(width, argb);
    // Edge pixels differ a little with the sampling; a wrong picture or byte order is far off.
    EXPECT_LE(distance.largest, 40) << "pixmap " << width;
    EXPECT_LE(distance.mean, 6.0) << "pixmap " << width;
  }
  // The order is part of the check: smallest first, each size once.
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 32, 48}));

  const std::vector<std::string> english = {"Screenshot", "-", "Settings", "Help", "About", "-", "Quit"};
  EXPECT_EQ(labels_of(read_menu(watcher, item, menu)), english);

  // A left click on the icon, as a panel reports it: drawing mode, the overlay shown.
  ASSERT_TRUE(x.mapped_windows_of(program.pid()).empty());
  g_autoptr(GVariant) activated =
      watcher.call(item, kItemInterface, "Activate", g_variant_new("(ii)", 10, 10), &failure);
  ASSERT_NE(activated, nullptr) << failure;
  EXPECT_TRUE(eventually([&] { return journal_has("toggle drawing requested", {{"reason", "tray"}}); }, kStepDeadline));
  EXPECT_TRUE(eventually([&] { return !x.mapped_windows_of(program.pid()).empty(); }, kStepDeadline))
      << "the overlay never showed\n" << day_log();
  // The menu's own click means nothing to the program.
  g_autoptr(GVariant) context_menu =
      watcher.call(item, kItemInterface, "ContextMenu", g_variant_new("(ii)", 10, 10), &failure);
  EXPECT_NE(context_menu, nullptr) << failure;

  // The interface language changes: the host is told, and the menu and tooltip read Chinese.
  const int updates = watcher.layout_updates(), tooltips = watcher.tooltip_updates();
  const nlohmann::json saved = call({{"command", "save_locale"}, {"args", {{"locale", "zh-CN"}}}});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  ASSERT_TRUE(eventually([&] { return watcher.layout_updates() > updates && watcher.tooltip_updates() > tooltips; },
                         kStepDeadline));
  const std::vector<MenuEntry> chinese_menu = read_menu(watcher, item, menu);
  EXPECT_EQ(labels_of(chinese_menu), (std::vector<std::string>{"截图", "-", "设置", "使用帮助", "关于", "-", "退出"}));
  // `properties` is a snapshot of the first reply and doesn't follow the program, so the tooltip
  // has to be fetched again.
  g_autoptr(GVariant) all_again = watcher.call(item, "org.freedesktop.DBus.Properties", "GetAll",
                                               g_variant_new("(s)", kItemInterface), &failure);
  ASSERT_NE(all_again, nullptr) << failure;
  g_autoptr(GVariant) properties_again = g_variant_get_child_value(all_again, 0);
  EXPECT_EQ(tooltip_title(properties_again), "Pemberlo Scorvel - 屏幕标注工具");

  // Quit from the host's menu: an orderly end.
  ASSERT_EQ(chinese_menu.size(), 7u);
  // Sent as panels send it, expecting no reply.
  g_dbus_connection_call(watcher.bus(), item.service.c_str(), menu.c_str(), kMenuInterface, "Event",
                         g_variant_new("(is@vu)", chinese_menu[6].id, "clicked",
                                       g_variant_new_variant(g_variant_new_int32(0)), 0u),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // The click named the entry by the id the program gave it; index 6 is the last of the seven
  // entries, "退出". Since that call asked for no reply, the end of the process is the first sign
  // that it arrived.
  auto ended = program.wait(kStepDeadline);
  ASSERT_TRUE(ended.has_value()) << "Quit did not end the program\n" << day_log();
  EXPECT_EQ(ended->code, 0) << program.err();
  EXPECT_TRUE(journal_has("quit requested", {{"reason", "tray"}}));
  EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos) << day_log();
}

// The windows of `pid` inside the tree under `window` (an XEmbed tray holds its icons there).
bool holds_window_of(Display* display, Window window, pid_t pid, testing::x11::XTestClient& x) {
  // Checks the window itself first and then goes down through its children, as an embedded icon
  // may sit several levels below the tray's outer window. The search ends at the first match.
  if (auto owner = x.pid_of(window); owner && static_cast<pid_t>(*owner) == pid) return true;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) found = holds_window_of(display, children[i], pid, x);
  // Xlib allocates the list and leaves it to the caller; it is null for a window without children.
  if (children) XFree(children);
  return found;
}

class TrayHost : public testing::x11::BackgroundProgram {
 public:
  TrayHost()
      : BackgroundProgram({"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                           "48", "--heighttype", "pixel", "--height", "48", "--SetDockType", "true"}) {}
};

TEST_F(TrayProgram, TheIconMovesToAWatcherThatComesLaterAndBackToTheTrayWhenItGoes) {
  testing::x11::XTestClient x;
  ASSERT_NE(x.display(), nullptr);
  TrayHost tray;
  ASSERT_GT(tray.pid(), 0) << "/usr/bin/trayer is missing (scripts/setup installs it)";
  // A running process is not yet a tray. Only the owner of this selection, the one for screen 0,
  // accepts icons, so the program is started after it has been taken.
  ASSERT_TRUE(eventually([&] {
    return XGetSelectionOwner(x.display(), XInternAtom(x.display(), "_NET_SYSTEM_TRAY_S0", False)) != None;
  }, kStepDeadline)) << "the tray host never took the tray selection";
  // Needs both processes: the outer windows are the tray's and only something inside them is the
  // program's.
  const auto in_tray = [&](pid_t pid) {
    for (const auto& placed : x.mapped_windows_of(tray.pid()))
      if (holds_window_of(x.display(), placed.window, pid, x)) return true;
    return false;
  };

  Program program = start_idle("moving");
  ASSERT_TRUE(eventually([&] { return in_tray(program.pid()); }, kStepDeadline))
      << "the icon never embedded in the tray\n" << day_log();
  EXPECT_TRUE(eventually([&] { return log_count("Tray icon in use: XEmbed system tray") == 1; }, kStepDeadline))
      << day_log();

  // Kept outside the scope below, because the name is looked up again after this watcher has gone.
  std::string item_name;
  {
    // The end of this scope is a step of the test: the destructor releases the name, which is what
    // the program has to notice.
    Watcher watcher;
    ASSERT_TRUE(watcher.owns_name());
    ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, kStepDeadline))
        << "the program never registered an item\n" << day_log();
    item_name = watcher.items().front().service;
    EXPECT_TRUE(eventually([&] { return log_count("Tray icon in use: StatusNotifierItem") == 1; }, kStepDeadline))
        << day_log();
    // Waited for, not checked once: the log line about the item doesn't say that the old window
    // has already left the tray.
    EXPECT_TRUE(eventually([&] { return !in_tray(program.pid()); }, kStepDeadline))
        << "the XEmbed icon stayed beside the item";
  }
  // The watcher is gone (a shell restarting): back to the tray, the item withdrawn.
  ASSERT_TRUE(eventually([&] { return log_count("Tray icon in use: XEmbed system tray") == 2; }, kStepDeadline))
      << day_log();
  EXPECT_TRUE(eventually([&] { return in_tray(program.pid()); }, kStepDeadline)) << "the icon never came back";
  // A watcher again: the program registers anew; the first item's name has been released.
  {
    Watcher watcher;
    // The new watcher starts with an empty list, so an entry in it can only come from a fresh
    // registration, and the log count of 2 confirms the second switch.
    ASSERT_TRUE(eventually([&] {
      return log_count("Tray icon in use: StatusNotifierItem") == 2 && !watcher.items().empty();
    }, kStepDeadline)) << day_log();
    EXPECT_FALSE(watcher.name_has_owner(item_name)) << "the first item's name is still taken";
    EXPECT_NE(watcher.items().front().service, item_name);
  }

  // The second watcher went away just above, so the quit comes while the program may still be
  // moving its icon back.
  program.expect_orderly_quit(kStepDeadline);
}

// A watcher that will not take the item: the icon goes to the XEmbed tray instead.
TEST_F(TrayProgram, AnItemTheWatcherRefusesFallsBackToTheXEmbedTray) {
  Watcher watcher(/*refusing=*/true);
  ASSERT_TRUE(watcher.owns_name());
  Program program = start_idle("refused");
  // This test starts no tray host, so the fallback is judged by the log and not by an embedded
  // window. Waiting for the last of the three lines comes first; the order is then checked on one
  // copy of the log.
  ASSERT_TRUE(eventually([&] { return log_count("Tray icon in use: XEmbed system tray") == 1; }, kStepDeadline))
      << day_log();
  const std::string log = day_log();
  // A missing line yields npos, the largest position. Without the first line this check fails;
  // without the failure line this one passes but the next fails. The last line is known to be
  // there from the wait above.
  EXPECT_LT(log.find("Tray icon in use: StatusNotifierItem"), log.find("The StatusNotifierItem tray icon failed"));
  EXPECT_LT(log.find("The StatusNotifierItem tray icon failed"), log.find("Tray icon in use: XEmbed system tray"));
  // The refusal may cost the program its item but must not end it.
  EXPECT_TRUE(program.running());
  program.expect_orderly_quit(kStepDeadline);
}

}  // namespace
}  // namespace scorvel::tray::live
