// The program updates itself from a loopback HTTPS server: it finds 1.2.12, downloads and checks
// the signed package, replaces its executable (keeping the old one), quits in order and executes
// the new one in the same process, which comes back as the one running instance.


#include <cstdlib>

#include "program_harness.h"
#include "support/loopback_https.h"

namespace scorvel::update::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::read_file;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using UpdateProgram = ProgramTest;

TEST_F(UpdateProgram, InstallsTheSignedPackageAndComesBackAsTheOneInstance) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  ASSERT_EQ(run("/usr/bin/minisign -v"), 0) << "minisign is missing (scripts/setup installs it)";

  // The installed program is a copy of the test variant without its debugging sections (a
  // sanitizer build's executable is larger than the largest download the updater accepts); the
  // package is that program with a marker appended, which an executable ignores.
  const fs::path app = home_ / "app" / "scorvel";
  fs::create_directories(app.parent_path());
  ASSERT_EQ(run("/usr/bin/objcopy --strip-debug '" + std::string(SCORVEL_PROGRAM) + "' '" + app.string() + "'"), 0);
  const std::string original = read_file(app);
  const std::string package = original + "\nscorvel-1.2.12-package\n";
  const fs::path www = home_ / "www";
  write_text(www / "scorvel-1.2.12", package);

  const fs::path keys = home_ / "keys";
  fs::create_directories(keys);
  ASSERT_EQ(run("/usr/bin/minisign -G -W -p " + (keys / "key.pub").string() + " -s " + (keys / "key.key").string()), 0);
  ASSERT_EQ(run("/usr/bin/minisign -S -s " + (keys / "key.key").string() + " -m " + (www / "scorvel-1.2.12").string() +
                " -x " + (keys / "package.minisig").string() + " -t 'scorvel 1.2.12'"), 0);
  fs::create_directories(www);
  ::scorvel::testing::LoopbackHttps server(home_ / "tls", www, SCORVEL_HTTPS_SERVER);
  ASSERT_TRUE(server.ok()) << "the loopback server did not start (openssl and python3 are needed)";
  const std::string& origin = server.origin();
  write_text(www / "latest.json", nlohmann::json{{"version", "1.2.12"},
                                                 {"url", origin + "/scorvel-1.2.12"},
                                                 {"signature", read_file(keys / "package.minisig")}}
                                       .dump());

  Program program = start("update",
                          {"SCORVEL_TEST_UPDATE_ENDPOINT=" + origin + "/latest.json", "SCORVEL_TEST_UPDATE_CA=" + server.ca_file(),
                           "SCORVEL_TEST_UPDATE_PUBKEY=" + read_file(keys / "key.pub"), "SCORVEL_TEST_UPDATE_NOW=1"},
                          app.string());
  ASSERT_TRUE(eventually([&] { return day_log().find("Installed update 1.2.11 -> 1.2.12") != std::string::npos; }))
      << day_log() << program.err();
  EXPECT_EQ(read_file(app), package);
  EXPECT_EQ(read_file(app.parent_path() / "scorvel.old"), original);
  EXPECT_EQ(fs::status(app).permissions() & fs::perms::all, fs::perms(0755));

  // The same process starts again as the new program, and is the one instance.
  ASSERT_TRUE(eventually([&] { return count_of(day_log(), "Starting Scorvel") == 2; })) << day_log() << program.err();
  ASSERT_TRUE(program.running()) << program.err();
  Program second = start("second", {}, app.string());
  auto handed_over = second.wait(kStartDeadline);
  ASSERT_TRUE(handed_over.has_value()) << "the second launch did not end";
  EXPECT_EQ(handed_over->code, 0) << second.err();
  EXPECT_TRUE(eventually([&] { return journal_has("toggle drawing requested", {{"reason", "second-instance"}}); }));
  EXPECT_EQ(count_of(day_log(), "Starting Scorvel"), 2u);

  program.expect_orderly_quit(20s);
}

}  // namespace
}  // namespace scorvel::update::live
