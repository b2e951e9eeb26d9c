#include "platform/linux/tray.h"

#include <gtk/gtk.h>

#include <cstring>

namespace scorvel::platform::linux_backend {

namespace {

bool gtk_available() {
  static const bool ready = [] {
    if (!g_get_prgname()) g_set_prgname("scorvel");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

GdkPixbuf* to_pixbuf(const TrayIconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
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
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkWidget* menu = nullptr;
  TrayCallbacks callbacks;
  std::vector<TrayMenuItem> items;

  ~Impl() {
    if (menu) release_menu(menu);
    if (icon) g_object_unref(icon);
  }

  static void release_menu(GtkWidget* old) {
    gtk_widget_destroy(old);
    g_object_unref(old);
  }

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
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(self->menu), nullptr, nullptr, gtk_status_icon_position_menu, status_icon, button,
                   time);
    G_GNUC_END_IGNORE_DEPRECATIONS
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
      // The old menu may be the one whose item is being activated right now: drop it later.
      g_idle_add(
          [](gpointer old) -> gboolean {
            release_menu(static_cast<GtkWidget*>(old));
            return G_SOURCE_REMOVE;
          },
          menu);
    }
    menu = fresh;
    items = std::move(new_items);
  }
};

LinuxTray::LinuxTray() : impl_(std::make_unique<Impl>()) {}

LinuxTray::~LinuxTray() = default;

std::expected<void, std::string> LinuxTray::create(const TrayIconImage& icon, std::string tooltip,
                                                   std::vector<TrayMenuItem> menu, TrayCallbacks callbacks) {
  if (!gtk_available()) return std::unexpected(std::string("cannot open the display"));
  if (impl_->icon) return std::unexpected(std::string("the tray icon exists already"));
  GdkPixbuf* pixbuf = to_pixbuf(icon);
  if (!pixbuf) return std::unexpected(std::string("invalid tray icon image"));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* status_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  if (!status_icon) return std::unexpected(std::string("cannot create the tray icon"));
  gtk_status_icon_set_name(status_icon, "scorvel");
  gtk_status_icon_set_title(status_icon, tooltip.c_str());
  gtk_status_icon_set_tooltip_text(status_icon, tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  impl_->icon = status_icon;
  impl_->callbacks = std::move(callbacks);
  impl_->build_menu(std::move(menu));
  g_signal_connect(status_icon, "button-press-event", G_CALLBACK(Impl::on_button_press), impl_.get());
  g_signal_connect(status_icon, "button-release-event", G_CALLBACK(Impl::on_button_release), impl_.get());
  g_signal_connect(status_icon, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
  g_signal_connect(status_icon, "popup-menu", G_CALLBACK(Impl::on_popup), impl_.get());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(status_icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {};
}

std::expected<void, std::string> LinuxTray::set_menu(std::vector<TrayMenuItem> menu) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  impl_->build_menu(std::move(menu));
  return {};
}

std::expected<void, std::string> LinuxTray::set_tooltip(std::string tooltip) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(impl_->icon, tooltip.c_str());
  gtk_status_icon_set_title(impl_->icon, tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {};
}

void LinuxTray::set_visible(bool visible) {
  if (!impl_->icon) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(impl_->icon, visible ? TRUE : FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::expected<void, std::string> LinuxTray::set_icon(const TrayIconImage& icon) {
  if (!impl_->icon) return std::unexpected(std::string("no tray icon"));
  GdkPixbuf* pixbuf = to_pixbuf(icon);
  if (!pixbuf) return std::unexpected(std::string("invalid tray icon image"));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_from_pixbuf(impl_->icon, pixbuf);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(pixbuf);
  return {};
}

bool LinuxTray::embedded() const {
  if (!impl_->icon) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(impl_->icon) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void LinuxTray::activate_menu_item(const std::string& id) {
  if (!impl_->menu) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(impl_->menu));
  for (GList* node = children; node; node = node->next) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(node->data), "scorvel-id"));
    if (item_id && id == item_id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(node->data));
      break;
    }
  }
  g_list_free(children);
}

}  // namespace scorvel::platform::linux_backend
