#pragma once
// Screen-sized byte buffers (a grab, a crop, a clipboard bitmap) kept for the next one. The
// allocator maps each block of a mebibyte and more on its own and unmaps it when freed, so the
// process does not grow; a fresh screen-sized block then costs a page fault per page on its first
// write (tens of milliseconds for 8 MiB on a busy machine). A few freed ones are kept here
// instead, their pages resident, while the pool keeps: the program's pool keeps only while a
// capture runs, so no screen's pages stay with the program between captures.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace scorvel::util {

class PixelBufferPool {
 public:
  // Keeps at most `keep` buffers, none smaller than `smallest` bytes (the heap serves those well),
  // from when it is told to keep (at once with `keeping`).
  PixelBufferPool(std::size_t keep, std::size_t smallest, bool keeping = true);

  // A buffer of `bytes` bytes whose contents are unspecified: the smallest kept one that holds
  // them, or a new one (always for fewer than `smallest` bytes).
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Keeps `buffer` for a later take; when the pool is full the smallest buffer goes.
  void give_back(std::vector<std::uint8_t>&& buffer);
  // Whether buffers given back are kept; without, they are freed, and so is every kept one.
  void set_keeping(bool keeping);
  // Called on a new buffer's memory before its first write: the platform's hint that its pages
  // may come large, so that the first write costs a few page faults instead of thousands.
  using FreshPagesAdvice = void (*)(void* data, std::size_t bytes);
  void set_fresh_pages_advice(FreshPagesAdvice advice);
  std::size_t kept_bytes() const;

 private:
  const std::size_t keep_;
  const std::size_t smallest_;
  mutable std::mutex mutex_;
  bool keeping_;
  FreshPagesAdvice advice_ = nullptr;
  std::vector<std::vector<std::uint8_t>> kept_;
};

// The process's pool for screen-sized pixel buffers.
PixelBufferPool& pixel_buffers();

}  // namespace scorvel::util
