#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/allocator.h"
#include "platform/linux/own_environment.h"
#include "util/pixel_buffers.h"

namespace scorvel::platform::linux_backend {
namespace {

// Under a sanitizer the sanitizer's allocator serves malloc, and glibc's rule (and its count of
// mapped bytes) is not in play: only the settings can be checked there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif
#else
constexpr bool kGlibcAllocator = true;
#endif

// A 1080p frame freed and made again, as each capture does: glibc's own rule maps the first one
// and then serves the next from an arena, which keeps the pages once it is freed. The settings
// reach the web processes through the environment, unless the user set them.
TEST(Allocator, AScreenSizedBufferIsMappedEachTimeSoItsPagesGoBackWhenFreed) {
  ::unsetenv("MALLOC_MMAP_THRESHOLD_");
  ::setenv("MALLOC_ARENA_MAX", "2", 1);  // the user's own
  tune_allocator();
  // The web processes started from here inherit the settings, where the user set none.
  EXPECT_STREQ(std::getenv("MALLOC_MMAP_THRESHOLD_"), "1048576");
  EXPECT_STREQ(std::getenv("MALLOC_ARENA_MAX"), "2");
  std::vector<std::string> added(own_variables_added().begin(), own_variables_added().end());
  EXPECT_THAT(added, ::testing::Contains("MALLOC_MMAP_THRESHOLD_"));
  EXPECT_THAT(added, ::testing::Not(::testing::Contains("MALLOC_ARENA_MAX")));

  if (!kGlibcAllocator) return;
  constexpr std::size_t kFrame = std::size_t{1920} * 1080 * 4;
  for (int round = 1; round <= 3; ++round) {
    void* frame = std::malloc(kFrame);
    ASSERT_NE(frame, nullptr);
    std::memset(frame, round, kFrame);
    asm volatile("" : : "r"(frame) : "memory");  // kept, not optimised away
    EXPECT_GE(mallinfo2().hblkhd, kFrame) << "frame " << round << " came from an arena";
    std::free(frame);
  }
}

// The KiB of huge pages in this process's mapping that holds `address`, from /proc/self/smaps.
long anon_huge_kib_at(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
      return std::stol(line.substr(14));
    }
  }
  return -1;
}

// A new screen buffer of the pixel buffer pool asks for huge pages before its first write, where
// the system gives them on request (the first write then costs a few faults instead of thousands).
TEST(Allocator, ANewScreenBufferOfThePoolComesOnHugePagesWhereTheSystemHasThem) {
  tune_allocator();
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(enabled, mode);
  auto buffer = util::pixel_buffers().take(std::size_t{1920} * 1080 * 4);
  ASSERT_EQ(buffer.size(), std::size_t{1920} * 1080 * 4);
  if (!kGlibcAllocator || mode.empty() || mode.find("[never]") != std::string::npos) return;
  EXPECT_GE(anon_huge_kib_at(buffer.data() + buffer.size() / 2), 2048) << "transparent huge pages: " << mode;
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
