// The snapshot and page-export commands as the pages call them through the dispatcher.

#include <gtest/gtest.h>

#include <chrono>

#include "commands/dispatcher_fixture.h"

namespace scorvel::commands::test {
namespace {

using ::scorvel::testing::read_file;
using ::scorvel::testing::write_file;

// A 1x1 PNG, as a page's canvas would send it.
const std::string kTinyPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Tests lay out files under dir, call build(), then issue commands. call() hands back a finished
// answer, while send() returns a number whose reply() stays null until the queued tasks run; the
// worker test relies on that gap to see what happens before anything is written.
class SnapshotCommands : public DispatcherTest {
 protected:
  SnapshotCommands() {
    // Snapshot ids and export names come from this clock, which stands still during a test. The
    // first save therefore gets id 1700000000, and a later one moves past the seconds already
    // taken.
    fake.clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  }
  fs::path snapshots = dir / "roaming" / "com.vumo.scorvel" / "snapshots";
};

TEST_F(SnapshotCommands, SaveListReadDeleteAndExportAnswerThePagesRecords) {
  build();
  // data is a string that holds JSON, not a JSON object: the store keeps its text byte for byte,
  // and an object in its place is refused as a bad argument.
  const Json save_args = {{"data", R"({"records":[1,2,3]})"}, {"thumb", "data:image/png;base64,AAAA"},
                          {"strokes", 3}, {"autosave", true}};
  EXPECT_EQ(value_of(call("save_snapshot", save_args)).dump(),
            R"({"saved":true,"meta":{"id":1700000000,"strokes":3}})");
  EXPECT_EQ(read_file(snapshots / "snap-1700000000-3.json"), R"({"records":[1,2,3]})");
  // The drawing has to differ, since saving one the store already holds writes nothing and answers
  // with the snapshot that holds it.
  Json other_drawing = save_args;
  other_drawing["data"] = R"({"records":[4,5,6]})";
  EXPECT_EQ(value_of(call("save_snapshot", other_drawing)).dump(),
            R"({"saved":true,"meta":{"id":1700000001,"strokes":3}})");

  EXPECT_EQ(value_of(call("list_snapshots")).dump(),
            R"([{"id":1700000001,"strokes":3},{"id":1700000000,"strokes":3}])");
  // As the settings window lists them: with their thumbnails, no drawing.
  EXPECT_EQ(value_of(call("list_snapshots", {{"thumbs", true}})).dump(),
            R"([{"id":1700000001,"strokes":3,"thumb":"data:image/png;base64,AAAA"},)"
            R"({"id":1700000000,"strokes":3,"thumb":"data:image/png;base64,AAAA"}])");
  // The drawing comes back as a string, so its quotes appear escaped in the dumped reply.
  EXPECT_EQ(value_of(call("read_snapshot", {{"id", 1700000000}})).dump(),
            R"({"id":1700000000,"strokes":3,"data":"{\"records\":[1,2,3]}","thumb":"data:image/png;base64,AAAA"})");
  // A negative id is a well-formed integer, so it passes the argument check and fails as a
  // snapshot that does not exist.
  EXPECT_EQ(error_of(call("read_snapshot", {{"id", -1}})), "快照不存在或已被清理");
  // Both saves were automatic, and the marker names only the later one.
  EXPECT_EQ(value_of(call("check_autosave")).dump(), R"({"id":1700000001,"strokes":3})");

  EXPECT_EQ(value_of(call("delete_snapshot", {{"id", 1700000001}})), Json(true));
  EXPECT_EQ(value_of(call("delete_snapshot", {{"id", 1700000001}})), Json(false));
  // Deleting the marked snapshot took the marker with it. The older automatic save is still on
  // disk but does not become the autosave again.
  EXPECT_EQ(value_of(call("check_autosave")), Json(nullptr));
  // No marker is left at this point, so this also shows that clearing nothing succeeds. The value
  // is null either way, which is why the ok flag is checked too.
  const Json cleared = call("clear_autosave");
  EXPECT_EQ(cleared.value("ok", false), true) << cleared.dump();
  EXPECT_EQ(value_of(cleared), Json(nullptr));

  auto exported = call("export_page_png", {{"dataUrl", "data:image/png;base64," + kTinyPngBase64}});
  const fs::path page = dir / "roaming" / "com.vumo.scorvel" / "exports" / "Scorvel-page-1700000000.png";
  EXPECT_EQ(value_of(exported), Json(page.string()));
  EXPECT_TRUE(read_file(page).starts_with("\x89PNG"));
  // An empty payload and one that is not a PNG are told apart by their messages.
  EXPECT_EQ(error_of(call("export_page_png", {{"dataUrl", "data:image/png;base64,"}})), "png payload is empty");
  EXPECT_EQ(error_of(call("export_page_png", {{"dataUrl", "data:image/png;base64,QUJD"}})),
            "png payload is not a PNG image");
}

// The UI thread only hands the bytes over: a worker writes them, saves in the order they came, and
// each is answered once it is on disk.
TEST_F(SnapshotCommands, SavesAreWrittenOnAWorkerInOrderAndAnsweredOnceWritten) {
  build();
  Json first = {{"data", "[1]"}, {"thumb", ""}, {"strokes", 1}, {"autosave", false}};
  Json second = first;
  second["data"] = "[2]";
  const int a = send("save_snapshot", first);
  const int b = send("save_snapshot", second);
  // Null means not answered yet: both saves are still queued, so no file may exist either.
  EXPECT_TRUE(reply(a).is_null());
  EXPECT_TRUE(reply(b).is_null());
  EXPECT_FALSE(fs::exists(snapshots / "snap-1700000000-1.json"));
  // The folder is read on that worker too, after the saves handed in before.
  const int listed = send("list_snapshots");
  EXPECT_TRUE(reply(listed).is_null());

  // The queue runs in order: the first save takes second 1700000000, the second finds it taken and
  // gets 1700000001, and the listing then sees both.
  tasks->run_all();
  EXPECT_EQ(value_of(reply(a)).dump(), R"({"saved":true,"meta":{"id":1700000000,"strokes":1}})");
  EXPECT_EQ(value_of(reply(b)).dump(), R"({"saved":true,"meta":{"id":1700000001,"strokes":1}})");
  EXPECT_EQ(read_file(snapshots / "snap-1700000001-1.json"), "[2]");
  EXPECT_EQ(value_of(reply(listed)).dump(), R"([{"id":1700000001,"strokes":1},{"id":1700000000,"strokes":1}])");
}

TEST_F(SnapshotCommands, BadArgumentsAreAnsweredBeforeAnythingIsWritten) {
  build();
  // Only the start of each message is compared, as the detail after the colon varies with the kind
  // of mistake. 4294967296 is one more than 32 bits can hold, and dataURL counts as a missing
  // dataUrl because keys are case-sensitive.
  const struct {
    const char* command;
    Json args;
    std::string error_prefix;
  } cases[] = {
      {"save_snapshot", {{"data", "{}"}, {"thumb", ""}, {"strokes", -1}, {"autosave", false}},
       "invalid args `strokes` for command `save_snapshot`: "},
      {"save_snapshot", {{"data", "{}"}, {"thumb", ""}, {"strokes", 4294967296}, {"autosave", false}},
       "invalid args `strokes` for command `save_snapshot`: "},
      {"save_snapshot", {{"data", "{}"}, {"thumb", ""}, {"strokes", "3"}, {"autosave", false}},
       "invalid args `strokes` for command `save_snapshot`: "},
      {"save_snapshot", {{"data", "{}"}, {"thumb", ""}, {"strokes", 3}},
       "invalid args `autosave` for command `save_snapshot`: command save_snapshot missing required key autosave"},
      {"save_snapshot", {{"data", Json::object()}, {"thumb", ""}, {"strokes", 3}, {"autosave", false}},
       "invalid args `data` for command `save_snapshot`: "},
      {"read_snapshot", {{"id", "5"}}, "invalid args `id` for command `read_snapshot`: "},
      {"delete_snapshot", {{"id", 1.5}}, "invalid args `id` for command `delete_snapshot`: "},
      {"export_page_png", {{"dataURL", "QUJD"}},
       "invalid args `dataUrl` for command `export_page_png`: command export_page_png missing required key dataUrl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The second call sits in the failure message, so it runs only when the expectation fails.
    EXPECT_TRUE(error_of(call(c.command, c.args)).starts_with(c.error_prefix)) << error_of(call(c.command, c.args));
  }
  // This is the name the cases with 3 strokes would have produced had one of them got through.
  EXPECT_FALSE(fs::exists(snapshots / "snap-1700000000-3.json"));
  EXPECT_FALSE(fs::exists(dir / "roaming" / "com.vumo.scorvel" / "exports"));
}

TEST_F(SnapshotCommands, TheStoreFollowsPortableModeAndAnswersAsEmptyWithoutARoamingFolder) {
  write_file(dir / "app" / "tindrelo.portable", "");
  build();
  const Json save_args = {{"data", "{}"}, {"thumb", ""}, {"strokes", 1}, {"autosave", false}};
  EXPECT_EQ(value_of(call("save_snapshot", save_args))["saved"], true);
  // In portable mode the snapshots lie in the data folder beside the marker, not in the roaming
  // folder the fixture's path points to.
  EXPECT_TRUE(fs::exists(dir / "app" / "data" / "snapshots" / "snap-1700000000-1.json"));

  ::scorvel::testing::reset_config_cells();
  fs::remove(dir / "app" / "tindrelo.portable");
  fake.system.folders.erase(platform::KnownFolder::RoamingAppData);
  // With neither the marker nor a roaming folder there is nowhere to save. That is reported as a
  // normal value with saved false, not as an error, and the reads below answer as they would for
  // an empty store.
  EXPECT_EQ(value_of(call("save_snapshot", save_args)).dump(), R"({"saved":false,"meta":null})");
  EXPECT_EQ(value_of(call("list_snapshots")), Json::array());
  EXPECT_EQ(error_of(call("read_snapshot", {{"id", 1700000000}})), "快照不存在或已被清理");
  EXPECT_EQ(value_of(call("delete_snapshot", {{"id", 1700000000}})), Json(false));
  EXPECT_EQ(value_of(call("check_autosave")), Json(nullptr));
  // Export has no empty result to give, so it fails outright. The image itself is a valid PNG,
  // which leaves the folder as the cause.
  EXPECT_TRUE(error_of(call("export_page_png", {{"dataUrl", kTinyPngBase64}})).starts_with("resolve config dir failed: "));
}

}  // namespace
}  // namespace scorvel::commands::test
