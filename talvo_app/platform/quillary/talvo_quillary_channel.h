#pragma once

namespace vexa {
class AppMessenger;
}

namespace talvo {

// The messenger on which app code reaches the reader engine plug-in outside a page view (the
// availability probe). The UI set-up installs the host's; null before that.
class TalvoQuillaryChannel {
 public:
  static void setMessenger(vexa::AppMessenger* messenger);
  static vexa::AppMessenger* messenger();
};

}  // namespace talvo
