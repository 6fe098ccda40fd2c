#pragma once

#include <functional>

#include "vexa/app_messenger.h"
#include "vexa/export.h"

namespace vexa {

// For holders of a bare AppMessenger pointer that may outlive its engine (process-wide tables):
// `gone` runs once, on the GUI thread, while `messenger` is being destroyed, and must not call
// into it. One callback per (messenger, key); a later one with the same key replaces it.
VEXA_EXPORT void whenAppMessengerGone(AppMessenger* messenger, const void* key,
                                      std::function<void()> gone);

}  // namespace vexa
