#pragma once
// The pin table as the application creates it at start: an empty record, managed by the shell for
// the life of the process and filled by the pins.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
