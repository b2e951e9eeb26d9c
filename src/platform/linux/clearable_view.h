#pragma once
// WebKitGTK's non-composited backing store (2.50) lays each update of a view over the last one,
// so pixels a transparent page makes transparent again (ink erased, undone or cleared, a preview
// that moved) keep their old colour on the screen. A view given a new size drops that store and
// repaints into an empty one. This helper keeps the view in a GtkLayout, one pixel taller than
// the window (the extra rows lie outside it), and on request toggles that extra height between
// one and two pixels: the visible part never changes size, the store is fresh.
//
// Requests are coalesced: at most one reset per main-loop turn; a request that comes after a
// reset was made always gets one of its own, so the last request of a gesture is never lost.
//
// WebKit makes a new store only when an update comes at another size than the store's, and a
// hidden view sends none: its store keeps the picture it had when it was hidden, and a page
// shown again lays its first frames over that, also when the view was toggled back and forth
// meanwhile. renew_store() is for a view about to show a new page state over that picture. A
// height given while hidden reaches the page only after the first frames it paints once shown,
// laid over that picture, so a view renewed while hidden gets another new height as it is shown.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>

namespace scorvel::platform::linux_backend {

class ClearableView {
 public:
  // Places `view` in a new GtkLayout (widget()). Without `clearable` the view fills the layout
  // exactly and requests do nothing (composited or opaque views).
  ClearableView(WebKitWebView* view, bool clearable);
  ~ClearableView();
  ClearableView(const ClearableView&) = delete;
  ClearableView& operator=(const ClearableView&) = delete;

  GtkWidget* widget() const { return layout_; }
  bool clearable() const { return clearable_; }

  // The window was given this size (logical pixels) while it may not be allocated yet (hidden):
  // the page hears of it now, not only once the window is shown.
  void expect_size(int width, int height);

  // The page made pixels transparent again: give the view a fresh backing store soon.
  void request_reset();
  // The view is about to show a new page state and must not show what its store holds: it gets
  // at once a height its store was not drawn at (neither of its last two, as a reset just before
  // may not have reached the store yet), and resets wait until renewal_drawn(): a reset back to
  // one of those heights before the page has drawn at the new one would bring the store back.
  // Until it is hidden again no reset comes back to the height it had before the renewal.
  void renew_store();
  // The page has drawn since the renewal (the caller saw its new state on the view).
  void renewal_drawn();

  // Resets made so far (for logs and tests).
  std::uint64_t resets() const { return resets_; }

  // The visible size (the layout's, in logical pixels); 0 before the first allocation.
  int width() const { return width_; }
  int height() const { return height_; }
  // Called when the visible size changed: the view itself is taller, its page must not use its
  // own height.
  std::function<void(int width, int height)> on_resized;

 private:
  static void on_layout_allocated(GtkWidget* layout, GdkRectangle* allocation, gpointer self);
  static gboolean on_idle(gpointer self);
  static gboolean on_request_idle(gpointer self);
  static void on_view_unmapped(GtkWidget* view, gpointer self);
  static void on_view_mapped(GtkWidget* view, gpointer self);
  int next_extra() const;
  // The height that is neither of `a` and `b`.
  static int third_extra(int a, int b);
  void set_extra(int extra);
  int view_height() const;
  void fit_view();
  void allocate_view();

  GtkWidget* layout_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool clearable_ = false;
  int width_ = 0;
  int height_ = 0;
  int extra_ = 1;  // rows of the view below the window: toggled between 1 and 2 (3 after a renewal)
  int previous_extra_ = 0;  // extra_ before its last change
  // extra_ and previous_extra_ when the view was last unmapped: its store has one of them (the
  // update at the newer one may not have come before the view was hidden).
  int hidden_extra_ = 0;
  int hidden_previous_ = 0;
  int avoided_extra_ = 0;  // the height no reset goes back to, after a renewal
  bool renewing_ = false;  // renewed, and the page has not been seen drawing since
  bool reset_waiting_ = false;  // a reset asked for while renewing
  bool renew_on_map_ = false;  // renewed while hidden: renewed again as it is shown
  guint idle_ = 0;
  guint request_idle_ = 0;
  std::uint64_t resets_ = 0;
};

}  // namespace scorvel::platform::linux_backend
