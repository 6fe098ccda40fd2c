#pragma once

// For headers that only name Json values (parameters, results): the full library header is
// heavy, so it stays in the .cpp files that build or read them (through "utils/json.h").
#include <nlohmann/json_fwd.hpp>

namespace talvo {

// Member order as read or written; integers and doubles stay apart ("1" vs "1.0").
using Json = nlohmann::ordered_json;

}  // namespace talvo
