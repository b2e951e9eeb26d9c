#pragma once
// The application manifest: the fixed description the shell is built from (identity, the
// overlay window, the policy, build and updater settings, the embedded pages and the permission
// tables). Built once per process and only read afterwards.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/embedded_assets.h"
#include "manifest/granted.h"
#include "manifest/identity.h"
#include "manifest/permissions.h"
#include "manifest/semver.h"
#include "manifest/window_icon.h"

namespace scorvel::manifest {

// A window the shell creates while building the application. Values are in logical pixels;
// every option the manifest leaves unset is absent.
struct WindowDefinition {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool resizable = true;
  bool shadow = true;

  bool create = true;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool focus = true;
  bool focusable = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;  // the shell handles dropped files; the page never navigates to them
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool browser_extensions_enabled = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;

  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::optional<bool> devtools;
  std::optional<bool> background_throttling;
  std::optional<std::string> user_agent;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> data_directory;
  std::optional<std::string> proxy_url;
  std::optional<std::string> parent;
  std::optional<std::string> window_classname;
};

// The overlay: hidden at start, transparent, frameless, shadowless, always on top, no taskbar
// button, fixed size until the program fits it to a monitor.
WindowDefinition overlay_window_definition();

struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;

  std::string to_string() const;
};

// "http://host:port/path" and the like; enough for the addresses the manifest names.
std::expected<Url, std::string> parse_url(std::string_view text);

struct SecuritySettings {
  std::string csp;  // the whole policy text; the shell splits it into directives
  bool disable_csp_modification = false;  // the shell may add nonces and hashes to every directive
  bool freeze_prototype = false;
};

struct BuildSettings {
  std::string frontend_dist;  // "../dist"
  Url dev_url;                // only a development build loads pages from there
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string package_name;
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  BuildSettings build;
  // Plug-in name to its settings; only "updater".
  std::map<std::string, nlohmann::ordered_json> plugins;
  WindowIcon default_window_icon;
  std::shared_ptr<const EmbeddedAssets> assets;
  std::shared_ptr<const PermissionManifests> permissions;
  std::shared_ptr<const GrantedTable> granted;
};

// Build settings chosen by whoever builds and signs releases (CMake cache variables).
std::string_view update_endpoint();  // "https://<host>/downloads/scorvel/latest.json"
std::string_view updater_public_key();  // Base64 of a minisign public-key file, 152 characters

// The updater plug-in's settings as the manifest stores them.
nlohmann::ordered_json updater_settings();

// Builds the whole manifest from constants and the asset table. Fails only on a fault in those
// constants.
std::expected<AppManifest, std::string> build_context(const EmbeddedAssetTable& assets);

}  // namespace scorvel::manifest
