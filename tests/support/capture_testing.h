#pragma once
// Puts a capture's number and whether it runs straight into the capture state, for tests that
// start from the middle of a capture.

#include <cstdint>

#include "capture/capture_state.h"

namespace scorvel::testing {

inline void set_capture(capture::CaptureState& capture, std::uint64_t generation, bool active) {
  capture.shared->current.store((generation << 1) | (active ? 1 : 0));
}

}  // namespace scorvel::testing
