/*
 * Recycles pixel buffers under one mutex. take hands a buffer out, share wraps it so that its last
 * holder's deleter calls give_back, and the next take of the same size reuses it. The take count
 * lets a delayed release see that a newer capture has begun and leave the buffers alone.
 */
#include "capture/screen_buffers.h"

namespace scorvel::capture {

std::vector<std::uint8_t> ScreenBuffers::take(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    keeping_ = true;
    ++takes_;
    // Every kept buffer has the size `size_`, so a new size empties the list.
    if (size_ != bytes) kept_.clear();
    size_ = bytes;
    if (!kept_.empty()) {
      auto buffer = std::move(kept_.back());
      kept_.pop_back();
      return buffer;
    }
  }
  return written_buffer(bytes);
}

void ScreenBuffers::give_back(std::vector<std::uint8_t> buffer) {
  std::vector<std::uint8_t> dropped;  // freed outside the lock
  std::lock_guard lock(mutex_);
  if (!keeping_ || buffer.size() != size_ || buffer.empty()) {
    dropped = std::move(buffer);
    return;
  }
  if (kept_.size() >= kKept) {
    dropped = std::move(kept_.front());
    kept_.erase(kept_.begin());
  }
  kept_.push_back(std::move(buffer));
}

void ScreenBuffers::release_unless_taken_since(std::uint64_t mark) {
  std::vector<std::vector<std::uint8_t>> dropped;
  std::lock_guard lock(mutex_);
  // Any take since `mark` counts, even one that found no kept buffer.
  if (takes_ != mark) return;
  keeping_ = false;
  dropped.swap(kept_);
}

std::uint64_t ScreenBuffers::takes() {
  std::lock_guard lock(mutex_);
  return takes_;
}

std::shared_ptr<const std::vector<std::uint8_t>> ScreenBuffers::share(std::vector<std::uint8_t> pixels) {
  // The deleter holds the pool weakly: if the pool is gone first, or no shared_ptr owns it, the
  // pixels are simply freed.
  return std::shared_ptr<const std::vector<std::uint8_t>>(
      new std::vector<std::uint8_t>(std::move(pixels)), [owner = weak_from_this()](const std::vector<std::uint8_t>* shared) {
        auto* held = const_cast<std::vector<std::uint8_t>*>(shared);  // the last holder: no one reads it any more
        if (auto buffers = owner.lock()) buffers->give_back(std::move(*held));
        delete held;
      });
}

}  // namespace scorvel::capture

namespace scorvel::capture {

std::shared_ptr<const RgbaImage> ScreenBuffers::share(RgbaImage image) {
  return std::shared_ptr<const RgbaImage>(new RgbaImage(std::move(image)), [owner = weak_from_this()](const RgbaImage* shared) {
    auto* held = const_cast<RgbaImage*>(shared);  // the last holder: no one reads it any more
    if (auto buffers = owner.lock()) buffers->give_back(std::move(held->pixels));
    delete held;
  });
}

}  // namespace scorvel::capture
