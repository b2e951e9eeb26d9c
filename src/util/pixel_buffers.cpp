#include "util/pixel_buffers.h"

#include <algorithm>

namespace scorvel::util {

PixelBufferPool::PixelBufferPool(std::size_t keep, std::size_t smallest, bool keeping)
    : keep_(keep), smallest_(smallest), keeping_(keeping) {}

std::vector<std::uint8_t> PixelBufferPool::take(std::size_t bytes) {
  std::vector<std::uint8_t> buffer;
  FreshPagesAdvice advice = nullptr;
  // A small buffer never holds on to a screen's worth of pages.
  if (bytes >= smallest_) {
    std::lock_guard lock(mutex_);
    advice = advice_;
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->capacity() >= bytes && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
    if (best != kept_.end()) {
      buffer = std::move(*best);
      kept_.erase(best);
    }
  }
  // A new buffer's memory is reserved untouched, so the advice comes before its first write.
  if (advice && buffer.capacity() < bytes) {
    buffer.reserve(bytes);
    advice(buffer.data(), bytes);
  }
  // Within the capacity: no new pages, and what the buffer held before stays unwritten.
  buffer.resize(bytes);
  return buffer;
}

void PixelBufferPool::give_back(std::vector<std::uint8_t>&& buffer) {
  if (keep_ == 0 || buffer.capacity() < smallest_) return;
  std::vector<std::uint8_t> given = std::move(buffer);  // freed on return unless kept
  {
    std::lock_guard lock(mutex_);
    if (!keeping_) return;
  }
  // Sized to its capacity, so a later take of any size within it writes nothing.
  given.resize(given.capacity());
  std::vector<std::uint8_t> dropped;
  std::lock_guard lock(mutex_);
  if (!keeping_) return;  // the capture ended meanwhile
  kept_.push_back(std::move(given));
  if (kept_.size() > keep_) {
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    dropped = std::move(*smallest);
    kept_.erase(smallest);
  }
}

void PixelBufferPool::set_keeping(bool keeping) {
  std::vector<std::vector<std::uint8_t>> dropped;
  std::lock_guard lock(mutex_);
  keeping_ = keeping;
  if (!keeping) dropped.swap(kept_);
}

void PixelBufferPool::set_fresh_pages_advice(FreshPagesAdvice advice) {
  std::lock_guard lock(mutex_);
  advice_ = advice;
}

std::size_t PixelBufferPool::kept_bytes() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const auto& buffer : kept_) total += buffer.capacity();
  return total;
}

PixelBufferPool& pixel_buffers() {
  // A grab and its frozen copy, a crop and the clipboard's bitmap, while a capture runs. Never
  // destroyed: a frame or a clipboard image let go late at exit still has somewhere to go.
  static auto* pool = new PixelBufferPool(4, std::size_t{1} << 20, false);
  return *pool;
}

}  // namespace scorvel::util
