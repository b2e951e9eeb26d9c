#include "platform/linux/tray.h"

#include <gtk/gtk.h>

#include <array>
#include <cstring>

#include "platform/linux/gtk_compat.h"
#include "platform/linux/handles.h"

namespace scorvel::platform::linux_backend {

namespace {

bool gtk_available() {
  static const bool ready = [] {
    if (!g_get_prgname()) g_set_prgname("scorvel");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

GRef<GdkPixbuf> to_pixbuf(const TrayIconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return nullptr;
  auto pixbuf = adopt_ref(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height));
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride, icon.rgba.data() + y * row, row);
  return pixbuf;
}

TrayMouseButton button_of(guint button) {
  switch (button) {
    case 2: return TrayMouseButton::Middle;
    case 3: return TrayMouseButton::Right;
    default: return TrayMouseButton::Left;
  }
}

}  // namespace

struct LinuxTray::Impl {
  GRef<GtkStatusIcon> icon;
  // Declared after the icon, so they are disconnected before the icon is released.
  std::array<SignalConnection, 4> icon_signals;
  GRef<GtkWidget> menu;  // sunk: the reference is ours
  TrayCallbacks callbacks;
  std::vector<TrayMenuItem> items;

  ~Impl() {
    for (auto& connection : icon_signals) connection.disconnect();
    if (menu) {
      forget_menu(menu.get());
      release_menu(std::move(menu));
    }
  }

  // The menu's items stop calling this object (an activation in progress still completes).
  void forget_menu(GtkWidget* old) {
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(old));
    for (GList* node = children; node; node = node->next) g_signal_handlers_disconnect_by_data(node->data, this);
  }

  static void release_menu(GRef<GtkWidget> old) { gtk_widget_destroy(old.get()); }

  void deliver_menu(const std::string& id) {
    // Copied: the handler may replace the menu (a language change) while it runs.
    auto on_menu = callbacks.on_menu;
    if (on_menu) on_menu(id);
  }
  void deliver_icon_event(const TrayIconEvent& event) {
    auto on_event = callbacks.on_icon_event;
    if (on_event) on_event(event);
  }

  static void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "scorvel-id"));
    if (id) self->deliver_menu(id);
  }

  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    TrayIconEvent ours;
    ours.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
    ours.button = button_of(event->button);
    ours.state = TrayButtonState::Down;
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) self->deliver_icon_event(ours);
    return FALSE;
  }

  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->deliver_icon_event({.kind = TrayIconEvent::Kind::Click,
                              .button = button_of(event->button),
                              .state = TrayButtonState::Up});
    return FALSE;
  }

  static void on_activate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto activate = self->callbacks.on_activate;
    if (activate) activate();
  }

  static void on_popup(GtkStatusIcon* status_icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->menu) return;
    compat::status_icon_popup_menu(status_icon, GTK_MENU(self->menu.get()), button, time);
  }

  void build_menu(std::vector<TrayMenuItem> new_items) {
    GtkWidget* fresh = gtk_menu_new();
    for (const auto& item : new_items) {
      GtkWidget* widget = nullptr;
      if (item.separator()) {
        widget = gtk_separator_menu_item_new();
      } else {
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_object_set_data_full(G_OBJECT(widget), "scorvel-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fresh), widget);
      gtk_widget_show(widget);
    }
    g_object_ref_sink(fresh);
    if (menu) {
      // The old menu may be the one whose item is being activated right now: it stops calling
      // us at once and is dropped later, even when this object is gone by then.
      forget_menu(menu.get());
      g_idle_add(
          [](gpointer old) -> gboolean {
            release_menu(adopt_ref(static_cast<GtkWidget*>(old)));
            return G_SOURCE_REMOVE;
          },
          menu.release());
    }
    menu = adopt_ref(fresh);
    items = std::move(new_items);
  }
};

LinuxTray::LinuxTray() : impl_(std::make_unique<Impl>()) {}

LinuxTray::~LinuxTray() = default;

std::expected<void, std::string> LinuxTray::create(const TrayIconImage& icon, std::string tooltip,
                                                   std::vector<TrayMenuItem> menu, TrayCallbacks callbacks) {
  if (!gtk_available()) return std::unexpected(std::string("cannot open the display"));
  if (impl_->icon) return std::unexpected(std::string("the tray icon exists already"));
  auto pixbuf = to_pixbuf(icon);
  if (!pixbuf) return std::unexpected(std::string("invalid tray icon image"));
  auto status_icon = adopt_ref(compat::status_icon_new(pixbuf.get()));
  if (!status_icon) return std::unexpected(std::string("cannot create the tray icon"));
  GtkStatusIcon* raw = status_icon.get();
  compat::status_icon_set_name(raw, "scorvel");
  compat::status_icon_set_tooltip(raw, tooltip.c_str());
  impl_->icon = std::move(status_icon);
  impl_->callbacks = std::move(callbacks);
  impl_->build_menu(std::move(menu));
  Impl* self = impl_.get();
  impl_->icon_signals = {
      SignalConnection(raw, g_signal_connect(raw, "button-press-event", G_CALLBACK(Impl::on_button_press), self)),
      SignalConnection(raw,
                       g_signal_connect(raw, "button-release-event", G_CALLBACK(Impl::on_button_release), self)),
      SignalConnection(raw, g_signal_connect(raw, "activate", G_CALLBACK(Impl::on_activate), self)),
      SignalConnection(raw, g_signal_connect(raw, "popup-menu", G_CALLBACK(Impl::on_popup), self)),
  };
  compat::status_icon_set_visible(raw, true);
  return {};
}

std::expected<void, std::string> LinuxTray::set_menu(std::vector<TrayMenuItem> menu) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  impl_->build_menu(std::move(menu));
  return {};
}

std::expected<void, std::string> LinuxTray::set_tooltip(std::string tooltip) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  compat::status_icon_set_tooltip(impl_->icon.get(), tooltip.c_str());
  return {};
}

void LinuxTray::set_visible(bool visible) {
  if (!impl_->icon) return;
  compat::status_icon_set_visible(impl_->icon.get(), visible);
}

std::expected<void, std::string> LinuxTray::set_icon(const TrayIconImage& icon) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  auto pixbuf = to_pixbuf(icon);
  if (!pixbuf) return std::unexpected(std::string("invalid tray icon image"));
  compat::status_icon_set_pixbuf(impl_->icon.get(), pixbuf.get());
  return {};
}

bool LinuxTray::embedded() const {
  if (!impl_->icon) return false;
  return compat::status_icon_embedded(impl_->icon.get());
}

void LinuxTray::activate_menu_item(const std::string& id) {
  if (!impl_->menu) return;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(impl_->menu.get()));
  for (GList* node = children; node; node = node->next) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(node->data), "scorvel-id"));
    if (item_id && id == item_id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(node->data));
      break;
    }
  }
}

}  // namespace scorvel::platform::linux_backend
