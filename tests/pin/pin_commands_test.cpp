/*
 * Tests the commands a pin's page calls: reading its image, copying, saving, showing and closing.
 * The caller is named by its window label, and a command that needs an image looks up the record
 * under that label, so the tests mix real pins with windows that have no record and labels that
 * have no window. OnePin supplies a finished pin with its file on disk. Saving answers through a
 * callback after a dialog and a queued write, so those tests call settle() before they read the
 * answer.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "pin/pin_commands.h"
#include "pin_world.h"
#include "util/png_codec.h"

namespace scorvel::pin {
namespace {

namespace fs = std::filesystem;
using testing::PinWorld;
using testing::solid;

// A world with one cold pin "pin-1" of a 3 × 2 image from capture `generation`.
struct OnePin : PinWorld {
  // The default generation is not 0, so the pin counts as coming from a capture. Its window is
  // open but still hidden, since showing is a separate command.
  explicit OnePin(std::uint64_t generation = 4) {
    build();
    pixels = solid(3, 2, 200, 100, 50);
    auto made = create_pin(*app, {pixels, 3, 2}, 1, 0, 0, rgb(200, 100, 50), generation);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(made && open_pin_window(*app, *made));
    created = *made;
  }
  // Kept so that a test can compare the decoded file with what went in.
  std::vector<std::uint8_t> pixels;
  CreatedPin created;

  // pin_save's answer once its dialog and its write have run.
  std::expected<bool, std::string> save(const std::string& caller, const std::optional<std::string>& name) {
    // The outer optional tells whether the callback ran at all. Inside it, true means saved, false
    // means cancelled and an error means the save failed.
    std::optional<std::expected<bool, std::string>> heard;
    // The callback writes to a local by reference, which holds because settle() runs the dialog
    // and the write before this function returns.
    pin_save(*app, caller, name, [&](std::expected<bool, std::string> saved) { heard = std::move(saved); });
    settle();
    if (!heard) return std::unexpected(std::string("pin_save did not answer"));
    return *heard;
  }
};

TEST(PinSaveName, OffersAPlainPngNameOrTheDefault) {
  // Blanks and tabs around the name are trimmed, and other scripts are allowed. A name that breaks
  // a rule is replaced as a whole by the default, not repaired: a separator or colon, a control
  // character (U+0085 included), bytes that are not UTF-8, or an ending other than lower-case
  // .png.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {"  shot.png \t", "shot.png"},
      {"Scorvel-pin-20240102-030405.png", "Scorvel-pin-20240102-030405.png"},
      {"截图.png", "截图.png"},
      {"a:b.png", "Tindrelo-pin.png"},
      {"shot.PNG", "Tindrelo-pin.png"},
      {"shot", "Tindrelo-pin.png"},
      {"dir/shot.png", "Tindrelo-pin.png"},
      {"a\x01.png", "Tindrelo-pin.png"},
      {"a\xc2\x85.png", "Tindrelo-pin.png"},  // U+0085
      {"a\xff.png", "Tindrelo-pin.png"},
      {std::nullopt, "Tindrelo-pin.png"},
  };
  for (const auto& [requested, offered] : cases) EXPECT_EQ(save_file_name(requested), offered) << *requested;
}

TEST(PinCommands, ReadTheCallersPinAsPayloadAndAsDataUrl) {
  OnePin world;
  auto payload = get_pin_image(*world.app, "pin-1");
  ASSERT_TRUE(payload);
  // The colour is the hex form of (200, 100, 50): c8, 64, 32. This pin has no smaller copy, so the
  // path is that of its own file.
  EXPECT_EQ(*payload, R"({"label":"pin-1","path":")" + world.created.path +
                          R"(","width":3,"height":2,"background":"#c86432","pad":12.0})");
  auto url = get_pin_data_url(*world.app, "pin-1");
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->starts_with("data:image/png;base64,"));
  std::ifstream in(world.created.path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto decoded = png::decode_image(file);
  ASSERT_TRUE(decoded);
  // PNG is lossless, so the decoded pixels must match exactly.
  EXPECT_EQ(decoded->rgba, world.pixels);

  // The file is read anew on each request, so a deleted one gives an error even though the same
  // pin was served a moment ago.
  fs::remove(world.created.path);
  EXPECT_EQ(get_pin_data_url(*world.app, "pin-1").error(),
            "Failed to read pinned image: No such file or directory (os error 2)");
}

TEST(PinCommands, CopyPutsThePinsPngOnTheClipboard) {
  OnePin world;
  auto& app = *world.app;
  ASSERT_TRUE(pin_copy(app, "pin-1"));
  std::ifstream in(world.created.path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // The PNG format carries the bytes of the file unchanged, without encoding the image again.
  EXPECT_EQ(world.fake.clipboard.png(), file);
  // A 40-byte bitmap header and 3 x 2 pixels of 4 bytes each make 64 bytes.
  ASSERT_EQ(world.fake.clipboard.dib().size(), 40u + 3 * 2 * 4);

  // A window with a pin's label but no record behind it.
  ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-7", false)));
  EXPECT_EQ(pin_copy(app, "pin-7").error(), "Pinned image is missing");
  fs::remove(world.created.path);
  EXPECT_EQ(pin_copy(app, "pin-1").error(), "Failed to read pinned image: No such file or directory (os error 2)");
  // The clipboard stays busy for more attempts than the copy makes. The file is put back first, or
  // the copy would fail on reading it and never reach the clipboard.
  world.fake.clipboard.busy_attempts = 100;
  std::ofstream(world.created.path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                             static_cast<std::streamsize>(file.size()));
  EXPECT_EQ(pin_copy(app, "pin-1").error(), "OpenClipboard failed");
}

// Save dialogs of a pin hold no worker: four stay open while the pin is still copied, and each
// answer comes with its own dialog's choice.
TEST(PinCommands, OpenSaveDialogsHoldNoWorker) {
  OnePin world;
  world.fake.dialogs.hold_save_dialogs = true;
  // Sized once and never grown, so the references the callbacks hold into it stay valid.
  std::vector<std::optional<std::expected<bool, std::string>>> heard(4);
  for (auto& answer : heard)
    pin_save(*world.app, "pin-1", std::nullopt, [&answer](std::expected<bool, std::string> saved) { answer = saved; });
  world.settle();
  // With four dialogs open no task is left waiting, so the copy below finds the workers free.
  EXPECT_EQ(world.tasks->pending(), 0u);
  ASSERT_EQ(world.fake.dialogs.open_save_dialogs.size(), 4u);
  for (const auto& answer : heard) EXPECT_FALSE(answer) << "answered while its dialog is open";
  EXPECT_TRUE(pin_copy(*world.app, "pin-1"));

  const fs::path target = world.dir.path() / "kept.png";
  // Answered out of order, the second and then the fourth, to show that a choice reaches its own
  // caller and no other.
  world.fake.dialogs.open_save_dialogs[1](platform::SaveTarget{target, {}});
  world.fake.dialogs.open_save_dialogs[3](std::nullopt);
  // The choice only queues the write; the answer waits until that has run.
  EXPECT_FALSE(heard[1]) << "answered before the file is written";
  world.settle();
  EXPECT_EQ(heard[1], (std::expected<bool, std::string>(true)));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(heard[3], (std::expected<bool, std::string>(false)));
  EXPECT_FALSE(heard[0]);
  EXPECT_FALSE(heard[2]);
}

// Three kinds of wrong caller get different answers: a window that is no pin, a pin window without
// a record, and a label with no window behind it.
TEST(PinCommands, CheckTheCallingWindow) {
  OnePin world;
  auto& app = *world.app;
  ASSERT_TRUE(app.create_window({.label = "overlay", .visible = false}));
  ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-7", false)));
  EXPECT_EQ(show_pin_window(app, "overlay").error(), "Not a pin window");
  EXPECT_EQ(show_pin_window(app, "pin-7").error(), "Pinned image is missing");
  EXPECT_EQ(get_pin_image(app, "pin-7").error(), "Pinned image is missing");
  EXPECT_EQ(get_pin_image(app, "").error(), "current webview is not a WebviewWindow");
  EXPECT_EQ(pin_close(app, "pin-9").error(), "current webview is not a WebviewWindow");
  EXPECT_EQ(world.save("pin-7", std::nullopt).error(), "Pinned image is missing");
  EXPECT_TRUE(world.fake.dialogs.save_requests.empty()) << "no dialog for a missing pin";
  // Closing asks only for an existing window, so it works for the overlay too.
  ASSERT_TRUE(pin_close(app, "overlay"));
  EXPECT_EQ(world.window("overlay"), nullptr);
}

// Showing a pin ends the capture it came from. If a newer capture is running, a hidden pin stays
// hidden and is listed for that capture, while one already on screen is left alone.
TEST(PinCommands, ShowEndsThePinsCaptureAndWaitsOutANewerOne) {
  {
    OnePin world(4);
    world.set_capture(true, 5);
    ASSERT_TRUE(show_pin_window(*world.app, "pin-1"));
    // The capture ended is the pin's own, 4, and not the running one, 5.
    EXPECT_EQ(world.ended, std::vector<std::string>{"4"});
    EXPECT_FALSE(world.window("pin-1")->visible);
    EXPECT_EQ((*world.pins().capturable_pins.lock())->labels, std::vector<std::string>{"pin-1"});
  }
  {
    // Shown over its capture before its page had the image: the newer capture has it in its
    // picture already, and the page's late ask leaves it on screen.
    OnePin world(4);
    ASSERT_TRUE(world.app->get_window("pin-1")->show_inactive());
    world.set_capture(true, 5);
    ASSERT_TRUE(show_pin_window(*world.app, "pin-1"));
    EXPECT_TRUE(world.window("pin-1")->visible);
    EXPECT_FALSE(world.pins().capturable_pins.lock()->has_value());
  }
  // No capture is running here, so both pins show at once and without taking the focus. They
  // differ in stacking: the pin of generation 0 is not raised.
  for (std::uint64_t generation : {0, 4}) {
    OnePin world(generation);
    ASSERT_TRUE(show_pin_window(*world.app, "pin-1"));
    EXPECT_TRUE(world.window("pin-1")->visible);
    EXPECT_EQ(world.window("pin-1")->activations, 0);
    EXPECT_EQ(world.window("pin-1")->raises, generation ? 1 : 0) << "capture pins go to the top";
  }
}

TEST(PinCommands, WarmReadyFromAnotherWindowChangesNothing) {
  PinWorld world;
  auto& app = world.build();
  // A warm window is built only while a capture runs.
  world.set_capture(true, 2);
  prewarm_pin_window(app);
  ASSERT_TRUE(app.create_window(pin_window_definition(app, "pin-5", false)));
  // The call succeeds for a window that is not the warm one, so the unchanged flag is the only
  // sign that it was ignored.
  ASSERT_TRUE(pin_warm_ready(app, "pin-5"));
  EXPECT_FALSE(world.pins().warm.lock()->pin->ready);
  ASSERT_TRUE(pin_warm_ready(app, "pin-1"));
  EXPECT_TRUE(world.pins().warm.lock()->pin->ready);
}

TEST(PinSave, WritesTheChosenFileOrNothing) {
  struct Case {
    std::string name;
    std::optional<std::string> choice;  // relative to the test folder; none: cancelled
    // The dialog answers with a URI and no local path, as for a remote place.
    bool uri_only = false;
    std::string result;  // "true", "false" or an error prefix
  };
  // Cancelling is a plain false, not an error. A missing folder is not created, and a folder that
  // has the chosen name is not replaced.
  const std::vector<Case> cases{
      {"cancelled", std::nullopt, false, "false"},
      {"chosen", "out/shot.png", false, "true"},
      {"replaces", "out/old.png", false, "true"},
      {"remote place", std::nullopt, true, "Invalid save path: "},
      {"missing folder", "nowhere/shot.png", false, "Failed to save image: No such file or directory (os error 2)"},
      {"folder in the way", "out/taken.png", false, "Failed to save image: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnePin world;
    const fs::path out = world.dir.path() / "out";
    // Makes the out folder on the way. The file put inside taken.png shows later whether a failed
    // save touched the user's folder.
    fs::create_directories(out / "taken.png");
    std::ofstream(out / "taken.png" / "keep") << "mine";
    std::ofstream(out / "old.png") << "old";
    if (c.uri_only) world.fake.dialogs.save_uri_answers.push_back("sftp://host/shot.png");
    else
      world.fake.dialogs.save_answers.push_back(c.choice ? std::optional(world.dir.path() / *c.choice) : std::nullopt);

    world.fake.system.folders[platform::KnownFolder::Pictures] = world.dir.path() / "Pictures";

    // The blanks around the name are there to be trimmed before the dialog offers it.
    auto saved = world.save("pin-1", " shot.png ");
    ASSERT_EQ(world.fake.dialogs.save_requests.size(), 1u);
    const auto& asked = world.fake.dialogs.save_requests[0];
    // Above its pin (a pin stays on top of other windows), starting in the user's pictures.
    auto pin = world.app->get_window("pin-1");
    ASSERT_TRUE(pin);
    EXPECT_EQ(asked.parent, std::optional<std::uint64_t>(*pin->native_window()));
    EXPECT_EQ(asked.folder, world.dir.path() / "Pictures");
    EXPECT_EQ(asked.title, "Save image");
    EXPECT_EQ(asked.file_name, "shot.png");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "PNG image");
    if (c.result == "true" || c.result == "false") {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(*saved, c.result == "true");
    } else {
      ASSERT_FALSE(saved);
      EXPECT_THAT(saved.error(), ::testing::StartsWith(c.result));
    }
    if (c.result == "true") {
      // The saved file is a byte-for-byte copy of the pin's own.
      std::ifstream a(world.dir.path() / *c.choice, std::ios::binary), b(world.created.path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    }
    // Nothing else is left in the folder: no partial file, the user's files as they were.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
    std::set<std::string> expected{"old.png", "taken.png"};
    // Replacing old.png adds no name to the folder, so the list grows in this one case.
    if (c.name == "chosen") expected.insert("shot.png");
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(fs::exists(out / "taken.png" / "keep"));
    // A save that was cancelled or failed, or that went to another name, must leave the old file's
    // content as it was.
    if (c.name != "replaces") {
      std::ifstream old(out / "old.png");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    }
  }
}

}  // namespace
}  // namespace scorvel::pin
