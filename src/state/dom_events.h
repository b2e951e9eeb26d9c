#pragma once
// The DOM events the native side dispatches on a page's window (Window::dispatch_dom_event), for
// the pages that listen for them beside the bridge's events.

#include <string_view>

namespace scorvel {

// Overlay page, during a capture.
inline constexpr std::string_view kCapturePrepareDomEvent = "tindrela-capture-prepare";
inline constexpr std::string_view kCaptureStartedDomEvent = "tindrela-capture-started";
inline constexpr std::string_view kCaptureBufferReadyDomEvent = "tindrela-capture-buffer-ready";
inline constexpr std::string_view kCapturePinDomEvent = "tindrelo-capture-pin";
// Pin page: load its image again.
inline constexpr std::string_view kPinRetryDomEvent = "tindrelo-pin-retry";

}  // namespace scorvel
