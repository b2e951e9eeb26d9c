// The whole program on the Linux backend under a private X server, assembled by run() in this
// process with its own folders: once set-up is done, the overlay page calls commands through the
// dispatcher (configuration, diagnostics and the snapshot store) and journals what it got back,
// which the test then reads from the journal's rings.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "lib/program_services.h"
#include "lib/run.h"
#include "manifest/identity.h"
#include "platform/linux/linux_platform.h"
#include "state/app_state.h"
#include "util/guarded.h"

namespace scorvel::commands::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: on a machine loaded many times over, the first web process start has taken more
// than 30 s. Only a failing test waits this long.
constexpr auto kDeadline = 90s;

// Runs in the overlay page once its bridge has loaded (until then it does nothing and the test
// tries again). Replies to the probe's own ids are taken before the bridge sees them.
constexpr const char* kProbeScript = R"JS((() => {
  const ipc = window.__SCORVEL_IPC__;
  if (!ipc || typeof ipc.deliver !== "function" || window.__commandsProbe) return;
  window.__commandsProbe = true;
  const waiting = new Map();
  const bridge = ipc.deliver;
  ipc.deliver = (message) => {
    const waiter = message && message.kind === "reply" ? waiting.get(message.id) : undefined;
    if (!waiter) return bridge(message);
    waiting.delete(message.id);
    waiter(message);
  };
  let next = 900000000;
  const call = (cmd, args) => new Promise((resolve) => {
    const id = next++;
    waiting.set(id, resolve);
    ipc.postMessage(JSON.stringify({ id, cmd, args }));
  });
  // A snapshot kept, listed, read back and deleted in the real snapshot folder.
  const snapshot = async () => {
    const saved = await call("save_snapshot",
      { data: '{"records":["probe"]}', thumb: "data:image/png;base64,AAAA", strokes: 1, autosave: true });
    const id = saved.ok && saved.value.meta ? saved.value.meta.id : -1;
    const listed = await call("list_snapshots", {});
    const read = await call("read_snapshot", { id });
    const deleted = await call("delete_snapshot", { id });
    const after = await call("list_snapshots", {});
    return { saved, listed, read, deleted, after };
  };
  Promise.all([call("get_config", {}), call("get_diagnostics_summary", {}), call("Get_config", {}), snapshot()]).then((answers) =>
    call("append_diagnostic_event", {
      event: { ts: Date.now(), level: "info", category: "runtime", message: "commands-probe", detail: answers },
    }));
})();)JS";

class ProgramCommands : public ::testing::Test {
 protected:
  ProgramCommands() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("scorvel-commands-live-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", root.c_str(), 1);
    setenv("APPDATA", (root / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    console = std::tmpfile();
  }
  ~ProgramCommands() override {
    if (console) std::fclose(console);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path root;
  std::FILE* console = nullptr;
};

TEST_F(ProgramCommands, TheOverlayPageGetsRealAnswersThroughTheDispatcher) {
  platform::linux_backend::LinuxPlatform platform{std::string(manifest::kIdentifier),
                                                  std::string(manifest::kProductName)};

  std::mutex mutex;
  std::optional<nlohmann::json> answers;  // what the page journalled
  std::thread scenario;

  lib::RunOptions options;
  options.platform = platform.view();
  options.arguments = {"scorvel"};
  options.log_console = console;
  options.services = lib::program_services();
  options.watch_parent = [&](shell::App& app) {
    scenario = std::thread([&app, &mutex, &answers] {
      const auto until = std::chrono::steady_clock::now() + kDeadline;
      while (std::chrono::steady_clock::now() < until) {
        if (auto overlay = app.get_window("overlay")) (void)overlay->eval(kProbeScript);
        std::this_thread::sleep_for(200ms);
        auto rings = lock_or_recover(app.state<state::AppState>().diagnostics);
        for (const auto& event : rings->console_events) {  // where "runtime" events go
          if (event.message == "commands-probe" && event.detail) {
            std::lock_guard lock(mutex);
            answers = *event.detail;
          }
        }
        std::lock_guard lock(mutex);
        if (answers) break;
      }
      app.post_to_ui([&app] { app.exit(0); });
    });
  };

  const int code = lib::run(std::move(options));
  if (scenario.joinable()) scenario.join();
  EXPECT_EQ(code, 0);

  std::lock_guard lock(mutex);
  std::string out;
  std::fflush(console);
  std::rewind(console);
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) out.append(buffer, n);
  ASSERT_TRUE(answers.has_value()) << "the overlay page never journalled its answers; the log:\n" << out;
  ASSERT_TRUE(answers->is_array());
  ASSERT_EQ(answers->size(), 4u);
  const auto& config = (*answers)[0];
  const auto& summary = (*answers)[1];
  const auto& unknown = (*answers)[2];

  ASSERT_EQ(config["ok"], true) << config.dump();
  EXPECT_EQ(config["value"]["configVersion"], 2);
  EXPECT_EQ(config["value"]["shortcuts"]["toggleDrawing"], "Ctrl+Shift+A");
  EXPECT_EQ(config["value"]["general"]["theme"], "dark");

  ASSERT_EQ(summary["ok"], true) << summary.dump();
  for (const char* key : {"total", "errors", "warnings", "sessions", "actions", "pointers", "other", "sinceLaunch"})
    EXPECT_TRUE(summary["value"][key].is_number_unsigned()) << key << " in " << summary.dump();
  // The start-up recorded nothing yet that the summary would miss: it counts the rings.
  EXPECT_EQ(summary["value"]["total"],
            summary["value"]["sessions"].get<int>() + summary["value"]["actions"].get<int>() +
                summary["value"]["pointers"].get<int>() + summary["value"]["other"].get<int>());

  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "Command Get_config not found");

  // The snapshot round trip, in the roaming folder the program was given.
  const auto& snapshot = (*answers)[3];
  const auto& saved = snapshot["saved"];
  ASSERT_EQ(saved["ok"], true) << snapshot.dump();
  ASSERT_EQ(saved["value"]["saved"], true) << snapshot.dump();
  const auto id = saved["value"]["meta"]["id"];
  EXPECT_EQ(saved["value"]["meta"]["strokes"], 1);
  EXPECT_EQ(snapshot["listed"]["value"], nlohmann::json::array({{{"id", id}, {"strokes", 1}}})) << snapshot.dump();
  EXPECT_EQ(snapshot["read"]["value"],
            (nlohmann::json{{"id", id}, {"strokes", 1}, {"data", R"({"records":["probe"]})"},
                            {"thumb", "data:image/png;base64,AAAA"}}))
      << snapshot.dump();
  EXPECT_EQ(snapshot["deleted"]["value"], true) << snapshot.dump();
  EXPECT_EQ(snapshot["after"]["value"], nlohmann::json::array()) << snapshot.dump();
  const fs::path folder = root / "roaming" / "com.vumo.scorvel" / "snapshots";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder)) << "the snapshot's files and its autosave marker are gone";
}

}  // namespace
}  // namespace scorvel::commands::live
