/*
 * Turns a page address into a response from the embedded assets. page_request_path reduces the
 * address to a decoded path, and answer_asset_request tries that path and its fallbacks as table
 * keys, then sets the headers from the key that matched. A response is HTML with a policy or plain
 * bytes with a type, depending on that key and not on the path asked for.
 */
#include "manifest/asset_protocol.h"

#include <algorithm>
#include <array>

#include "util/log.h"

namespace scorvel::manifest {
namespace {

// The shell's own target: the program's default filter hides it.
constexpr std::string_view kProtocolTarget = "scorvel_shell::protocol";

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Searched from the top for the first matching ending. Each entry includes its dot, so "a.mjs"
// does not match ".js" and the order does not matter. Matching is case-sensitive.
constexpr TypeByExtension kTypes[] = {
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
};

bool is_html(std::string_view key) { return key.ends_with(".html"); }

// Returns -1 for a character that is not a hex digit, which page_request_path uses to recognise a
// malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view asset_content_type(std::string_view key) {
  for (const auto& t : kTypes) {
    if (key.ends_with(t.extension)) return t.type;
  }
  return "application/octet-stream";
}

AssetResponse answer_asset_request(const EmbeddedAssets& assets, std::string_view policy,
                                   std::string_view path) {
  std::string relative(path);
  std::ranges::replace(relative, '\\', '/');
  if (relative.starts_with('/')) relative.erase(0, 1);
  if (relative.empty()) relative = "index.html";

  // "/help" is tried as "/help", "/help.html", "/help/index.html" and finally "/index.html". An
  // empty path has already become "index.html".
  const std::array<std::string, 4> candidates = {
      "/" + relative,
      "/" + relative + ".html",
      "/" + relative + "/index.html",
      "/index.html",
  };
  AssetResponse response;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) log::debug(kProtocolTarget, "Asset {} not found; trying {}", candidates[i - 1], candidates[i]);
    auto bytes = assets.lookup_asset(candidates[i]);
    // Empty also when the entry exists but does not decompress, so a damaged entry falls through
    // to the next candidate.
    if (!bytes) continue;
    response.served_key = candidates[i];
    response.body = std::move(*bytes);
    // Taken from the key served: "/gone.js" answered by the start page is sent as text/html, with
    // status 200.
    response.content_type = std::string(asset_content_type(response.served_key));
    response.headers.emplace_back("Content-Type", response.content_type);
    if (is_html(response.served_key)) {
      response.headers.emplace_back(
          "Content-Security-Policy",
          policy_with_hashes(policy, assets.page_csp_hashes(response.served_key)));
    }
    return response;
  }
  // Only a table without a start page gets here.
  response.status = 404;
  response.content_type = "text/plain";
  response.headers.emplace_back("Content-Type", response.content_type);
  return response;
}

std::string page_request_path(std::string_view uri) {
  if (auto scheme = uri.find("://"); scheme != std::string_view::npos) {
    auto rest = uri.substr(scheme + 3);
    auto slash = rest.find_first_of("/?#");
    uri = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  // The query and fragment are cut before decoding, so an encoded "%3F" stays in the path as a
  // question mark.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    int hi = 0, lo = 0;
    // Needs two characters after the percent sign, both hex: "%20" becomes 2 * 16 + 0 = 32, a
    // space. Anything else, such as "%2" at the end or "%zz", is copied unchanged.
    if (uri[i] == '%' && i + 2 < uri.size() && (hi = hex_value(uri[i + 1])) >= 0 &&
        (lo = hex_value(uri[i + 2])) >= 0) {
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

AssetResponse answer_asset_request(std::string_view path) {
  // Built on the first request and reused by all later ones; the language makes this
  // initialisation thread-safe.
  static const EmbeddedAssets assets(embedded_asset_table());
  return answer_asset_request(assets, kContentSecurityPolicy, path);
}

}  // namespace scorvel::manifest
