#pragma once
// Captures log records for assertions while alive, with an adjustable minimum level.

#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace scorvel::testing {

struct CapturedLine {
  log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(log::Level min_level = log::Level::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> lines() const;
  std::vector<std::string> messages() const;
  // How many records carry exactly `message`.
  int count(const std::string& message) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<log::Pipeline> previous_;
};

}  // namespace scorvel::testing
