#include "platform/linux/clearable_view.h"

namespace scorvel::platform::linux_backend {

ClearableView::ClearableView(WebKitWebView* view, bool clearable)
    : layout_(gtk_layout_new(nullptr, nullptr)), view_(GTK_WIDGET(view)), clearable_(clearable) {
  gtk_layout_put(GTK_LAYOUT(layout_), view_, 0, 0);
  g_signal_connect_after(layout_, "size-allocate", G_CALLBACK(&ClearableView::on_layout_allocated), this);
  gtk_widget_show(view_);
  gtk_widget_show(layout_);
}

ClearableView::~ClearableView() {
  if (idle_) g_source_remove(idle_);
  g_signal_handlers_disconnect_by_data(layout_, this);
}

void ClearableView::on_layout_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  if (allocation->width == self->width_ && allocation->height == self->height_) return;
  self->width_ = allocation->width;
  self->height_ = allocation->height;
  self->fit_view();
  if (self->on_resized) self->on_resized(self->width_, self->height_);
}

// The view's size follows the layout's (plus the hidden rows); a request of its own is what
// GtkLayout allocates to its children.
void ClearableView::fit_view() {
  if (width_ <= 0 || height_ <= 0) return;
  gtk_widget_set_size_request(view_, width_, height_ + (clearable_ ? extra_ : 0));
}

void ClearableView::request_reset() {
  if (!clearable_ || idle_) return;
  // After the turn's redraw: every request of this turn shares one reset.
  idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ClearableView::on_idle, this, nullptr);
}

gboolean ClearableView::on_idle(gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  self->idle_ = 0;
  self->extra_ = self->extra_ == 1 ? 2 : 1;
  ++self->resets_;
  self->fit_view();
  return G_SOURCE_REMOVE;
}

}  // namespace scorvel::platform::linux_backend
