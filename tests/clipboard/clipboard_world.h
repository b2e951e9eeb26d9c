/*
 * Builds an app whose clipboard copies can be stepped by hand: a copy hands its file worker to the
 * job starter, which queues it in workers, and run_workers later runs the queue on the calling
 * thread. The image helpers make predictable pixels and PNG bytes to feed in.
 */
#pragma once
// The clipboard writer on a bare shell over the fake platform: the image folder in a fresh
// temporary folder, the file workers queued so the test runs them when it wants.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "clipboard/clipboard_writer.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "support/temp_dir.h"
#include "util/png_codec.h"

namespace scorvel::testing {

class ClipboardWorld {
 public:
  ClipboardWorld() {
    fake.system.environment["XDG_RUNTIME_DIR"] = dir.path().string();
    shell::Builder builder(fake.view());
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"}).task_runtime(tasks);
    auto built = builder.build();
    EXPECT_TRUE(built.has_value());
    app = std::move(*built);
    app->set_job_starter([this](std::string name, std::function<void()> body)
        -> std::expected<void, std::string> {
      if (refuse_threads) return std::unexpected(std::string("Resource temporarily unavailable"));
      EXPECT_EQ(name, clipboard::kFileWorkerName);
      workers.push_back(std::move(body));
      return {};
    });
  }
  // The app goes first, while the queue and flag its job starter refers to are still alive; by
  // member order alone, workers would be destroyed before it.
  ~ClipboardWorld() { app.reset(); }

  void run_workers() {
    while (!workers.empty()) {
      // The worker leaves the queue before it runs, so one that queues another does not disturb
      // the deque, and the new one runs in the same loop.
      auto body = std::move(workers.front());
      workers.pop_front();
      body();
    }
  }
  std::filesystem::path folder() { return *platform::temp_image_folder(fake.system); }
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) names.push_back(entry.path().filename());
    // Directory iteration has no specified order, so the names are sorted to let tests compare
    // whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir{"scorvel-clipboard"};
  platform::fake::FakePlatform fake;
  std::shared_ptr<shell::ManualTaskRuntime> tasks = std::make_shared<shell::ManualTaskRuntime>();
  std::unique_ptr<shell::App> app;
  std::deque<std::function<void()>> workers;
  bool refuse_threads = false;
};

// An RGBA image whose pixel (x, y) is (x, y, 10 * x + y, alpha).
inline png::Image test_image(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
  png::Image image{width, height, {}};
  // Channel values wrap at 256, so large images stay valid: x = 26, y = 0 gives a third value of
  // 260 - 256 = 4.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.rgba.insert(image.rgba.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * x + y), alpha});
  return image;
}

inline std::vector<std::uint8_t> png_of(const png::Image& image) {
  return *png::encode_rgba(image.rgba, image.width, image.height);
}

}  // namespace scorvel::testing
