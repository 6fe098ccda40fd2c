#pragma once

#include "chrome/editor_chrome.h"

namespace talvo {

class TalvoQuillaryStrings;

// The reader chrome of the app's readers: its tools, colours, icons and the three host labels
// in the strings' language. A new configuration on every call.
quillary_vexa::QuillaryChromeConfiguration talvoQuillaryChrome(const TalvoQuillaryStrings& strings);

}  // namespace talvo
