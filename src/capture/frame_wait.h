#pragma once
// Going on with a capture's frozen frame once it settles, waiting on no thread: the one way a
// command that needs the frame waits for its grab.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_state.h"
#include "shell/app.h"

namespace scorvel::capture {

using FrameImage = std::expected<std::shared_ptr<const RgbaImage>, std::string>;

// Runs `then` once: with the frame's image on the blocking pool when the frame is ready (at once,
// or when the grab ends), or with the error where it was found: the grab's own, "Screen capture
// timed out" after `limit` (on the UI thread), "Screen capture lock poisoned", "Capture was
// cancelled" when the program ends first, or "dropped" when the pool refuses the job.
void when_frame_settles(shell::App& app, CaptureFrame& frame, std::chrono::milliseconds limit,
                        std::function<void(FrameImage)> then);

}  // namespace scorvel::capture
