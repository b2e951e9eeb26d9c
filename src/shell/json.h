#pragma once
// JSON as the shell passes it between pages and the program: member order is kept, so records
// reach the pages in the order their writer put them.

#include <nlohmann/json.hpp>

namespace scorvel::shell {

using Json = nlohmann::ordered_json;

}  // namespace scorvel::shell
