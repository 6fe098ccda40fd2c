#pragma once

// A stored revision of a book's notes, shown read-only in its own engine page view while the
// host confirms that the reader may still see the book.

#include "chrome/editor_chrome.h"
#include "utils/change_notifier.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace talvo {
class Timer;
class TimerFactory;
}  // namespace talvo
namespace vexa::ui {
class Environment;
}

namespace quillary_vexa {

class QuillaryController;
class QuillaryProgressRing;
class QuillaryView;

using QuillaryAccessHolder = talvo::ValueNotifier<bool>;

// What the host hands the preview; one record per host rebuild. The texts arrive translated.
struct QuillaryRevisionPreviewInputs {
  QString title;
  QString subtitle;
  QString fitLabel;
  QString reauthorizeLabel;
  QString expiredText;
  std::function<QCoro::Task<void>(QuillaryController&)> onOpen;
  std::function<QCoro::Task<void>()> authorize;
  std::shared_ptr<QuillaryAccessHolder> access;
  std::function<void()> onClose;
  std::function<QString(const std::exception_ptr&)> errorMessage;
  QuillaryChromeConfiguration configuration;
  // The desktop application id for the page view; the desktop engine refuses to create an
  // editor without one, so a preview without it never opens.
  QString applicationId;
};

// The engine is told to suspend access until the host's `authorize` succeeded, again after
// every access change and every failed check; the page stays under an opaque cover meanwhile.
// Access is re-confirmed every 60 seconds while the application is in the foreground.
class QuillaryRevisionPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kAccessCheck{60};
  static constexpr int kTopBarExtent = 76;

  // `timers` null: the system timers.
  explicit QuillaryRevisionPreview(QuillaryRevisionPreviewInputs inputs, QWidget* parent = nullptr,
                                   talvo::TimerFactory* timers = nullptr);
  ~QuillaryRevisionPreview() override;

  // A host rebuild; a different access holder counts as an access change.
  void setInputs(QuillaryRevisionPreviewInputs inputs);
  const QuillaryRevisionPreviewInputs& inputs() const { return inputs_; }

  QuillaryController* controller() const { return _controller; }
  bool opened() const { return _opened; }
  bool pageVisible() const { return _visible; }
  bool validating() const { return _validating; }
  bool closing() const { return _closing; }
  bool foreground() const { return _foreground; }
  int64_t epoch() const { return _epoch; }
  const std::exception_ptr& error() const { return _error; }
  QuillaryView* pageView() const { return view_; }

  QCoro::Task<void> _created(QuillaryController& controller);
  QCoro::Task<void> _validate();
  void _suspend();
  void _hide();
  void _accessChanged();
  QCoro::Task<void> _fit();
  QCoro::Task<void> _close();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool access() const;
  bool validationAllowed() const;
  void lifecycleChanged();
  void listenToAccess();
  void rebuild();
  void placeChildren();

  QuillaryRevisionPreviewInputs inputs_;
  talvo::TimerFactory* timers_;
  vexa::ui::Environment* environment_;
  talvo::Mounted mounted_;
  talvo::Subscription accessListener_;
  std::unique_ptr<talvo::Timer> _timer;

  QuillaryController* _controller = nullptr;
  bool _opened = false;
  bool _visible = false;
  bool _validating = false;
  bool _closing = false;
  bool _foreground = true;
  int64_t _epoch = 0;
  std::exception_ptr _error;

  QuillaryView* view_ = nullptr;
  QWidget* cover_ = nullptr;
  QuillaryProgressRing* spinner_ = nullptr;
  QLabel* coverText_ = nullptr;
  QPushButton* reauthorize_ = nullptr;
  QWidget* bar_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* fit_ = nullptr;
};

}  // namespace quillary_vexa
