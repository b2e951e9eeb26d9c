#pragma once
// Screen-sized pixel buffers kept from one capture for the next. The first write to fresh memory
// costs a page fault per page; on a virtual machine under load that is tens of milliseconds for
// one screen, paid between the grab and the frozen picture on the screen. A capture takes its
// grab's and its frozen picture's memory here, and gives it back when the frame and the picture
// go; what is kept is let go once the captures pause (`release`).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture_image.h"

namespace scorvel::capture {

class ScreenBuffers : public std::enable_shared_from_this<ScreenBuffers> {
 public:
  // A buffer of `bytes` with every page already written: a kept one of that size, else new.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Kept for the next take while the captures go on (the two newest of the last size taken);
  // dropped after a release.
  void give_back(std::vector<std::uint8_t> buffer);
  // Lets go of what is kept, and of what comes back until the next take, unless a take came after
  // `mark` (a `takes()` read earlier).
  void release_unless_taken_since(std::uint64_t mark);
  std::uint64_t takes();

  // Shared; the pixels are given back here when the last holder lets go.
  std::shared_ptr<const std::vector<std::uint8_t>> share(std::vector<std::uint8_t> pixels);
  std::shared_ptr<const RgbaImage> share(RgbaImage image);

 private:
  static constexpr std::size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> kept_;
  std::size_t size_ = 0;
  bool keeping_ = false;
  std::uint64_t takes_ = 0;
};

}  // namespace scorvel::capture
