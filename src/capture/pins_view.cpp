/*
 * Lets the pins ask about a running capture through their own interface; each call reads the
 * CaptureState afresh, so the answer follows captures that start or end later.
 */
#include "capture/pins_view.h"

namespace scorvel::capture {

namespace {

class PinsViewOfCapture final : public pin::RunningCapture {
 public:
  explicit PinsViewOfCapture(const CaptureState& captures) : captures_(captures) {}
  std::optional<std::uint64_t> running_capture_generation() const override { return captures_.active_generation(); }

 private:
  const CaptureState& captures_;
};

}  // namespace

std::shared_ptr<const pin::RunningCapture> pins_view_of_capture(const CaptureState& captures) {
  return std::make_shared<PinsViewOfCapture>(captures);
}

}  // namespace scorvel::capture
