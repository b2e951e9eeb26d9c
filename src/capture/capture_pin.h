#pragma once
// Pinning a capture's selection: the frozen frame's selection is cropped and handed to a pin
// window, which takes the capture's place on screen. The pin window is shown over the capture as
// soon as it holds the image, and the capture ends then; a pin that cannot be shown at once ends
// it when its page shows it, when its show watchdog forces it on screen, or at the latest after
// the pin-release time.
//
// Threads: `capture_pin` may run on any thread and waits for nothing: once the frame settles,
// the crop and the pin's file are a job on the blocking-work pool, which shows the window through
// the UI thread and answers.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "capture/capture_copy.h"
#include "platform/desktop.h"
#include "shell/app.h"

namespace scorvel::capture {

// Where the selection's top-left corner lies on screen, physical pixels.
platform::PhysicalPoint pin_image_position(const SelectionRect& selection, platform::PhysicalPoint origin,
                                           double scale);

// Pins the request's selection; `done` hears how it ended, once. A second pin of the same frame
// answers at once and does nothing.
void capture_pin(shell::App& app, const CopyRequest& request, CopyDone done);

}  // namespace scorvel::capture
