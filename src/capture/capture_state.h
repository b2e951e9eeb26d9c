#pragma once
// The capture state as the application creates it at start: an empty record, managed by the shell
// for the life of the process and filled by the capture.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace scorvel::capture {

struct CaptureSession;  // the running capture
struct InkLayer;        // the overlay page's drawing, handed over for the grab

struct CaptureState {
  std::shared_ptr<std::mutex> session_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::shared_ptr<CaptureSession>>> session =
      std::make_shared<std::optional<std::shared_ptr<CaptureSession>>>();
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> revealed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> ui_ack_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> prewarm_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  struct InkSlot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::shared_ptr<InkLayer> layer;
  };
  std::shared_ptr<InkSlot> ink = std::make_shared<InkSlot>();
};

}  // namespace scorvel::capture
