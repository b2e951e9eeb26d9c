#include "platform/linux/clearable_view.h"

#include <utility>

namespace scorvel::platform::linux_backend {

ClearableView::ClearableView(WebKitWebView* view, bool clearable)
    : layout_(gtk_layout_new(nullptr, nullptr)), view_(GTK_WIDGET(view)), clearable_(clearable) {
  gtk_layout_put(GTK_LAYOUT(layout_), view_, 0, 0);
  g_signal_connect_after(layout_, "size-allocate", G_CALLBACK(&ClearableView::on_layout_allocated), this);
  g_signal_connect(view_, "unmap", G_CALLBACK(&ClearableView::on_view_unmapped), this);
  g_signal_connect(view_, "map", G_CALLBACK(&ClearableView::on_view_mapped), this);
  gtk_widget_show(view_);
  gtk_widget_show(layout_);
}

ClearableView::~ClearableView() {
  if (idle_) g_source_remove(idle_);
  if (request_idle_) g_source_remove(request_idle_);
  g_signal_handlers_disconnect_by_data(layout_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void ClearableView::on_view_unmapped(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  // Hidden before the page drew after a renewal, the store still has one of the heights from
  // before it.
  if (!self->renewing_) {
    self->hidden_extra_ = self->extra_;
    self->hidden_previous_ = self->previous_extra_;
  }
  self->renewing_ = false;
  self->reset_waiting_ = false;
  self->avoided_extra_ = 0;
}

void ClearableView::on_view_mapped(GtkWidget*, gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  if (!std::exchange(self->renew_on_map_, false)) return;
  // None of the heights the store may still have, nor the one given while hidden.
  int fresh = 1;
  while (fresh == self->extra_ || fresh == self->hidden_extra_ || fresh == self->hidden_previous_) ++fresh;
  self->avoided_extra_ = self->hidden_extra_;
  self->renewing_ = true;
  self->set_extra(fresh);
}

void ClearableView::on_layout_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  if (allocation->width == self->width_ && allocation->height == self->height_) {
    self->allocate_view();  // the layout allocated its child at the child's request
    return;
  }
  self->width_ = allocation->width;
  self->height_ = allocation->height;
  self->allocate_view();
  // A request made during an allocation is lost: it follows once the allocation is over.
  if (!self->request_idle_)
    self->request_idle_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &ClearableView::on_request_idle, self, nullptr);
  if (self->on_resized) self->on_resized(self->width_, self->height_);
}

gboolean ClearableView::on_request_idle(gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  self->request_idle_ = 0;
  self->fit_view();
  return G_SOURCE_REMOVE;
}

int ClearableView::view_height() const { return height_ + (clearable_ ? extra_ : 0); }

// The view's size follows the layout's (plus the hidden rows). GtkLayout allocates a child at the
// child's request, so the request says the same; the view is also allocated at once, without
// waiting for (or depending on) the next layout pass.
void ClearableView::fit_view() {
  if (width_ <= 0 || height_ <= 0) return;
  gtk_widget_set_size_request(view_, width_, view_height());
  allocate_view();
}

void ClearableView::allocate_view() {
  if (width_ <= 0 || height_ <= 0) return;
  GtkAllocation now;
  gtk_widget_get_allocation(view_, &now);
  if (now.x == 0 && now.y == 0 && now.width == width_ && now.height == view_height()) return;
  gtk_widget_get_preferred_size(view_, nullptr, nullptr);  // GTK allocates only measured widgets
  GtkAllocation wanted{0, 0, width_, view_height()};
  gtk_widget_size_allocate(view_, &wanted);
}

void ClearableView::expect_size(int width, int height) {
  if (width <= 0 || height <= 0 || (width == width_ && height == height_)) return;
  width_ = width;
  height_ = height;
  gtk_widget_set_size_request(view_, width_, view_height());
  if (on_resized) on_resized(width_, height_);
}

void ClearableView::request_reset() {
  if (!clearable_) return;
  if (renewing_) {
    reset_waiting_ = true;
    return;
  }
  if (idle_) return;
  // After the turn's redraw: every request of this turn shares one reset.
  idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ClearableView::on_idle, this, nullptr);
}

gboolean ClearableView::on_idle(gpointer data) {
  auto* self = static_cast<ClearableView*>(data);
  self->idle_ = 0;
  if (self->renewing_) {
    self->reset_waiting_ = true;
  } else if (!gtk_widget_get_mapped(self->view_)) {
    // A hidden view draws nothing: a height apart from its store's is all its next showing needs.
    const int fresh = third_extra(self->hidden_extra_, self->hidden_previous_);
    if (self->extra_ != fresh) self->set_extra(fresh);
  } else {
    self->set_extra(self->next_extra());
  }
  return G_SOURCE_REMOVE;
}

int ClearableView::third_extra(int a, int b) {
  int extra = 1;
  while (extra == a || extra == b) ++extra;
  return extra;
}

void ClearableView::set_extra(int extra) {
  previous_extra_ = extra_;
  extra_ = extra;
  ++resets_;
  fit_view();
}

int ClearableView::next_extra() const {
  // 1 and 2 in turn, or the two that are not the avoided height.
  for (int extra = 1; extra <= 3; ++extra)
    if (extra != extra_ && extra != avoided_extra_) return extra;
  return 1;
}

void ClearableView::renew_store() {
  if (!clearable_) return;
  const bool mapped = gtk_widget_get_mapped(view_);
  if (!mapped) renew_on_map_ = true;
  const int store = mapped ? extra_ : hidden_extra_, before = mapped ? previous_extra_ : hidden_previous_;
  avoided_extra_ = store;
  renewing_ = true;
  if (const int fresh = third_extra(store, before); extra_ != fresh) set_extra(fresh);
}

void ClearableView::renewal_drawn() {
  if (!renewing_) return;
  renewing_ = false;
  if (std::exchange(reset_waiting_, false)) request_reset();
}

}  // namespace scorvel::platform::linux_backend
