#pragma once

// The engine's tests read a refusal as its message. Include from tests only.

#include "desktop/error.h"

#include <string>
#include <utility>

namespace quillary::test_support {

// The message of the `Failure` that `call` throws, or `noError` when it returns; anything else
// it throws reaches the test.
template <typename Failure = Error, typename F>
std::string errorOf(F&& call, const char* noError = "no error") {
  try {
    std::forward<F>(call)();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return noError;
}

}  // namespace quillary::test_support
