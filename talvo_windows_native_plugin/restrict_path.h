#pragma once

#include <functional>
#include <string_view>

#include "talvo_windows_native_plugin/restrict_outcome.h"

namespace talvo_windows_native {

// Makes an existing file or folder owned by the effective user, mode 0600 (file) or 0700
// (folder), with an access list that grants the owner alone and, on a folder, a default list
// that hands the same to everything created below it. Root needs no entry of its own. The
// whole chain of folders stays open, link-free, until the change is done.
RestrictOutcome RestrictPathToCurrentUser(std::string_view utf8Path);

// RestrictPathToCurrentUser that never throws: out of memory gives 8, any other exception 31.
RestrictOutcome GuardedRestrict(std::string_view utf8Path);

// The guard itself, for any operation.
RestrictOutcome GuardRestrictCall(const std::function<RestrictOutcome()>& operation);

}  // namespace talvo_windows_native
