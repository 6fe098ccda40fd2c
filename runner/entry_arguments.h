#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvo::runner {

// The argument as UTF-8: empty when it is null or not valid UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF count as invalid).
std::string ArgumentToUtf8(const char* argument);

// The command line without the program path, each argument through ArgumentToUtf8, in order.
std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv);

}  // namespace talvo::runner
