/*
 * Shows the tray icon through a GtkStatusIcon and turns its GTK signals into TrayEvents calls. The
 * public methods forward to Impl, whose address is the data pointer of the signal handlers, so it
 * sits on the heap and disconnects them before it goes. The menu is never edited in place: each
 * change builds a new GtkMenu and retires the old one from the main loop. Every item except
 * separators carries its id as object data, which serves both a user's choice and
 * activate_menu_item.
 */
#include "platform/linux/tray_xembed.h"

#include <gtk/gtk.h>

#include <array>
#include <cstring>

#include "platform/linux/gtk_compat.h"
#include "platform/linux/handles.h"

namespace scorvel::platform::linux_backend {

namespace {

// Null when the picture is not whole or the pixbuf cannot be allocated.
GRef<GdkPixbuf> to_pixbuf(const TrayIconImage& icon) {
  if (!tray_image_valid(icon)) return nullptr;
  auto pixbuf = adopt_ref(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height));
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  // Source rows are packed tightly while the pixbuf chooses its own stride, so rows are copied one
  // at a time. The cast keeps `y * stride` from overflowing an int.
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride, icon.rgba.data() + y * row, row);
  return pixbuf;
}

// GDK numbers the buttons 1, 2, 3 for left, middle, right. Extra buttons, such as 8, also count as
// left.
TrayMouseButton button_of(guint button) {
  switch (button) {
    case 2: return TrayMouseButton::Middle;
    case 3: return TrayMouseButton::Right;
    default: return TrayMouseButton::Left;
  }
}

}  // namespace

bool tray_image_valid(const TrayIconImage& icon) {
  // The signs are checked first, as a negative size would turn into a huge unsigned one. A 32 x 32
  // picture must have exactly 4096 bytes.
  return icon.width > 0 && icon.height > 0 &&
         icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
}

struct XEmbedTrayIcon::Impl {
  explicit Impl(TrayEvents& sink) : events(sink) {}

  TrayEvents& events;
  GRef<GtkStatusIcon> icon;
  // Declared after the icon, so they are disconnected before the icon is released.
  std::array<SignalConnection, 4> icon_signals;
  GRef<GtkWidget> menu;  // sunk: the reference is ours

  ~Impl() {
    // Handlers go first, so that hiding the icon cannot call back into an object being destroyed.
    for (auto& connection : icon_signals) connection.disconnect();
    if (icon) compat::status_icon_set_visible(icon.get(), false);
    if (menu) {
      forget_menu(menu.get());
      release_menu(std::move(menu));
    }
  }

  // The menu's items stop calling this object (an activation in progress still completes).
  void forget_menu(GtkWidget* old) {
    // The list is a fresh copy to be freed here, but the widgets in it are only borrowed.
    // Separators have no handler, so nothing matches for them.
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(old));
    for (GList* node = children; node; node = node->next) g_signal_handlers_disconnect_by_data(node->data, this);
  }

  // Destroying makes GTK tear the menu and its items down; our own reference is dropped when `old`
  // goes out of scope.
  static void release_menu(GRef<GtkWidget> old) { gtk_widget_destroy(old.get()); }

  static void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "scorvel-id"));
    // The id is copied into a temporary string for this call, so it stays valid even if the
    // handler replaces the menu.
    if (id) self->events.menu_chosen(id);
  }

  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    TrayIconEvent ours;
    // GDK reports a double click as press, release, press, double press, release. The listener
    // therefore gets Click down, Click up, Click down, DoubleClick down, Click up. A triple press
    // matches neither type below and is dropped.
    ours.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
    ours.button = button_of(event->button);
    ours.state = TrayButtonState::Down;
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) self->events.icon_event(ours);
    // FALSE lets GTK go on with its own handling, which emits "activate" and "popup-menu"; TRUE
    // would silence both.
    return FALSE;
  }

  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->events.icon_event({.kind = TrayIconEvent::Kind::Click,
                             .button = button_of(event->button),
                             .state = TrayButtonState::Up});
    return FALSE;
  }

  static void on_activate(GtkStatusIcon*, gpointer data) { static_cast<Impl*>(data)->events.activated(); }

  static void on_popup(GtkStatusIcon* status_icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->menu) return;
    compat::status_icon_popup_menu(status_icon, GTK_MENU(self->menu.get()), button, time);
  }

  void build_menu(const std::vector<TrayMenuItem>& items) {
    GtkWidget* fresh = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget = nullptr;
      if (item.separator()) {
        widget = gtk_separator_menu_item_new();
      } else {
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        // The item owns this copy of the id and frees it when it is finalized, so `items` need not
        // outlive the call.
        g_object_set_data_full(G_OBJECT(widget), "scorvel-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fresh), widget);
      // Popping up the menu shows only the menu itself, so each item has to be shown on its own.
      gtk_widget_show(widget);
    }
    // A new menu starts with a floating reference. Sinking it makes that reference ours, and
    // adopt_ref below takes it over without adding another.
    g_object_ref_sink(fresh);
    if (menu) {
      // The old menu may be the one whose item is being activated right now: it stops calling
      // us at once and is dropped later, even when this object is gone by then.
      forget_menu(menu.get());
      g_idle_add(
          [](gpointer old) -> gboolean {
            // Takes back the reference that menu.release() gave up. Only the widget is passed to
            // the idle call, never this object.
            release_menu(adopt_ref(static_cast<GtkWidget*>(old)));
            return G_SOURCE_REMOVE;
          },
          menu.release());
    }
    menu = adopt_ref(fresh);
  }
};

XEmbedTrayIcon::XEmbedTrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XEmbedTrayIcon::~XEmbedTrayIcon() = default;

std::expected<std::unique_ptr<XEmbedTrayIcon>, std::string> XEmbedTrayIcon::create(const TrayContent& content,
                                                                                   TrayEvents& events) {
  auto pixbuf = to_pixbuf(content.icon);
  if (!pixbuf) return std::unexpected(std::string("invalid tray icon image"));
  auto status_icon = adopt_ref(compat::status_icon_new(pixbuf.get()));
  if (!status_icon) return std::unexpected(std::string("cannot create the tray icon"));
  auto impl = std::make_unique<Impl>(events);
  // `raw` stays valid after the move below, since `impl` then owns the same icon.
  GtkStatusIcon* raw = status_icon.get();
  // No gtk_status_icon_set_name: the icon's window is shown by then, and renaming it hides,
  // unrealizes and shows it again, which leaves GDK thawing updates it never froze (an assertion
  // in the log at start). Its class is the program's name anyway.
  compat::status_icon_set_tooltip(raw, content.tooltip.c_str());
  impl->icon = std::move(status_icon);
  // Built before the signals are connected, so a right click finds a menu.
  impl->build_menu(content.menu);
  Impl* self = impl.get();
  impl->icon_signals = {
      SignalConnection(raw, g_signal_connect(raw, "button-press-event", G_CALLBACK(Impl::on_button_press), self)),
      SignalConnection(raw,
                       g_signal_connect(raw, "button-release-event", G_CALLBACK(Impl::on_button_release), self)),
      SignalConnection(raw, g_signal_connect(raw, "activate", G_CALLBACK(Impl::on_activate), self)),
      SignalConnection(raw, g_signal_connect(raw, "popup-menu", G_CALLBACK(Impl::on_popup), self)),
  };
  compat::status_icon_set_visible(raw, content.visible);
  return std::unique_ptr<XEmbedTrayIcon>(new XEmbedTrayIcon(std::move(impl)));
}

void XEmbedTrayIcon::set_menu(const std::vector<TrayMenuItem>& menu) { impl_->build_menu(menu); }

void XEmbedTrayIcon::set_tooltip(const std::string& tooltip) {
  compat::status_icon_set_tooltip(impl_->icon.get(), tooltip.c_str());
}

void XEmbedTrayIcon::set_icon(const TrayIconImage& icon) {
  // An unusable picture is ignored and the previous one stays.
  if (auto pixbuf = to_pixbuf(icon)) compat::status_icon_set_pixbuf(impl_->icon.get(), pixbuf.get());
}

void XEmbedTrayIcon::set_visible(bool visible) { compat::status_icon_set_visible(impl_->icon.get(), visible); }

bool XEmbedTrayIcon::embedded() const { return compat::status_icon_embedded(impl_->icon.get()); }

// Activates the GTK item itself, so the choice reaches menu_chosen through on_item_activate, just
// as a user's click does. With duplicate ids the first item wins.
void XEmbedTrayIcon::activate_menu_item(const std::string& id) {
  if (!impl_->menu) return;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(impl_->menu.get()));
  for (GList* node = children; node; node = node->next) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(node->data), "scorvel-id"));
    if (item_id && id == item_id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(node->data));
      // The list holds no references and the handler may have replaced the menu, so the walk ends
      // here.
      break;
    }
  }
}

}  // namespace scorvel::platform::linux_backend
