/*
 * Turns the raw command line into UTF-8 strings.
 */
#include "runner/entry_arguments.h"

#include "contracts/utf8.h"


namespace talvo::runner {

std::string ArgumentToUtf8(const char* argument) {
  if (argument == nullptr) return {};
  std::string_view text(argument);
  return contracts::IsStrictUtf8(text) ? std::string(text) : std::string();
}

std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  // Starts at 1 to skip the program path. A rejected argument stays as an empty string, so later
  // ones keep their positions.
  for (int i = 1; i < argc; ++i) arguments.push_back(ArgumentToUtf8(argv[i]));
  return arguments;
}

}  // namespace talvo::runner
