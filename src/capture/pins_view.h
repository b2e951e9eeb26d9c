#pragma once
// The capture as the pins see it: they build below the capture and ask it through their own
// interface whether one runs.

#include <memory>

#include "capture/capture_state.h"
#include "pin/pin_manager.h"

namespace scorvel::capture {

// The running capture of `captures`, which outlives the view (both are the application's).
std::shared_ptr<const pin::RunningCapture> pins_view_of_capture(const CaptureState& captures);

}  // namespace scorvel::capture
