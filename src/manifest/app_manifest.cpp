/*
 * Puts together the one AppManifest the shell starts from, out of compile-time constants, two
 * build settings and the embedded asset table. build_context does the assembly and calls the other
 * functions here for the window, the development address and the updater settings. Its steps stop
 * at the first constant that does not parse, and the error text says which one it was.
 */
#include "manifest/app_manifest.h"

#include <fmt/format.h>

#include <charconv>

#include "manifest/csp.h"

#ifndef SCORVEL_UPDATE_HOST
#error "SCORVEL_UPDATE_HOST comes from the CMake cache variable of the same name"
#endif
#ifndef SCORVEL_UPDATER_PUBKEY
#error "SCORVEL_UPDATER_PUBKEY comes from the CMake cache variable of the same name"
#endif

namespace scorvel::manifest {
namespace {

constexpr std::string_view kTitle = "Pemberlo Scorvel";
constexpr std::string_view kDescription = "Pemberlo Scorvel - 屏幕标注工具";
constexpr std::string_view kPackageName = "scorvel";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kBundleIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                             "icons/128x128@2x.png", "icons/icon.icns",
                                             "icons/icon.ico"};

}  // namespace

// Fields not set here keep the defaults of WindowDefinition, so a default changed there reaches
// the overlay too.
WindowDefinition overlay_window_definition() {
  WindowDefinition w;
  w.label = std::string(kOverlayLabel);
  w.url = "index.html";
  w.title = std::string(kTitle);
  w.width = 800;
  w.height = 600;
  w.transparent = true;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.visible = false;
  w.resizable = false;
  w.shadow = false;
  return w;
}

// Puts the parts back together without adding a separator before the path, which must therefore
// bring its own leading slash, as parse_url ensures. A port is written whenever it is set, even
// the scheme's usual one.
std::string Url::to_string() const {
  std::string text = scheme + "://" + host;
  if (port) text += fmt::format(":{}", *port);
  return text + path;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    return std::unexpected(fmt::format("\"{}\" has no scheme", text));
  }
  Url url;
  url.scheme = std::string(text.substr(0, sep));
  for (char c : url.scheme) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return std::unexpected(fmt::format("\"{}\" has an invalid scheme", text));
  }
  auto rest = text.substr(sep + 3);
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    auto digits = authority.substr(colon + 1);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // All digits must be consumed and fit 16 bits: "", "80x" and "65536" are each an invalid port.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected(fmt::format("\"{}\" has an invalid port", text));
    }
    url.port = port;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::unexpected(fmt::format("\"{}\" has no host", text));
  url.host = std::string(authority);
  return url;
}

std::string_view update_endpoint() {
  // Static because the function returns a view; a local string would be gone before the caller
  // could read it.
  static const std::string endpoint =
      fmt::format("https://{}{}", SCORVEL_UPDATE_HOST, kUpdateManifestPath);
  return endpoint;
}

std::string_view updater_public_key() { return SCORVEL_UPDATER_PUBKEY; }

nlohmann::ordered_json updater_settings() {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  // The endpoints are a list even with a single address, and the ordered JSON type keeps them
  // ahead of pubkey.
  settings["endpoints"] = nlohmann::ordered_json::array({update_endpoint()});
  settings["pubkey"] = updater_public_key();
  return settings;
}

// Returns either a complete manifest or an error, never a partly filled one. The permission tables
// and assets are held as shared pointers to const, so copies of the manifest share them and cannot
// change them.
std::expected<AppManifest, std::string> build_context(const EmbeddedAssetTable& assets) {
  AppManifest m;
  m.product_name = std::string(kProductName);
  m.version = std::string(kVersion);
  m.identifier = std::string(kIdentifier);

  m.windows.push_back(overlay_window_definition());

  m.security.csp = std::string(kContentSecurityPolicy);

  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return std::unexpected("development server address: " + dev_url.error());
  m.build.dev_url = std::move(*dev_url);
  m.build.frontend_dist = std::string(kFrontendDist);
  m.build.bundle_icons.assign(std::begin(kBundleIcons), std::end(kBundleIcons));

  m.plugins.emplace("updater", updater_settings());

  m.assets = std::make_shared<const EmbeddedAssets>(assets);

  // The version is kept twice: as text in m.version and here in parsed form, both from kVersion.
  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(fmt::format("version {}: {}", kVersion, version.error()));
  m.package = PackageInfo{std::string(kProductName), std::move(*version), std::string(kDescription),
                          std::string(kPackageName)};

  auto permissions = std::make_shared<const PermissionManifests>(permission_manifests());
  // The granted table is worked out from the permission manifests, so this must come before the
  // pointer is moved into m, which leaves permissions null.
  auto granted = granted_table(*permissions);
  if (!granted) return std::unexpected("granted permissions: " + granted.error());
  m.permissions = std::move(permissions);
  m.granted = std::make_shared<const GrantedTable>(std::move(*granted));

  m.default_window_icon = default_window_icon();
  return m;
}

}  // namespace scorvel::manifest
