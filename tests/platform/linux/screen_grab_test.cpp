// A grab held where the X server wrote it (its shared memory) keeps its pixels while later grabs
// read the screen anew, and its memory serves the next grab once nobody holds it.

#include "x_session.h"

#include <cstdint>
#include <cstring>

#include "platform/linux/screen_grab.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

constexpr PhysicalRect kArea{40, 40, 64, 32};

// The held grab's pixel at the area's centre, 0xRRGGBB.
std::uint32_t centre_of(const HeldGrab& held) {
  const std::uint8_t* p = held.pixels.get() + std::size_t(held.height / 2) * held.stride + std::size_t(held.width / 2) * 4;
  return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

std::uint32_t centre_of(const BgraImage& image) {
  const std::uint8_t* p = &image.pixels[(std::size_t(image.height / 2) * image.width + image.width / 2) * 4];
  return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

TEST(ScreenGrab, AHeldGrabKeepsItsPixelsWhileLaterGrabsReadTheScreenAnew) {
  ASSERT_NO_FATAL_FAILURE(x_session::require_desktop());
  x_session::OtherClient other;
  ASSERT_TRUE(other.display());
  constexpr std::uint32_t kFirst = 0x3366cc, kSecond = 0xcc6633;
  const Window window = XCreateSimpleWindow(other.display(), other.root(), kArea.x - 10, kArea.y - 10, kArea.width + 20,
                                            kArea.height + 20, 0, 0, kFirst);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // where it was put, above everything
  XChangeWindowAttributes(other.display(), window, CWOverrideRedirect, &attributes);
  XMapRaised(other.display(), window);
  other.sync();
  LinuxScreenGrab grab;
  const auto screen_shows = [&](std::uint32_t colour) {
    return x_session::pump_until([&] {
      auto image = grab.grab(kArea);
      return image && centre_of(*image) == colour;
    });
  };
  ASSERT_TRUE(screen_shows(kFirst));

  auto held = grab.grab_held(kArea);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->stride, kArea.width * 4);
  EXPECT_EQ(centre_of(*held), kFirst);

  XSetWindowBackground(other.display(), window, kSecond);
  XClearWindow(other.display(), window);
  other.sync();
  ASSERT_TRUE(screen_shows(kSecond));
  auto second = grab.grab_held(kArea);
  ASSERT_TRUE(second);
  EXPECT_EQ(centre_of(*second), kSecond);
  EXPECT_EQ(centre_of(*held), kFirst) << "a later grab wrote into the held one";
  EXPECT_NE(second->pixels.get(), held->pixels.get());

  // Let go, the memory serves again: holding grabs one after another makes no new memory.
  const std::uint8_t* memory = second->pixels.get();
  held->pixels.reset();
  second->pixels.reset();
  auto third = grab.grab_held(kArea);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->pixels.get(), memory);
  EXPECT_EQ(centre_of(*third), kSecond);
  XDestroyWindow(other.display(), window);
  other.sync();
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
