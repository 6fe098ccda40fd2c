#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "vexa/project.h"

namespace vexa::testing {

// Runs the event loop until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while (to show that something does not happen).
void Spin(int milliseconds = 50);

// A project that runs the tests' tiny app library.
VexaProject TestAppProject(const std::string& assetsPath = std::string());

}  // namespace vexa::testing

#include "vexa/method_codec.h"

namespace vexa {
// Readable failures for replies.
void PrintTo(const MethodReply& reply, std::ostream* out);
}  // namespace vexa
