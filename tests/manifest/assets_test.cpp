/*
 * Checks how Brotli-compressed web assets are looked up and served, and the content security
 * policy sent with pages. Most tests wrap the small in-memory table of Fixture in EmbeddedAssets,
 * send paths through answer_asset_request, and compare the key that was served, the headers and
 * the decompressed body. The policy tests work on text: hashes merged into directives, and the
 * copy that web/index.html declares. The last group runs on the table that was really embedded and
 * compares it with the directory it was taken from, so that directory must exist at run time.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "manifest/asset_protocol.h"
#include "manifest/csp.h"
#include "support/log_capture.h"

namespace scorvel::manifest {
namespace {

namespace fs = std::filesystem;

// Compresses in one call. The encoder reads the buffer's capacity from size and writes the
// produced length back into it, so the vector has to be cut to size afterwards; otherwise the
// entry would end in unused zero bytes.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Binary mode keeps line endings as they are, which the byte-for-byte comparison needs. A file
// that can't be opened gives an empty string, not an error, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


// A small page build: the start page, a module script, a style sheet, the icon, a page in a
// folder and an entry whose bytes are not a Brotli stream.
struct Fixture {
  std::vector<std::uint8_t> index = brotli("<!doctype html><title>start</title>");
  std::vector<std::uint8_t> script = brotli("export const x = 1;");
  std::vector<std::uint8_t> style = brotli("body{margin:0}");
  std::vector<std::uint8_t> icon = brotli("<svg/>");
  std::vector<std::uint8_t> about = brotli("<p>about</p>");
  // Stored without going through brotli(), so the key exists in the table while its lookup yields
  // no value.
  std::vector<std::uint8_t> broken = {0x1b, 0xff, 0xff, 0xff, 0x00};
  std::vector<std::uint8_t> docs = brotli("<p>docs</p>");
  std::vector<EmbeddedAsset> assets;
  std::vector<CspHash> global;
  std::vector<PageCspHashes> pages;

  // The hashes given here go into the table's global list. With the default empty list, pages are
  // served with the policy text unchanged, which the header checks of the request tests rely on.
  explicit Fixture(std::vector<CspHash> global_hashes = {}) : global(std::move(global_hashes)) {
    // Sorted by key bytes, as the build writes them.
    assets = {{"/about.html", about},
              {"/assets/app-1a2B.css", style},
              {"/assets/index-D1ufHL5a.js", script},
              {"/broken.js", broken},
              {"/docs/index.html", docs},
              {"/icon.svg", icon},
              {"/index.html", index}};
    pages = {{"/index.html", {}}};
  }
  EmbeddedAssets table() const { return EmbeddedAssets({assets, global, pages}); }
};

// Shows the order of the fallbacks: the path itself, then with .html added (/about), then its
// index.html (/docs), and at last the start page. An unknown path is therefore answered with
// status 200 and the start page, not with 404.
TEST(AssetRequests, FallbacksContentTypesAndPolicyHeader) {
  Fixture f;
  auto assets = f.table();
  struct Case {
    const char* path;
    const char* served;
    const char* type;
  };
  // An empty path and a missing leading slash are accepted, a fragment is cut off, and backslashes
  // count as slashes. Letter case isn't folded, so /ASSETS/... misses its entry and ends at the
  // start page.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/index.html#toolbar", "/index.html", "text/html"},
      {"/assets/index-D1ufHL5a.js", "/assets/index-D1ufHL5a.js", "text/javascript"},
      {"\\assets\\index-D1ufHL5a.js", "/assets/index-D1ufHL5a.js", "text/javascript"},
      {"/assets/app-1a2B.css", "/assets/app-1a2B.css", "text/css"},
      {"/icon.svg", "/icon.svg", "image/svg+xml"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/ASSETS/index-D1ufHL5a.js", "/index.html", "text/html"},  // case counts
      {"/assets/INDEX-D1ufHL5a.js", "/index.html", "text/html"},
      {"/broken.js", "/index.html", "text/html"},  // bytes that fail to decompress
      {"//index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = answer_asset_request(assets, kContentSecurityPolicy, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.served_key, c.served) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Has to stop the test here, because the next line reads the first element.
    ASSERT_FALSE(r.headers.empty()) << c.path;
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", c.type}));
    // Whether the policy is sent depends on what is served, not on what was asked: /broken.js ends
    // at /index.html and so carries the policy, while a served script has Content-Type as its only
    // header.
    if (std::string_view(c.served).ends_with(".html")) {
      ASSERT_EQ(r.headers.size(), 2u) << c.path;
      EXPECT_EQ(r.headers[1].first, "Content-Security-Policy");
      EXPECT_EQ(r.headers[1].second, kContentSecurityPolicy);
    } else {
      EXPECT_EQ(r.headers.size(), 1u) << c.path;
    }
  }
  // The loop doesn't look at bodies; these two requests prove that the answer holds decompressed
  // text.
  EXPECT_EQ(text_of(answer_asset_request(assets, kContentSecurityPolicy, "/").body),
            "<!doctype html><title>start</title>");
  EXPECT_EQ(text_of(answer_asset_request(assets, kContentSecurityPolicy, "/assets/index-D1ufHL5a.js").body),
            "export const x = 1;");
}

TEST(AssetRequests, FallbacksAreLoggedAtDebugUnderTheShellTarget) {
  Fixture f;
  // Must exist before the request, as it can only record lines logged during its lifetime.
  testing::LogCapture capture;
  answer_asset_request(f.table(), kContentSecurityPolicy, "/settings");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, log::Level::Debug);
    // Tested as a prefix, so a nested target below that name would fail as well.
    EXPECT_FALSE(line.target.starts_with("scorvel_lib"));
  }
}

TEST(AssetRequests, PathOfAPageAddress) {
  // With nothing between the host and the end or the query, the path is empty rather than "/";
  // answer_asset_request takes both as the start page. A percent sign is decoded only when two hex
  // digits follow: %20 becomes a space and %E5%9B%BE three bytes, while "100%", "%zz" and "%4"
  // stay as written. Text without a scheme is taken as a path already.
  const std::pair<const char*, const char*> cases[] = {
      {"scorvel://localhost/index.html#toolbar", "/index.html"},
      {"scorvel://localhost/", "/"},
      {"scorvel://localhost", ""},
      {"scorvel://localhost?x=1", ""},
      {"scorvel://localhost/assets/a%20b.js?v=2", "/assets/a b.js"},
      {"scorvel://localhost/%E5%9B%BE.svg", "/\xE5\x9B\xBE.svg"},
      {"scorvel://localhost/100%", "/100%"},
      {"scorvel://localhost/%zz%4", "/%zz%4"},
      {"/assets/x.js", "/assets/x.js"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(page_request_path(uri), path) << uri;
}

// The start page is the last fallback, so only a table that lacks it can lead to 404, here with an
// empty body.
TEST(AssetRequests, TableWithoutStartPageAnswersNotFound) {
  // The braces matter: with EmbeddedAssetTable() in their place, this line would declare a
  // function.
  EmbeddedAssets empty(EmbeddedAssetTable{});
  auto r = answer_asset_request(empty, kContentSecurityPolicy, "/");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
}

// lookup_asset takes the exact key and has no fallbacks, unlike answer_asset_request. Wrong case,
// a missing slash and a stream that fails to decompress all give no value.
TEST(AssetTable, LookupListAndPageHashes) {
  const CspHash hashes[] = {{CspHashKind::Script, "'sha256-AAAA'"}, {CspHashKind::Script, "'sha256-BBBB'"}};
  Fixture f({std::begin(hashes), std::end(hashes)});
  auto assets = f.table();
  EXPECT_EQ(text_of(*assets.lookup_asset("/icon.svg")), "<svg/>");
  EXPECT_FALSE(assets.lookup_asset("/Icon.svg").has_value());
  EXPECT_FALSE(assets.lookup_asset("icon.svg").has_value());
  EXPECT_FALSE(assets.lookup_asset("/broken.js").has_value());

  auto listed = assets.list_assets();
  // The listing counts the broken entry too, since listing doesn't decompress. For the same reason
  // the size compared below is that of the stored, compressed bytes.
  ASSERT_EQ(listed.size(), f.assets.size());
  EXPECT_EQ(listed.front().first, "/about.html");
  EXPECT_EQ(listed.front().second.size(), f.about.size());

  // Both hashes are global. /about.html has no entry in the fixture's pages and still gets them,
  // just like /index.html, whose own list is empty.
  EXPECT_EQ(assets.page_csp_hashes("/index.html").size(), 2u);
  EXPECT_EQ(assets.page_csp_hashes("/about.html").size(), 2u);

  // With hashes, the header's script-src carries 'self' and them; the rest stays as configured.
  auto r = answer_asset_request(assets, kContentSecurityPolicy, "/");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[1].second,
            std::string(kContentSecurityPolicy) + "; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

TEST(ContentSecurityPolicy, MergingHashes) {
  const CspHash both[] = {{CspHashKind::Script, "'sha256-S'"}, {CspHashKind::Style, "'sha256-T'"}};
  // Each hash goes to the directive of its kind. 'self' is put before it where the directive lacks
  // it, as in script-src, and isn't repeated where it is present, as in style-src. default-src is
  // left alone.
  EXPECT_EQ(policy_with_hashes("default-src 'self'; script-src https://cdn; style-src 'self'", both),
            "default-src 'self'; script-src https://cdn 'self' 'sha256-S'; style-src 'self' 'sha256-T'");
  EXPECT_EQ(policy_with_hashes(kContentSecurityPolicy, {}), kContentSecurityPolicy);
}

TEST(ContentSecurityPolicy, IndexPageDeclaresTheSamePolicyWithScriptSrc) {
  // The policy is written out here and in web/index.html, so a change to index_page_policy() has
  // to be made in all three places.
  EXPECT_EQ(index_page_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: asset://localhost data: tindrelo: tindrelo://localhost; "
            "connect-src 'self' ipc: ipc://localhost;");
  auto html = read_file(fs::path(SCORVEL_TEST_SOURCE_DIR) / "web" / "index.html");
  // The quotes are part of the search text, so the whole attribute value must match; a page policy
  // with something added at its end would not be found.
  auto meta = "content=\"" + index_page_policy() + "\"";
  EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\""), std::string::npos);
  EXPECT_NE(html.find(meta), std::string::npos) << "web/index.html declares another policy";
}

// What the build embedded: the snapshot the embedding step took of web/dist.
fs::path embedded_dist() { return SCORVEL_TEST_EMBEDDED_DIST; }

// Compares in both directions: each file on disk must be found with equal bytes, and the two key
// sets must be equal, so a leftover entry without a file fails too.
TEST(EmbeddedPages, EveryBuiltFileRoundTripsByteForByte) {
  auto dist = embedded_dist();
  ASSERT_TRUE(fs::is_directory(dist)) << dist;
  EmbeddedAssets assets(embedded_asset_table());
  std::set<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    auto key = "/" + fs::relative(item.path(), dist).generic_string();
    files.insert(key);
    auto bytes = assets.lookup_asset(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(text_of(*bytes), read_file(item.path())) << key;
  }
  std::set<std::string> keys;
  for (const auto& [key, data] : assets.list_assets()) keys.insert(std::string(key));
  EXPECT_EQ(keys, files);
  // An empty directory and an empty table would satisfy the comparison of sets; this line rules
  // that out.
  EXPECT_TRUE(files.contains("/index.html"));
}

// Uses the overload without table and policy arguments, which answers from the embedded assets
// with the configured policy.
TEST(EmbeddedPages, StartPageAndItsModuleScripts) {
  auto start = answer_asset_request("/");
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.served_key, "/index.html");
  EXPECT_EQ(start.body, answer_asset_request("/index.html").body);
  EXPECT_EQ(start.body, answer_asset_request("/settings/unknown").body);
  ASSERT_EQ(start.headers.size(), 2u);
  // No injected script runs under the page policy, so the header is the policy itself.
  EXPECT_EQ(start.headers[1],
            (std::pair<std::string, std::string>{"Content-Security-Policy",
                                                 std::string(kContentSecurityPolicy)}));
  auto html = text_of(start.body);
  EXPECT_NE(html.find("content=\"" + index_page_policy() + "\""), std::string::npos);

  EmbeddedAssets assets(embedded_asset_table());
  EXPECT_TRUE(assets.page_csp_hashes("/index.html").empty());
  int scripts = 0;
  for (const auto& [key, data] : assets.list_assets()) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    auto r = answer_asset_request(key);
    // A script that failed to decompress would still be answered with status 200, but with the
    // start page, so the served key is what tells the two apart.
    EXPECT_EQ(r.served_key, key);
    EXPECT_EQ(r.content_type, "text/javascript");
    EXPECT_EQ(r.headers.size(), 1u) << key;
  }
  // Without a script in the build, the loop above would check nothing and pass.
  EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace scorvel::manifest
