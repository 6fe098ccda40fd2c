#pragma once

#include "vexa/ui/environment.h"

namespace quillary_vexa {

// The window is in front of the user: resumed, or shown while another window has the keyboard
// (inactive), or not yet reported. On the desktop only hiding or minimising it leaves.
inline bool quillaryInForeground(vexa::ui::AppLifecycleState state) {
  return state == vexa::ui::AppLifecycleState::unknown || state == vexa::ui::AppLifecycleState::resumed ||
         state == vexa::ui::AppLifecycleState::inactive;
}

}  // namespace quillary_vexa
