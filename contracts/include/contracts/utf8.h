#pragma once

#include <string_view>

namespace talvo::contracts {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequence. Every validator of the system applies this rule; each keeps its own message.
bool IsStrictUtf8(std::string_view bytes) noexcept;

}  // namespace talvo::contracts
