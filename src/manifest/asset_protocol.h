#pragma once
// How a page request of the page origin (scorvel://localhost/...) is answered from the embedded
// pages: the path fallbacks, the content type, and the policy header on HTML.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/embedded_assets.h"

namespace scorvel::manifest {

struct AssetResponse {
  int status = 200;
  // In the order they are to be sent: "Content-Type", then "Content-Security-Policy" on HTML.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string served_key;  // the table key that answered ("/index.html" after a fallback)
};

// Content type by extension of an asset key.
std::string_view asset_content_type(std::string_view key);

// Answers the URL path of a page request (no query, no fragment expected; anything the table does
// not hold falls back to the start page). `policy` is the policy text that HTML responses carry.
AssetResponse answer_asset_request(const EmbeddedAssets& assets, std::string_view policy,
                                   std::string_view path);

// The same for this executable's pages and policy.
AssetResponse answer_asset_request(std::string_view path);

// The path part of a page address, percent-decoded, for answer_asset_request:
// "scorvel://localhost/assets/x.js?v=1" gives "/assets/x.js"; a bare path is taken as it is.
std::string page_request_path(std::string_view uri);

}  // namespace scorvel::manifest
