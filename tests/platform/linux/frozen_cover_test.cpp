// The frozen picture over a view lets go only once the view has drawn its page's picture where
// the picture lies (opaque at its centre and corners), or at the latest after the bound: drawn
// here straight into image buffers, whole or in part as a window redraws.

#include "x_session.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/frozen_cover.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using x_session::pump_until;

constexpr int kWidth = 40, kHeight = 20;
constexpr std::uint32_t kCover = 0xff0000ff, kPage = 0xffff0000;

// A capture's marker: the colours the page shows in the top-left cells once it draws that capture.
const std::vector<std::uint32_t> kMarker = {0x050a0f, 0x0a050f, 0x0f0a05};

// What the view's page has drawn so far. A marked page is see-through but for its chrome (the
// right half) and its marker cells; a page of another capture shows other cells.
enum class Page { Transparent, Opaque, OpaqueButACorner, Marked, MarkedOtherwise };

void fill(cairo_t* cr, std::uint32_t rgb, int x, int y, int width, int height) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

gboolean draw_page(GtkWidget* view, cairo_t* cr, gpointer) {
  const auto page = Page(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "page")));
  if (page == Page::Transparent) return FALSE;
  if (page == Page::Marked || page == Page::MarkedOtherwise) {
    fill(cr, kPage & 0xffffff, kWidth / 2, 0, kWidth / 2, kHeight);
    for (std::size_t i = 0; i < kMarker.size(); ++i)
      fill(cr, page == Page::Marked ? kMarker[i] : kMarker[i] ^ 0x010101, int(i), 0, 1, 1);
    return FALSE;
  }
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  if (page == Page::OpaqueButACorner) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, kWidth - 6, kHeight - 6, 6, 6);
    cairo_fill(cr);
  }
  return FALSE;
}

class FrozenCoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(x_session::require_desktop());
    window = gtk_offscreen_window_new();
    view = gtk_drawing_area_new();
    gtk_widget_set_size_request(view, kWidth, kHeight);
    g_signal_connect(view, "draw", G_CALLBACK(&draw_page), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    // The window's own redraws would lay the view over the window's opaque background: the view
    // is drawn by the test alone.
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    gtk_widget_show_all(window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(view) && gtk_widget_get_allocated_width(view) == kWidth; }));
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i] = 0xff;  // blue
    show_frozen_cover(view, FrozenFrame{.width = kWidth, .height = kHeight, .stride = kWidth * 4, .pixels = pixels});
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
  }

  void page_draws(Page page) { g_object_set_data(G_OBJECT(view), "page", GINT_TO_POINTER(int(page))); }

  // The window redraws the view's columns [from, to): the colour left at (x, 10).
  std::uint32_t redraw(int from, int to, int x) {
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, to - from, kHeight);
    // Like the window's paint buffer: it starts at the redrawn area.
    cairo_surface_set_device_offset(buffer, -from, 0);
    cairo_t* cr = cairo_create(buffer);
    cairo_rectangle(cr, from, 0, to - from, kHeight);
    cairo_clip(cr);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
    const auto* row = cairo_image_surface_get_data(buffer) + 10 * cairo_image_surface_get_stride(buffer);
    const std::uint32_t colour = reinterpret_cast<const std::uint32_t*>(row)[x - from];
    cairo_surface_destroy(buffer);
    return colour;
  }
  std::uint32_t redraw_all() { return redraw(0, kWidth, kWidth / 2); }

  // Whether a redraw of the window was asked for since the last look (the look takes it).
  bool redraw_asked() {
    cairo_region_t* asked = gdk_window_get_update_area(gtk_widget_get_window(view));
    if (asked) cairo_region_destroy(asked);
    return asked != nullptr;
  }

  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
};

TEST_F(FrozenCoverTest, GoesWithTheFirstDrawingThatHoldsThePagesPictureOrAtTheBound) {
  struct Case {
    const char* name;
    Page page;
    bool released_at_once;
    std::uint32_t beneath;
  };
  const Case cases[] = {
      {"the page's picture drawn", Page::Opaque, true, kPage},
      {"nothing drawn yet", Page::Transparent, false, 0},
      {"one corner still clear", Page::OpaqueButACorner, false, kPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    page_draws(c.page);
    // Before the page said it painted, the picture covers whatever the view drew.
    EXPECT_EQ(redraw_all(), kCover);
    const auto asked = std::chrono::steady_clock::now();
    release_frozen_cover(view, 300ms);
    EXPECT_EQ(redraw_all(), c.released_at_once ? c.beneath : kCover);
    EXPECT_EQ(redraw_all(), c.released_at_once ? c.beneath : kCover);
    if (c.released_at_once) continue;
    ASSERT_TRUE(pump_until([&] { return redraw_all() == c.beneath; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms) << "the picture went before the bound";
  }
}

TEST_F(FrozenCoverTest, ARedrawOfPartOfTheViewJudgesOnlyThePointsItDrew) {
  page_draws(Page::Transparent);
  release_frozen_cover(view, 10s);
  EXPECT_EQ(redraw_all(), kCover);
  // The page's picture arrives in two updates, left half then right half.
  page_draws(Page::Opaque);
  EXPECT_EQ(redraw(0, kWidth / 2, 5), kCover) << "the right half was last seen clear";
  EXPECT_EQ(redraw(kWidth / 2, kWidth, 35), kPage);
  EXPECT_EQ(redraw_all(), kPage);
}

// A backdrop covers the view until the view shows the capture's marker; the drawing that shows it
// already has the picture beneath the page wherever it reaches, and only what it did not reach is
// drawn again (a screen-sized redraw more as the capture layer appears costs the busy UI thread).
TEST_F(FrozenCoverTest, TheDrawingThatShowsTheMarkerHasThePictureBeneathThePage) {
  struct Case {
    const char* name;
    Page page;
    int from, to;  // the columns that drawing reaches
    std::uint32_t chrome_in_that_drawing;
    int marker_reports;
    bool drawn_again;  // what that drawing did not reach
  };
  const Case cases[] = {
      {"the whole view drawn with the marker", Page::Marked, 0, kWidth, kPage, 1, false},
      {"the marker's side drawn", Page::Marked, 0, kWidth / 2 + 4, kPage, 1, true},
      {"another capture's marker", Page::MarkedOtherwise, 0, kWidth, kCover, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i] = 0xff;  // blue
    int reports = 0;
    show_frozen_cover(view, FrozenFrame{.width = kWidth, .height = kHeight, .stride = kWidth * 4, .pixels = pixels,
                                        .marker = kMarker},
                      [&reports] { ++reports; });
    page_draws(Page::Transparent);
    EXPECT_EQ(redraw_all(), kCover);
    page_draws(c.page);
    (void)redraw_asked();
    EXPECT_EQ(redraw(c.from, c.to, kWidth / 2 + 2), c.chrome_in_that_drawing);
    EXPECT_EQ(reports, c.marker_reports);
    EXPECT_EQ(redraw_asked(), c.drawn_again);
    // Where the page is see-through the picture shows, covering or beneath.
    EXPECT_EQ(redraw(c.from, c.to, 5), kCover);
    EXPECT_EQ(redraw_all(), c.marker_reports ? kPage : kCover);
  }
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
