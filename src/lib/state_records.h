#pragma once
// The capture state and the pin table as the application creates them at start: empty records,
// managed by the shell for the life of the process. Capture and pins fill them once they exist.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

namespace scorvel::pin {

struct PinImage;  // one pinned picture

struct WarmPin {
  std::string label;
  bool ready = false;
};

struct CapturablePins {
  std::vector<std::string> labels;
  std::uint64_t generation = 0;
};

struct PinManager {
  std::atomic<std::uint64_t> next_pin_id{0};
  std::mutex pins_mutex;
  std::unordered_map<std::string, std::shared_ptr<const PinImage>> pins;
  std::mutex warm_mutex;
  std::optional<WarmPin> warm;
  std::condition_variable warm_changed;
  std::mutex capturable_mutex;
  std::optional<CapturablePins> capturable_pins;
};

}  // namespace scorvel::pin
