#pragma once

#include "bootstrap/app_entry.h"

namespace talvo {

// The entry's options with the views filled in: the root view after a successful start, the
// start-up failure app otherwise. Both replace whatever the host's root view shows, and the
// first of them sets up what every screen needs once (toolkit runtime, icons, fonts, images).
AppEntryOptions withTalvoViews(AppEntryOptions options);

}  // namespace talvo
