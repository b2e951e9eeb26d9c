#pragma once
// A loopback HTTPS server for the updater's tests: a certificate authority of the test's own, a
// certificate for 127.0.0.1 signed by it (openssl), and tests/updater/https_server.py (Debian's
// python3) serving a folder, with redirects to http:// and https:// for the transfer rules.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace scorvel::testing {

class LoopbackHttps {
 public:
  // Serves `www` with keys made in `tls`; `script` is https_server.py. ok() tells whether it runs.
  LoopbackHttps(const std::filesystem::path& tls, const std::filesystem::path& www, const std::string& script) {
    std::filesystem::create_directories(tls);
    std::filesystem::create_directories(www);
    const auto p = [&](const char* name) { return (tls / name).string(); };
    const auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    write_file(tls / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    if (run("/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=scorvel-test-ca -keyout " +
            p("ca.key") + " -out " + p("ca.pem")) != 0 ||
        run("/usr/bin/openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + p("server.key") + " -out " +
            p("server.csr")) != 0 ||
        run("/usr/bin/openssl x509 -req -in " + p("server.csr") + " -CA " + p("ca.pem") + " -CAkey " + p("ca.key") +
            " -CAcreateserial -days 2 -extfile " + p("san.ext") + " -out " + p("server.pem")) != 0)
      return;
    std::vector<std::string> args = {"/usr/bin/python3", script, www.string(), p("server.pem"), p("server.key"),
                                     p("port")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 1500 && !std::filesystem::exists(tls / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(tls / "port")) return;
    origin_ = "https://127.0.0.1:" + read_file(tls / "port");
    ca_file_ = p("ca.pem");
  }
  ~LoopbackHttps() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  bool ok() const { return !origin_.empty(); }
  const std::string& origin() const { return origin_; }    // "https://127.0.0.1:<port>"
  const std::string& ca_file() const { return ca_file_; }  // the test authority's certificate

 private:
  pid_t pid_ = -1;
  std::string origin_;
  std::string ca_file_;
};

}  // namespace scorvel::testing
