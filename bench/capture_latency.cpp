// Screenshot latency of the real program on the current X display (run it under the private
// desktop, at 1920x1080 and at 3840x2160 through SCORVEL_SCREEN). It draws a stroke on the
// overlay, then 20 times presses the screenshot shortcut through XTest and reads the program's
// own "capture timing" debug line of that capture: the steps from the start of the capture (the
// shortcut's handler) to the overlay gone, the grab, the page's drawing taken, the frame ready,
// the preview written and announced. Prints medians; the wall time from the press to the line in
// the log is printed too (it includes the log's own delay).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 20;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool wait_for(const std::function<bool()>& done, Clock::duration deadline, Clock::duration poll = 1ms) {
  const auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(poll);
  }
  return done();
}

void press(Display* display, std::initializer_list<KeySym> chord) {
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

void drag(Display* display, int x0, int y0, int x1, int y1) {
  XTestFakeMotionEvent(display, -1, x0, y0, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  for (int i = 1; i <= 20; ++i) {
    XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(10ms);
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The brightest pixel of a short row of the screen (the selection's light border lies there
// once the capture page has taken the drag).
int brightest(Display* display, int x, int y, int span) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, span, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  int best = 0;
  for (int i = 0; i < span; ++i) {
    const unsigned long p = XGetPixel(image, i, 0);
    best = std::max(best, int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3);
  }
  XDestroyImage(image);
  return best;
}

// The size of the PNG another program (xclip) pastes from the clipboard; none without one.
std::optional<std::pair<int, int>> pasted_png_size() {
  FILE* pipe = ::popen("timeout 5 xclip -selection clipboard -t image/png -o 2>/dev/null", "r");
  if (!pipe) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  ::pclose(pipe);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return int((std::uint8_t(bytes[at]) << 24) | (std::uint8_t(bytes[at + 1]) << 16) |
               (std::uint8_t(bytes[at + 2]) << 8) | std::uint8_t(bytes[at + 3]));
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
  const fs::path home = fs::temp_directory_path() / ("scorvel-bench-capture-" + std::to_string(getpid()));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path logs = home / "local" / "com.vumo.scorvel" / "logs" / "logs";
  std::vector<std::string> env = {"HOME=" + home.string(), "APPDATA=" + (home / "roaming").string(),
                                  "LOCALAPPDATA=" + (home / "local").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "run").string(), "NO_COLOR=1", "PATH=/usr/bin:/bin",
                                  "SCORVEL_LOG=scorvel_lib=info,scorvel_lib::capture=debug"};
  for (const char* keep : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = SCORVEL_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);

  auto day_log = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec))
      if (entry.path().filename().string().starts_with("tindrelo.log")) return read_file(entry.path());
    return std::string();
  };
  auto journal = [&] { return read_file(logs / "diagnostics.jsonl"); };
  const std::string timing = "capture timing gen=";

  int status = 0;
  if (!wait_for([&] { return day_log().find("Registered screenshot shortcut") != std::string::npos; }, 60s, 20ms)) {
    std::fprintf(stderr, "the program did not register its shortcuts\n");
    status = 1;
  }
  // Drawing with a stroke on it, so every capture bakes the page's drawing in.
  bool drawing = false;
  for (int attempt = 0; status == 0 && !drawing && attempt < 30; ++attempt) {
    const auto before = count_of(journal(), R"("to":"drawing")");
    press(display, {XK_Control_L, XK_Shift_L, XK_a});
    drawing = wait_for([&] { return count_of(journal(), R"("to":"drawing")") > before; }, 3s, 5ms);
    if (!drawing) press(display, {XK_Control_L, XK_Shift_L, XK_a}), std::this_thread::sleep_for(500ms);
  }
  if (status == 0 && !drawing) {
    std::fprintf(stderr, "the overlay page never started drawing\n");
    status = 1;
  }
  if (status == 0) {
    drag(display, width / 4, height / 4, width / 2, height / 2);
    std::this_thread::sleep_for(500ms);
  }

  std::map<std::string, std::vector<double>> steps;
  std::vector<double> wall;
  const std::regex field(R"((\w+)_us=(-?\d+))");
  for (int i = 0; status == 0 && i < kSamples; ++i) {
    const std::size_t before = count_of(day_log(), timing);
    const auto start = Clock::now();
    press(display, {XK_Alt_L, XK_s});
    if (!wait_for([&] { return count_of(day_log(), timing) > before; }, 10s)) {
      std::fprintf(stderr, "sample %d: no preview announced\n", i);
      status = 1;
      break;
    }
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const std::string log = day_log();
    const std::string line = log.substr(log.rfind(timing), log.find('\n', log.rfind(timing)) - log.rfind(timing));
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      steps[(*it)[1]].push_back(std::stod((*it)[2]) / 1000.0);
    // The key again ends the capture; the overlay comes back drawing.
    press(display, {XK_Alt_L, XK_s});
    std::this_thread::sleep_for(400ms);
  }

  // The copy: a selection dragged over the frozen screen, then Ctrl+C, until the clipboard holds
  // its PNG for another program; the program's own "capture copy" line gives its steps.
  const std::string copy_line = "capture copy gen=";
  const int x0 = width / 4, y0 = height / 4, x1 = width * 3 / 4, y1 = height * 3 / 4;
  std::vector<double> copy_wall;
  for (int i = 0; status == 0 && i < kSamples; ++i) {
    const std::size_t before = count_of(day_log(), timing), copies = count_of(day_log(), copy_line);
    press(display, {XK_Alt_L, XK_s});
    if (!wait_for([&] { return count_of(day_log(), timing) > before; }, 10s)) break;
    // Dragged again until the page shows the selection's border (a drag before it is ready is lost).
    bool selected = false;
    for (int attempt = 0; attempt < 10 && !selected; ++attempt) {
      drag(display, x0, y0, x1, y1);
      selected = wait_for([&] { return brightest(display, x0 - 2, (y0 + y1) / 2, 5) > 200; }, 1s, 10ms);
    }
    if (!selected) {
      std::fprintf(stderr, "copy sample %d: the capture page shows no selection (a page without copy?)\n", i);
      press(display, {XK_Escape});
      break;
    }
    const auto start = Clock::now();
    press(display, {XK_Control_L, XK_c});
    if (!wait_for([&] {
          auto size = pasted_png_size();
          return size && size->first == x1 - x0 && size->second == y1 - y0 && count_of(day_log(), copy_line) > copies;
        }, 10s, 0ms)) {
      std::fprintf(stderr, "copy sample %d: no copy on the clipboard\n", i);
      press(display, {XK_Escape});
      std::this_thread::sleep_for(400ms);
      continue;
    }
    copy_wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const std::string log = day_log();
    const auto at = log.rfind(copy_line);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      steps[std::string("copy ") + std::string((*it)[1])].push_back(std::stod((*it)[2]) / 1000.0);
    // The copy ended the capture; drawing is back before the next one.
    std::this_thread::sleep_for(400ms);
  }

  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  if (status != 0) std::fprintf(stderr, "the program's log:\n%s\n", day_log().c_str());
  XCloseDisplay(display);
  std::error_code ec;
  fs::remove_all(home, ec);
  if (wall.empty()) return status == 0 ? 1 : status;

  std::printf("capture_latency at %dx%d: %zu captures (target at 1920x1080: preview announced <= 90 ms, grab <= 5 ms)\n",
              width, height, wall.size());
  for (const char* name : {"hidden", "grabbed", "ink", "ready", "preview_written", "preview_announced"})
    std::printf("  start -> %-18s median %7.1f ms\n", name, median(steps[name]));
  std::vector<double> grab;
  for (std::size_t i = 0; i < steps["grabbed"].size() && i < steps["hidden"].size(); ++i)
    grab.push_back(steps["grabbed"][i] - steps["hidden"][i]);
  std::printf("  grab (with the compositor's frame)  median %7.1f ms\n", median(grab));
  std::printf("  press -> line in the log (wall)      median %7.1f ms\n", median(wall));
  std::printf("copy of a %dx%d selection: %zu copies (target at 1920x1080: clipboard owned with the PNG <= 60 ms)\n",
              x1 - x0, y1 - y0, copy_wall.size());
  double owned = 0;
  for (const char* name : {"crop", "encode", "clipboard"}) {
    const double step = median(steps[std::string("copy ") + name]);
    owned += step;
    std::printf("  copy %-10s                   median %7.1f ms\n", name, step);
  }
  if (!copy_wall.empty()) {
    std::printf("  confirmed -> clipboard owned, PNG ready  %7.1f ms (sum of the medians)\n", owned);
    std::printf("  Ctrl+C -> xclip pasted the PNG (wall)   median %7.1f ms (includes xclip's start and reads)\n",
                median(copy_wall));
  }
  return status;
}
