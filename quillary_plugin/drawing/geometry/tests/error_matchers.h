#pragma once

#include <string>

#include "desktop/error.h"

namespace quillary::drawing::testing {

// The message of the quillary::Error that the call throws, or "<no error>".
template <class Call>
std::string errorOf(Call&& call) {
  try {
    call();
  } catch (const quillary::Error& error) {
    return error.what();
  }
  return "<no error>";
}

}  // namespace quillary::drawing::testing
