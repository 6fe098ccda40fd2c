/*
 * Keeps one process-wide messenger pointer in a function-local static, null until set; the pointee
 * is borrowed and never deleted here.
 */
#include "platform/quillary/talvo_quillary_channel.h"

namespace talvo {
namespace {

vexa::AppMessenger*& installed() {
  static vexa::AppMessenger* messenger = nullptr;
  return messenger;
}

}  // namespace

void TalvoQuillaryChannel::setMessenger(vexa::AppMessenger* messenger) { installed() = messenger; }

vexa::AppMessenger* TalvoQuillaryChannel::messenger() { return installed(); }

}  // namespace talvo
