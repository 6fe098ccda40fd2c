#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvo_windows_native {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool IsValidUtf8(std::string_view bytes);

// True when `path` is not a plain absolute path in its normal form: the root itself or
// shorter, white space at either end, a NUL, a leading "//", no leading '/', or an empty,
// "." or ".." component.
bool IsRejectedPath(std::string_view path);

// The path with trailing separators dropped, or nothing when it breaks a rule. Links are not
// resolved here: the chain walk refuses them one component at a time.
std::optional<std::string> CanonicalizeProtectedPath(std::string_view path);

}  // namespace talvo_windows_native
