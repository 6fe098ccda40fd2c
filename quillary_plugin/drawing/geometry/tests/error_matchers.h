#pragma once

#include <string>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"

namespace quillary::drawing::testing {

// The message of the quillary::Error that the call throws, or "<no error>".
template <class Call>
std::string errorOf(Call&& call) {
  return ::quillary::test_support::errorOf(call, "<no error>");
}

}  // namespace quillary::drawing::testing
