// The update's version rule and manifest, the transfer against a loopback HTTPS server with a
// test certificate authority, and the installation over a stand-in executable.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_https.h"
#include "support/temp_dir.h"
#include "updater/update.h"

namespace scorvel::updater {
namespace {

namespace fs = std::filesystem;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(UpdateVersion, OnlyAStrictlyNewerVersionIsOffered) {
  struct Case {
    const char* candidate;
    const char* running;
    bool offered;
  };
  // A pre-release ranks below its release, its numbers compare as numbers (rc.10 over rc.9) and
  // its words by letters (rc over beta). Build metadata adds no rank. Text that is not a full
  // three-part version, such as "v1.3.0" or "1.3", is not offered even where it looks newer.
  for (const auto& c : std::vector<Case>{{"1.3.0", "1.2.11", true},
                                         {"1.2.12", "1.2.11", true},
                                         {"2.0.0", "1.99.99", true},
                                         {"1.2.11", "1.2.11", false},
                                         {"1.2.10", "1.2.11", false},
                                         {"1.2.11-rc.1", "1.2.11", false},
                                         {"1.2.11", "1.2.11-rc.1", true},
                                         {"1.2.11-rc.10", "1.2.11-rc.9", true},
                                         {"1.2.11-rc.1", "1.2.11-beta", true},
                                         {"1.2.11+build7", "1.2.11", false},
                                         {"v1.3.0", "1.2.11", false},
                                         {"1.3", "1.2.11", false}}) {
    SCOPED_TRACE(std::string(c.candidate) + " over " + c.running);
    EXPECT_EQ(is_newer(c.candidate, c.running), c.offered);
  }
}

TEST(UpdateManifest, NeedsAVersionAnHttpsAddressAndASignature) {
  auto good = parse_update_manifest(R"({"version":"1.3.0","url":"https://h/p","signature":"s","notes":null})");
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_EQ(good->version, "1.3.0");
  // In order: nothing, the wrong JSON type, no version, a plain http address, a version that is
  // not one, and a signature that is a number. The last four each spoil one field of an otherwise
  // complete manifest.
  for (const char* bad : {"", "[]", R"({"url":"https://h/p","signature":"s"})",
                          R"({"version":"1.3.0","url":"http://h/p","signature":"s"})",
                          R"({"version":"soon","url":"https://h/p","signature":"s"})",
                          R"({"version":"1.3.0","url":"https://h/p","signature":7})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_update_manifest(bad).has_value());
  }
}

// Runs an HTTPS server on files under dir/www for each test. The members are built in order, so
// dir exists before the server that works in it, and are destroyed in reverse, so the server goes
// before its folder. limits carries the test authority's certificate file, without which the
// server's certificate is refused.
class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << "the loopback server did not start (openssl and python3 are needed)";
    origin = server.origin();
    limits.ca_file = server.ca_file();
  }

  testing::TempDir dir{"scorvel-update"};
  testing::LoopbackHttps server{dir / "tls", dir / "www", SCORVEL_HTTPS_SERVER};
  std::string origin;
  TransferLimits limits;
};

TEST_F(LoopbackServer, FetchesOverVerifiedHttpsWithProgress) {
  const std::string body(100000, 'p');
  testing::write_file(dir / "www" / "package", body);
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int started = 0;
  auto got = fetch(origin + "/redirect-https/package", limits, [&](const TransferEvent& event) {
    if (event.kind == TransferEvent::Kind::Started) {
      ++started;
      total = event.content_length;
    } else {
      // An event of another kind counts as a chunk; the chunk lengths have to add up to the whole
      // body, 100000 bytes.
      received += event.chunk_length;
    }
  });
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->size(), body.size());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(total, body.size());
  EXPECT_EQ(received, body.size());
}

TEST_F(LoopbackServer, RefusesPlainHttpUntrustedCertificatesAndOversizedBodies) {
  testing::write_file(dir / "www" / "package", std::string(5000, 'p'));
  EXPECT_FALSE(fetch(origin + "/redirect-http/package", limits).has_value());
  EXPECT_FALSE(fetch("http://127.0.0.1:1/package", limits).has_value());
  // With no authority file the system's own roots apply, and they do not know the test authority.
  // The copy leaves limits intact for the fetch below.
  TransferLimits system_roots = limits;
  system_roots.ca_file.clear();
  EXPECT_FALSE(fetch(origin + "/package", system_roots).has_value());
  TransferLimits small = limits;
  small.max_bytes = 4096;
  auto capped = fetch(origin + "/package", small);
  ASSERT_FALSE(capped.has_value());
  EXPECT_NE(capped.error().find("larger than 4096"), std::string::npos) << capped.error();
}

TEST_F(LoopbackServer, OffersOnlyANewerVersionFromTheServedManifest) {
  // Writes the manifest that the server hands out next, so it must run before the check. The
  // signature is a dummy: checking for an update does not verify it.
  const auto manifest = [&](const char* version) {
    testing::write_file(dir / "www" / "latest.json",
                        std::string(R"({"version":")") + version + R"(","url":")" + origin +
                            R"(/package","signature":"sig"})");
  };
  for (const auto& [version, offered] : std::vector<std::pair<const char*, bool>>{
           {"1.3.0", true}, {"1.2.11", false}, {"1.2.0", false}}) {
    SCOPED_TRACE(version);
    manifest(version);
    auto found = check_for_update(origin + "/latest.json", "1.2.11", limits);
    ASSERT_TRUE(found.has_value()) << found.error();
    // There are two levels here: the outer value says that the check worked, the inner one that
    // there is an update. An equal or older version is a successful check with nothing inside.
    EXPECT_EQ(found->has_value(), offered);
  }
}

TEST(UpdateCheck, ABuildWithoutAConfiguredEndpointSaysUpdatesAreNotAvailable) {
  // An empty address, a host under .invalid, which is reserved and does not resolve, and an
  // address with no host. The exact text is compared, so a general network error would not pass.
  for (const char* endpoint : {"", "https://downloads.scorvel.invalid/latest.json", "https://:443/latest.json"}) {
    SCOPED_TRACE(endpoint);
    auto found = check_for_update(endpoint, "1.2.11", TransferLimits{});
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), kUpdatesUnavailable);
  }
}

TEST_F(LoopbackServer, ASlowTransferEndsAtItsDeadline) {
  // 2 bytes a second stays above a 1 byte/s floor for ever; the deadline ends it.
  TransferLimits slow = limits;
  slow.low_speed_bytes = 1;
  slow.low_speed_time_s = 600;
  slow.deadline = std::chrono::seconds(1);
  // At 1 MiB/s an announced length of 100000 bytes earns less than one second more, so the
  // deadline stays at 1 s, as the error text says.
  slow.min_average_bytes = 1024 * 1024;
  auto got = fetch(origin + "/slow/100000", slow);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "The transfer took longer than 1 s");

  // The default floor is well above a trickle: it gives up on its own.
  EXPECT_GE(TransferLimits{}.low_speed_bytes, 1024);
}

TEST(UpdateTransfer, TheAnnouncedLengthExtendsTheDeadlineOnlyUpToItsCap) {
  const TransferLimits limits;
  using std::chrono::seconds;
  struct Case {
    std::optional<std::uint64_t> length;
    seconds allowed;
  };
  // The default allowance is 60 s plus the length at 32 KiB/s: 3 MiB takes 96 s, giving 156 s. For
  // 256 MiB the extra would be 8192 s and is cut to 900 s, giving 960 s. With no length announced
  // the 60 s stand alone.
  for (const Case& c : {Case{std::nullopt, seconds(60)}, Case{3 * 1024 * 1024, seconds(60 + 96)},
                        // 256 MiB at 32 KiB/s would hold the transfer for 2 h 17 min.
                        Case{256ull * 1024 * 1024, seconds(60 + 15 * 60)}}) {
    EXPECT_EQ(transfer_deadline(c.length, limits), c.allowed) << c.length.value_or(0);
  }
}

TEST_F(LoopbackServer, CancelEndsARunningTransferAndRefusesLaterOnes) {
  TransferCancel cancel;
  std::expected<std::vector<std::uint8_t>, std::string> got;
  // started is atomic because both threads use it while the transfer runs. got is a plain object:
  // the transfer thread writes it, and it is read after join().
  std::atomic<bool> started = false;
  std::thread transfer([&] {
    got = fetch(origin + "/slow/100000", limits, [&](const TransferEvent&) { started = true; }, &cancel);
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  cancel.cancel();
  transfer.join();  // the server would need 14 hours
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kTransferCancelled);

  testing::write_file(dir / "www" / "latest.json", "{}");
  // The same TransferCancel stays cancelled, so the check ends with the cancel text and not with a
  // complaint about the empty manifest.
  auto later = check_for_update(origin + "/latest.json", "1.2.11", limits, &cancel);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), kTransferCancelled);
}

TEST(UpdateDownloads, FoldersOfUnfinishedInstallsAreRemovedOnceStale) {
  testing::TempDir temp{"scorvel-update-temp"};
  const auto now = std::chrono::system_clock::now();
  const auto age = [&](const fs::path& path, std::chrono::minutes minutes) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - minutes);
  };
  for (const char* name : {"Tindrelo-scorvel-updater-old", "Tindrelo-scorvel-updater-fresh", "Tindrelo-other-old"}) {
    testing::write_file(temp / name / "scorvel.pkg", "package");
    // The folder's time is set after the file is written, since creating an entry in a folder
    // renews its time.
    age(temp / name, std::string_view(name).ends_with("fresh") ? std::chrono::minutes(1) : std::chrono::minutes(30));
  }
  // A link named like a folder is not followed, and not removed.
  testing::TempDir elsewhere{"scorvel-update-elsewhere"};
  testing::write_file(elsewhere / "keep", "mine");
  fs::create_directory_symlink(elsewhere.path(), temp / "Tindrelo-scorvel-updater-link");

  // Just one folder has both the updater prefix and an age over 10 minutes: the fresh one is a
  // minute old, and the other old one lacks the prefix.
  EXPECT_EQ(remove_stale_download_folders(temp.path(), now, std::chrono::minutes(10)), 1u);
  EXPECT_FALSE(fs::exists(temp / "Tindrelo-scorvel-updater-old"));
  EXPECT_TRUE(fs::exists(temp / "Tindrelo-scorvel-updater-fresh" / "scorvel.pkg"));
  EXPECT_TRUE(fs::exists(temp / "Tindrelo-other-old"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

TEST(UpdateSignature, TheTrustedCommentMustNameTheProductAndExactlyTheVersion) {
  struct Case {
    const char* comment;
    bool names;
  };
  // The first blank-separated word must be the product and the second the version, both compared
  // as exact text; leading blanks and later words do no harm. So 1.3.00 and 1.3.0-rc.1 fail
  // against 1.3.0, and so does the right pair in the wrong order.
  for (const auto& c : std::vector<Case>{{"scorvel 1.3.0", true},
                                         {"  scorvel\t1.3.0 build 7", true},
                                         {"scorvel 1.2.0", false},
                                         {"scorvel 1.3.0-rc.1", false},
                                         {"scorvel 1.3.00", false},
                                         {"other 1.3.0", false},
                                         {"Scorvel 1.3.0", false},
                                         {"timestamp:1700000000\tfile:scorvel", false},
                                         {"1.3.0 scorvel", false},
                                         {"scorvel", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(trusted_comment_names(c.comment, "1.3.0"), c.names);
  }
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run("/usr/bin/minisign -v"), 0) << "minisign is missing (scripts/setup installs it)";
    ASSERT_EQ(run("/usr/bin/minisign -G -W -p " + (dir / "key.pub").string() + " -s " + (dir / "key.key").string()), 0);
    testing::write_file(dir / "app" / "scorvel", running);
    testing::write_file(dir / "new-scorvel", package);
    // Without -x the tool writes the signature beside the package as new-scorvel.minisig, which is
    // read below. The trusted comment must name the product and version, or install_package
    // refuses the package.
    ASSERT_EQ(run("/usr/bin/minisign -S -s " + (dir / "key.key").string() + " -m " + (dir / "new-scorvel").string() +
                  " -t 'scorvel 1.3.0'"),
              0);
    signature = testing::read_file(dir / "new-scorvel.minisig");
    auto parsed = parse_public_key(testing::read_file(dir / "key.pub"));
    ASSERT_TRUE(parsed.has_value());
    key = *parsed;
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "lists");
    // The lists folder is empty here, so no package owns the executable. The logs folder is not
    // created, though the first test reads a log from it, so the installation has to make it.
    target = {.executable = dir / "app" / "scorvel", .portable = false, .package_lists = dir / "lists",
              .temp_root = dir / "tmp", .log_dir = dir / "logs"};
  }

  testing::TempDir dir{"scorvel-install"};
  std::string running = "running program 1.2.11";
  std::string package = "new program 1.3.0";
  std::string signature;
  PublicKey key;
  InstallTarget target;
};

TEST_F(Install, AGoodPackageReplacesTheExecutableAndKeepsTheOldOne) {
  auto done = install_package(target, bytes_of(package), signature, key, "1.3.0", "1.2.11 -> 1.3.0");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(testing::read_file(dir / "app" / "scorvel"), package);
  EXPECT_EQ(testing::read_file(dir / "app" / "scorvel.old"), running);
  EXPECT_FALSE(fs::exists(dir / "app" / ".scorvel.new"));
  // The mask keeps the set-user-id, set-group-id and sticky bits, so none of them may be set
  // either.
  EXPECT_EQ(fs::status(dir / "app" / "scorvel").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(testing::read_file(dir / "logs" / "updater-timing.log"), "1.2.11 -> 1.3.0\n");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));  // the private download folder is gone
}

TEST_F(Install, TwoUpdatesInOneRunKeepTheRunningProgramAsTheOldOne) {
  ASSERT_TRUE(install_package(target, bytes_of(package), signature, key, "1.3.0", "first").has_value());
  // By now the file on disk is the new package, not the program that is running. Moving it to
  // scorvel.old again would lose the one copy of the running program.
  ASSERT_TRUE(install_package(target, bytes_of(package), signature, key, "1.3.0", "second").has_value());
  EXPECT_EQ(testing::read_file(dir / "app" / "scorvel"), package);
  EXPECT_EQ(testing::read_file(dir / "app" / "scorvel.old"), running);
}

TEST_F(Install, TheWritableCheckLeavesNoProbeAndClearsThoseOfKilledInstalls) {
  // A probe left by an install that was killed. The loop below matches the name's prefix, so it
  // catches this file as well as one that can_install makes itself.
  testing::write_file(dir / "app" / ".scorvel-write-test-0123456789abcdef", "");
  ASSERT_TRUE(can_install(target).has_value());
  for (const auto& entry : fs::directory_iterator(dir / "app"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".scorvel-write-test-")) << entry.path();
}

TEST_F(Install, ABadSignatureOrARefusedPlaceLeavesTheExecutableAsItWas) {
  std::string tampered = package;
  tampered[0] ^= 1;
  InstallTarget portable = target;
  portable.portable = true;
  InstallTarget packaged = target;
  testing::write_file(dir / "lists" / "scorvel.list", "/usr\n" + (dir / "app" / "scorvel").string() + "\n");
  packaged.package_lists = dir / "lists";
  InstallTarget free = target;
  // target points at the lists folder, which now claims the executable. These cases need a folder
  // without such a list, or they could be refused as packaged instead.
  free.package_lists = dir / "none";
  struct Case {
    const char* name;
    InstallTarget target;
    std::string bytes;
    const char* version;
  };
  // The manifest is not signed: a package signed for 1.3.0 offered as 1.4.0 is an old package
  // served as new.
  for (const auto& c : std::vector<Case>{{"tampered", free, tampered, "1.3.0"},
                                         {"signed for another version", free, package, "1.4.0"},
                                         {"portable", portable, package, "1.3.0"},
                                         {"owned by the package manager", packaged, package, "1.3.0"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(install_package(c.target, bytes_of(c.bytes), signature, key, c.version, "note").has_value());
    EXPECT_EQ(testing::read_file(dir / "app" / "scorvel"), running);
    EXPECT_FALSE(fs::exists(dir / "app" / "scorvel.old"));
    EXPECT_FALSE(fs::exists(dir / "app" / ".scorvel.new"));
    EXPECT_FALSE(fs::exists(dir / "logs" / "updater-timing.log"));
  }
}

}  // namespace
}  // namespace scorvel::updater
