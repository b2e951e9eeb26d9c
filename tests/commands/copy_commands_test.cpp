// The copy commands through the dispatcher: their arguments and their answers.

#include <gmock/gmock.h>

#include "capture/capture_context.h"
#include "dispatcher_fixture.h"
#include "util/base64.h"
#include "util/png_codec.h"

namespace scorvel::commands::test {
namespace {

using ::testing::StartsWith;

// "No active capture" is the good outcome here: the arguments were decoded and the command got as
// far as looking for a capture. The object and the four-element array must both reach that point.
TEST_F(DispatcherTest, CaptureCopyReadsItsSelectionAsObjectOrArray) {
  build();
  const Json object = {{"x", 1}, {"y", 2.5}, {"width", 30}, {"height", 40}};
  struct Case {
    Json selection;
    std::string error;
  } cases[] = {
      {object, "No active capture"},
      {Json::array({1, 2.5, 30, 40}), "No active capture"},
      {Json::array({1, 2, 3}),
       "invalid args `selection` for command `capture_copy`: invalid length 3, expected struct SelectionRect with 4 "
       "elements"},
      {Json{{"x", 1}, {"y", 2}}, "invalid args `selection` for command `capture_copy`: missing field `width`"},
      {Json(), "invalid args `selection` for command `capture_copy`: invalid type: null, expected struct SelectionRect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.dump());
    EXPECT_EQ(error_of(call("capture_copy",
                            {{"generation", 1}, {"selection", c.selection}, {"viewportWidth", 10}, {"viewportHeight", 10}})),
              c.error);
  }
  // Sent as raw text because a JSON object built in the test cannot hold the key `x` twice. The
  // error ends with a position in the text, so its beginning alone is compared below.
  fake.host.drive_ipc(overlay, R"({"id": 900, "cmd": "capture_copy", "args": {"generation": 1,
      "selection": {"x": 1, "y": 2, "x": 3, "width": 4, "height": 5}, "viewportWidth": 10, "viewportHeight": 10}})");
  tasks->run_all();
  EXPECT_THAT(error_of(reply(900)),
              StartsWith("invalid args `selection` for command `capture_copy`: duplicate field `x` at line"));
  EXPECT_FALSE(fake.clipboard.image);
}

// A copy pressed while the capture's grab still runs holds no pool thread until the grab ends,
// and its call is answered then, with the grab's outcome.
TEST_F(DispatcherTest, CaptureCopyWaitsForItsGrabOnNoThread) {
  build();
  app->manage(std::make_unique<capture::CaptureContext>());
  auto& capture = app->state<capture::CaptureState>();
  auto session = std::make_shared<capture::CaptureSession>();
  // The call below must carry the same generation as the session it is meant for.
  session->generation = capture.begin();
  // A frame with no outcome set stands for a grab that is still running.
  session->frame = std::make_shared<capture::CaptureFrame>();
  *lock_or_recover(capture.shared->session) = session;

  const int id = send("capture_copy", {{"generation", session->generation},
                                       {"selection", Json::array({0, 0, 8, 8})},
                                       {"viewportWidth", 16},
                                       {"viewportHeight", 16}});
  // Checked before any task is run: the waiting call must have queued nothing, for a queued job
  // would occupy a pool thread until the grab ends.
  EXPECT_EQ(tasks->pending(), 0u) << "a pool job waits for the grab";
  EXPECT_TRUE(reply(id).is_null());

  // Setting the outcome releases the waiting call; run_all then carries out whatever work that
  // starts, and the grab's error text becomes the answer.
  session->frame->set(capture::CaptureFrame::Failed{"Screen capture failed"});
  tasks->run_all();
  EXPECT_EQ(error_of(reply(id)), "Screen capture failed");
  EXPECT_FALSE(fake.clipboard.image);
}

TEST_F(DispatcherTest, CopyWhiteboardTakesTheDataOfADataUrl) {
  build();
  // Two RGBA pixels in one row, four bytes each, matching the 2 by 1 size given to the encoder.
  const std::vector<std::uint8_t> pixels{1, 2, 3, 255, 4, 5, 6, 255};
  const auto png = *png::encode_rgba(pixels, 2, 1);
  const std::string data = base64::encode(png);
  // The refused rows fail at successive stages: no comma to split at, a space inside the base64
  // text, and "AAAA", which is valid base64 for three zero bytes but no image.
  struct Case {
    std::string url;
    std::string error;  // empty: copied
  } cases[] = {
      {"data:image/png;base64," + data, ""},
      {"data:application/octet-stream;base64," + data, ""},  // only the data counts
      {"no comma at all", "Invalid data URL"},
      {"data:image/png;base64," + data.substr(0, 8) + " " + data.substr(8), "Failed to decode whiteboard image: "},
      {"data:image/png;base64,AAAA", "Failed to decode image for clipboard: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Removes the image of the previous row, so that a refused row cannot be mistaken for one that
    // copied.
    fake.clipboard.image.reset();
    const auto answer = call("copy_whiteboard", {{"dataUrl", c.url}});
    if (c.error.empty()) {
      EXPECT_TRUE(value_of(answer).is_null()) << error_of(answer);
      // The clipboard must hold the very PNG that the page sent.
      EXPECT_EQ(fake.clipboard.png(), png);
    } else {
      EXPECT_THAT(error_of(answer), StartsWith(c.error));
      EXPECT_FALSE(fake.clipboard.image);
    }
  }
  EXPECT_THAT(error_of(call("copy_whiteboard")), StartsWith("invalid args `dataUrl` for command `copy_whiteboard`"));
}

}  // namespace
}  // namespace scorvel::commands::test
