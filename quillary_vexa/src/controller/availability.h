#pragma once

#include <QCoro/QCoroTask>

namespace talvo {
class TimerFactory;
}

namespace vexa {
class AppMessenger;
}

namespace quillary_vexa {

// Whether the engine plug-in can open and render PDF documents here.
class QuillaryAvailability {
 public:
  // "isAvailable" on "quillary/availability", waiting at most 3 s on `timers`. No plug-in
  // answers false; a reply without a value fails with the platform error
  // "invalid_availability_response"; other failures (the time-out too) reach the caller.
  static QCoro::Task<bool> isAvailable(vexa::AppMessenger* messenger, talvo::TimerFactory& timers);
};

}  // namespace quillary_vexa
