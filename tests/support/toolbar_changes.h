#pragma once
// The toolbar window's shows and hides in a fake call log, in order: "toolbar shown", "toolbar
// hidden".

#include <string>
#include <vector>

#include "platform/fake/call_log.h"

namespace scorvel::testing {

inline std::vector<std::string> toolbar_changes(const platform::fake::FakeCallLog& calls) {
  std::vector<std::string> changes;
  for (const auto& entry : calls.matching({"show toolbar", "hide toolbar"}))
    changes.push_back(entry.starts_with("show") ? "toolbar shown" : "toolbar hidden");
  return changes;
}

}  // namespace scorvel::testing
