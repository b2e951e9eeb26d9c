// The embedded pages in real web views: every window route loads the start page and its module
// scripts from the embedded table under the content-security policy, and inline script is refused.

#include <gmock/gmock.h>

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/asset_protocol.h"
#include "manifest/granted.h"
#include "shell_harness.h"

namespace scorvel::shell::live {
namespace {

// Runs in the page through the shell's script evaluation (outside the page policy) and reports
// back through the page channel as the program's own command "manifest_probe".
constexpr std::string_view kProbe = R"JS((() => {
  const ipc = window.__SCORVEL_IPC__;
  if (!ipc) return;
  const probe = (window.__manifestProbe ??= { violations: [], id: 1000000 });
  if (!probe.watching) {
    probe.watching = true;
    document.addEventListener("securitypolicyviolation", (e) =>
      probe.violations.push(e.effectiveDirective + " " + e.blockedURI));
    if (typeof ReportingObserver === "function") {
      // Buffered: also the reports of violations that happened before the probe arrived.
      new ReportingObserver((reports) => {
        for (const r of reports) probe.violations.push("report " + JSON.stringify(r.body));
      }, { types: ["csp-violation"], buffered: true }).observe();
    }
  }
  const app = document.getElementById("app");
  ipc.postMessage(JSON.stringify({ id: probe.id++, cmd: "manifest_probe", args: {
    ready: document.readyState,
    mounted: !!app && app.childElementCount > 0,
    href: location.href,
    // A style sheet the policy refused never gets a sheet.
    sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => ({ href: l.href, loaded: !!l.sheet })),
    violations: probe.violations,
  }}));
})();)JS";

// Inline script must be refused; images from the page origin and data addresses must load. The
// report waits for the two refusals' events (one per policy), which arrive as tasks of their own.
constexpr std::string_view kAfterMount = R"JS((() => {
  const ipc = window.__SCORVEL_IPC__;
  const probe = window.__manifestProbe;
  const image = (src) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(true);
    img.onerror = () => resolve(false);
    img.src = src;
  });
  window.__inlineRan = false;
  const script = document.createElement("script");
  script.textContent = "window.__inlineRan = true;";
  document.head.appendChild(script);
  const pixel = "data:image/svg+xml," + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>');
  const started = Date.now();
  const refusals = new Promise((resolve) => {
    const check = () => {
      const seen = probe.violations.filter((v) => v.startsWith("script-src")).length;
      if (seen >= 2 || Date.now() - started > 20000) resolve();
      else setTimeout(check, 20);
    };
    check();
  });
  Promise.all([image("/icon.svg"), image(pixel), refusals]).then(([icon, data]) =>
    ipc.postMessage(JSON.stringify({ id: probe.id++, cmd: "manifest_after", args: {
      ran: window.__inlineRan, icon, data, violations: probe.violations }})));
})();)JS";

struct Served {
  std::string path;
  std::string key;
  int status;
};

class EmbeddedPagesUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() / ("scorvel-pages-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }

  std::vector<Json> calls(const std::string& name, const std::string& label) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [n, l, args] : calls_)
      if (n == name && l == label) out.push_back(args);
    return out;
  }
  std::vector<Served> served() {
    std::lock_guard lock(mutex_);
    return served_;
  }

  void run(const std::function<void(App&)>& scenario) {
    auto manifest = manifest::build_context(manifest::embedded_asset_table());
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    auto granted = manifest->granted;
    Builder builder(platform());
    builder.info({.name = manifest->product_name, .version = manifest->version, .identifier = manifest->identifier})
        .data_directory(data_)
        .asset_resolver([this](std::string_view path) {
          auto answer = manifest::answer_asset_request(manifest::page_request_path(path));
          {
            std::lock_guard lock(mutex_);
            served_.push_back({std::string(path), answer.served_key, answer.status});
          }
          platform::SchemeResponse response;
          response.status = answer.status;
          response.content_type = answer.content_type;
          for (auto& [name, value] : answer.headers)
            if (name != "Content-Type") response.headers.emplace_back(name, value);
          response.body.assign(answer.body.begin(), answer.body.end());
          return response;
        })
        .access_check([granted](std::string_view command, std::string_view label, bool local) {
          return manifest::check_command_access(*granted, command, label, local);
        })
        .invoke_handler([this](CommandCall& call) {
          if (!call.name.starts_with("manifest_")) return false;  // the program's commands: not here
          {
            std::lock_guard lock(mutex_);
            calls_.push_back({call.name, call.window_label, call.args});
          }
          call.reply.ok(nullptr);
          return true;
        });
    run_scenario(builder, scenario);
  }

  platform::Platform platform() {
    platform::Platform p;
    p.host = &host_;
    p.system = &system_;
    return p;
  }

  platform::linux_backend::LinuxHost host_;
  platform::linux_backend::LinuxSystem system_;
  std::filesystem::path data_;
  std::mutex mutex_;
  std::vector<std::tuple<std::string, std::string, Json>> calls_;
  std::vector<Served> served_;
};

TEST_F(EmbeddedPagesUnderX, EveryRouteLoadsFromTheTableUnderThePolicyAndInlineScriptIsRefused) {
  const std::map<std::string, std::string> routes = {
      {"overlay", "index.html"},
      {"toolbar", "index.html#toolbar"},
      {"settings", "index.html#settings"},
      {"pin-1", "index.html#pin"},
  };
  run([&](App& app) {
    for (const auto& [label, url] : routes) {
      ASSERT_TRUE(app.create_window({.label = label, .url = url, .width = 480, .height = 360}).has_value()) << label;
    }
    for (const auto& [label, url] : routes) {
      auto window = app.get_window(label);
      ASSERT_TRUE(window.has_value());
      // Probe until the route has mounted, then twice more so late reports arrive too.
      int mounted = 0;
      bool settled = eventually([&] {
        window->eval(std::string(kProbe));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto reports = calls("manifest_probe", label);
        if (reports.empty() || !reports.back()["mounted"].get<bool>() || reports.back()["ready"] != "complete") return false;
        return ++mounted >= 3;
      });
      auto reports = calls("manifest_probe", label);
      ASSERT_TRUE(settled) << label << " never mounted: "
                           << (reports.empty() ? std::string("no report") : reports.back().dump());
      const auto& last = reports.back();
      EXPECT_EQ(last["href"], "scorvel://localhost/" + url) << label;
      EXPECT_EQ(last["violations"], Json::array()) << label;
      for (const auto& sheet : last["sheets"]) EXPECT_EQ(sheet["loaded"], true) << label << " " << sheet.dump();

      window->eval(std::string(kAfterMount));
      ASSERT_TRUE(eventually([&] { return !calls("manifest_after", label).empty(); })) << label;
      auto after = calls("manifest_after", label).front();
      EXPECT_EQ(after["ran"], false) << label;
      EXPECT_EQ(after["icon"], true) << label;
      EXPECT_EQ(after["data"], true) << label;
      // Refused twice: by the response's policy and by the one index.html declares.
      ASSERT_EQ(after["violations"].size(), 2u) << label << " " << after.dump();
      for (const auto& v : after["violations"])
        EXPECT_THAT(v.get<std::string>(), ::testing::StartsWith("script-src")) << label;
    }
  });

  // The start page, everything it names (module script, preloads, style sheet, icon) and every
  // route's chunk came from the table under their own keys. The policy stops a refused load
  // before it is requested, so a missing request is a refused one.
  std::set<std::string> keys;
  for (const auto& s : served()) {
    EXPECT_EQ(s.status, 200) << s.path;
    keys.insert(s.key);
    if (s.path.ends_with(".js") || s.path.ends_with(".css")) {
      EXPECT_EQ(s.key, s.path);
    }
  }
  EXPECT_TRUE(keys.contains("/index.html"));
  auto start = manifest::answer_asset_request("/index.html");
  std::string html(start.body.begin(), start.body.end());
  // Scripts, preloads and style sheets; the page icon is left to the web view, which loads none.
  std::regex tag(R"re(<(?:script|link)\b[^>]*>)re"), reference(R"re((?:src|href)="(/[^"]+)")re");
  int named = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    auto text = it->str();
    std::smatch ref;
    if (text.find("rel=\"icon\"") != std::string::npos || !std::regex_search(text, ref, reference)) continue;
    ++named;
    EXPECT_TRUE(keys.contains(ref[1].str())) << ref[1].str() << " named by index.html was never loaded";
  }
  EXPECT_GE(named, 2);
  std::vector<std::string> route_chunks;
  for (const auto& key : keys)
    if (key.starts_with("/assets/") && key.ends_with(".js")) route_chunks.push_back(key);
  for (const char* view : {"/assets/index-", "/assets/DrawingOverlay-", "/assets/ToolbarWindow-",
                           "/assets/SettingsView-", "/assets/PinWindow-"}) {
    bool loaded = false;
    for (const auto& key : route_chunks) loaded |= key.starts_with(view);
    EXPECT_TRUE(loaded) << view << " never loaded; loaded: " << ::testing::PrintToString(route_chunks);
  }
}

}  // namespace
}  // namespace scorvel::shell::live
