/*
 * Pins the values of the application manifest and the way it is built at start. build_context
 * turns the embedded asset table into a manifest or an error text. run_manifest_thread runs such a
 * builder on a thread with a large stack and reports a refusal, an exception or a failed thread
 * start as an error, while build_manifest_or_exit ends the process instead. Expected values are
 * written out here, so a deliberate change to the manifest has to be made in both places. The
 * version parser is tested alongside.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/manifest_thread.h"

namespace scorvel::manifest {
namespace {

// Builds the manifest on the calling thread. A failure is recorded with its text and an empty
// manifest returned, so the caller never dereferences a missing result.
AppManifest built() {
  auto m = build_context(embedded_asset_table());
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m ? std::move(*m) : AppManifest{};
}

TEST(AppManifest, IdentityPackageAndBuildSettings) {
  auto m = built();
  EXPECT_EQ(m.product_name, "Scorvel");
  // The build's version (the VERSION file), also as the package's version.
  EXPECT_EQ(m.version, SCORVEL_VERSION);
  EXPECT_EQ(m.identifier, "com.vumo.scorvel");
  EXPECT_EQ(m.package.name, "Scorvel");
  EXPECT_EQ(m.package.version.to_string(), SCORVEL_VERSION);
  EXPECT_EQ(m.package.description, "Pemberlo Scorvel - 屏幕标注工具");
  EXPECT_EQ(m.package.package_name, "scorvel");

  EXPECT_EQ(m.build.frontend_dist, "../dist");
  EXPECT_EQ(m.build.dev_url.to_string(), "http://localhost:1420/");
  EXPECT_EQ(m.build.dev_url.port, 1420);
  EXPECT_EQ(m.build.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(m.security.freeze_prototype);
  EXPECT_FALSE(m.security.disable_csp_modification);
  EXPECT_EQ(m.security.csp, kContentSecurityPolicy);

  EXPECT_EQ(m.default_window_icon.width, 32u);
  EXPECT_EQ(m.default_window_icon.height, 32u);
  // Four bytes for each of 32 x 32 pixels make 4096. Alpha is the fourth byte, so pixel (16, 16)
  // has it at (16 * 32 + 16) * 4 + 3 = 2115 and the first pixel at 3; the size must hold before
  // either is read.
  ASSERT_EQ(m.default_window_icon.rgba.size(), 4096u);
  // A brand mark, not an empty square: opaque in the middle, clear in the corner.
  EXPECT_EQ(m.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(m.default_window_icon.rgba[3], 0);

  // The pointers are asserted before they are followed below.
  ASSERT_TRUE(m.assets && m.permissions && m.granted);
  EXPECT_EQ(m.permissions->size(), 16u);
  // Exact counts make an added or dropped permission show up here, even when nobody meant to
  // change what the page may call.
  EXPECT_EQ(m.granted->allowed.size(), 117u);
}

TEST(AppManifest, OneHiddenOverlayWindow) {
  auto m = built();
  // Asserted because front() on an empty list is undefined.
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows.front();
  EXPECT_EQ(w.label, "overlay");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Pemberlo Scorvel");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.shadow);
  // Defaults the program relies on: created at build time, placed by the program, focusable.
  EXPECT_TRUE(w.create);
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.y.has_value());
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.focusable);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.data_directory.has_value());
}

TEST(AppManifest, UpdaterIsTheOnlyPluginWithEndpointAndMinisignKey) {
  auto m = built();
  ASSERT_EQ(m.plugins.size(), 1u);
  const auto& updater = m.plugins.at("updater");
  // With exactly two keys confirmed, the iterator below can step once and still point at an entry.
  ASSERT_EQ(updater.size(), 2u);
  auto it = updater.begin();
  EXPECT_EQ(it.key(), "endpoints");
  EXPECT_EQ((++it).key(), "pubkey");

  ASSERT_EQ(updater["endpoints"].size(), 1u);
  auto endpoint = updater["endpoints"][0].get<std::string>();
  auto url = parse_url(endpoint);
  ASSERT_TRUE(url.has_value()) << endpoint;
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->path, "/downloads/scorvel/latest.json");
  // The host is only required to be present, so it can change without touching this test; scheme
  // and path are fixed.
  EXPECT_FALSE(url->host.empty());

  // The key is the Base64 form of a minisign public-key file: a comment line naming the key id
  // and a line holding "Ed", the 8-byte key id and the 32-byte Ed25519 key.
  auto pubkey = updater["pubkey"].get<std::string>();
  ASSERT_EQ(pubkey.size(), 152u);
  // Base64 shrinks when decoded, 152 characters to at most 114 bytes, so a buffer of the text's
  // own length is large enough.
  std::vector<unsigned char> file(pubkey.size());
  std::size_t file_len = 0;
  // No characters are set to be ignored and no end pointer is passed, so libsodium refuses the
  // text unless it can decode all of it.
  ASSERT_EQ(sodium_base642bin(file.data(), file.size(), pubkey.data(), pubkey.size(), nullptr,
                              &file_len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // Only the decoded bytes are taken; the rest of the buffer is still zero.
  std::string text(file.begin(), file.begin() + static_cast<long>(file_len));
  auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(text.starts_with("untrusted comment: "));
  auto key_line = text.substr(newline + 1);
  ASSERT_TRUE(key_line.ends_with("\n"));
  // The decoder would reject the line break, as it is told to skip nothing.
  key_line.pop_back();
  unsigned char blob[64];
  std::size_t blob_len = 0;
  ASSERT_EQ(sodium_base642bin(blob, sizeof blob, key_line.data(), key_line.size(), nullptr,
                              &blob_len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // 2 bytes of "Ed", 8 of key id and 32 of key make 42.
  ASSERT_EQ(blob_len, 42u);
  EXPECT_EQ(blob[0], 'E');
  EXPECT_EQ(blob[1], 'd');
}

// Compares two separate builds, so a value that depended on time, chance or leftover state would
// show as a difference.
TEST(AppManifest, EveryBuildIsTheSame) {
  auto a = built(), b = built();
  EXPECT_EQ(a.security.csp, b.security.csp);
  EXPECT_EQ(a.plugins.at("updater"), b.plugins.at("updater"));
  EXPECT_EQ(a.windows.front().label, b.windows.front().label);
  EXPECT_EQ(a.granted->allowed.size(), b.granted->allowed.size());
}

TEST(SemVerParse, AcceptsAndRefuses) {
  auto ok = parse_semver("2.0.0-rc.1+build.7");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (SemVer{2, 0, 0, "rc.1", "build.7"}));
  EXPECT_EQ(ok->to_string(), "2.0.0-rc.1+build.7");
  // Besides wrong part counts and non-digits, these cover leading zeros, in "01.2.3" as well as in
  // the numeric pre-release "1.2.3-01", and a "-" or "+" with nothing after it.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1..3",
                          "1.2.3+", "-1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(ManifestThread, RunsOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  // The size is read inside the builder because that is the code running on the new thread. If the
  // attributes cannot be read, stack stays 0 and the check below fails.
  auto manifest = run_manifest_thread(embedded_asset_table(), [&](const EmbeddedAssetTable& t) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return build_context(t);
  });
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  // At least, not exactly, since the system may give a thread more than was asked for.
  EXPECT_GE(stack, kManifestThreadStack);
  EXPECT_EQ(manifest->identifier, "com.vumo.scorvel");
}

TEST(ManifestThread, FailuresBecomeErrors) {
  auto refused = run_manifest_thread(embedded_asset_table(), [](const EmbeddedAssetTable&) {
    return std::expected<AppManifest, std::string>(std::unexpected("bad constant"));
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ManifestThreadError::Kind::Build);
  // Searched for rather than compared, so the error may wrap the builder's text in words of its
  // own.
  EXPECT_NE(refused.error().message.find("bad constant"), std::string::npos);

  // An exception that left the thread's function would end the whole process, so it has to be
  // caught there and handed back as a Build error.
  auto thrown = run_manifest_thread(embedded_asset_table(),
                                    [](const EmbeddedAssetTable&) -> std::expected<AppManifest, std::string> {
                                      throw std::bad_alloc();
                                    });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().kind, ManifestThreadError::Kind::Build);

  // A stack the system cannot give.
  auto unspawned = run_manifest_thread(embedded_asset_table(), build_context, SIZE_MAX / 2);
  ASSERT_FALSE(unspawned.has_value());
  // A separate kind tells a thread that never started from a builder that ran and failed.
  EXPECT_EQ(unspawned.error().kind, ManifestThreadError::Kind::Spawn);
  EXPECT_TRUE(unspawned.error().message.starts_with("unable to create thread with 8MiB stack: "))
      << unspawned.error().message;
}

TEST(ManifestThreadDeathTest, FailedBuildEndsTheProcessWith101) {
  // This style runs the test binary again for the child process instead of only forking, which
  // keeps the death test reliable when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process has to end by itself with code 101, and the pattern is matched against what it
  // wrote to stderr, so the builder's reason must reach the user.
  EXPECT_EXIT(build_manifest_or_exit(embedded_asset_table(),
                                     [](const EmbeddedAssetTable&) {
                                       return std::expected<AppManifest, std::string>(
                                           std::unexpected("bad constant"));
                                     }),
              ::testing::ExitedWithCode(101), "application manifest failed.*bad constant");
}

}  // namespace
}  // namespace scorvel::manifest
