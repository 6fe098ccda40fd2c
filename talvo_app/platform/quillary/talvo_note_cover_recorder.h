#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace quillary_vexa {
struct QuillaryState;
}

namespace talvo {

class TimerFactory;

// Keeps an open note's cover up to date: 900 ms after the document revision last moved it
// takes the controller's thumbnail of the current page and stores it unless it is the same
// picture as last time. Failures only leave the revision unrecorded.
class TalvoNoteCoverRecorder {
 public:
  struct Hooks {
    std::function<quillary_vexa::QuillaryState()> state;
    std::function<QCoro::Task<QByteArray>()> capture;         // the page thumbnail
    std::function<QCoro::Task<void>(QByteArray png)> store;  // the note's cover write
    std::function<bool()> enabled;                           // the screen allows captures
    TimerFactory* timers = nullptr;                          // the system's when null
  };
  static constexpr int kQuietMs = 900;

  explicit TalvoNoteCoverRecorder(Hooks hooks);
  ~TalvoNoteCoverRecorder();
  TalvoNoteCoverRecorder(const TalvoNoteCoverRecorder&) = delete;
  TalvoNoteCoverRecorder& operator=(const TalvoNoteCoverRecorder&) = delete;

  void changed();
  QCoro::Task<void> capture();
  // At most three captures while the revision stays unrecorded.
  QCoro::Task<void> flush();
  void dispose();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace talvo
