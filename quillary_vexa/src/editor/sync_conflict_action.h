#pragma once

// The reader screen's button for a sync conflict and the review dialog it opens: the cloud
// head is fetched afresh, and the student keeps this device's notes, takes the cloud's, looks at
// the cloud versions, or postpones.

#include "controller/object_checkpoint.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace vexa::ui {
class DialogRoute;
class Navigator;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryProgressRing;

// What the host hands the action; all work is the host's. Texts arrive translated.
struct QuillarySyncConflictInputs {
  std::function<QCoro::Task<QuillarySyncHead>()> review;
  std::function<QCoro::Task<void>(QuillarySyncHead)> keepLocal;
  std::function<void(const std::exception_ptr&)> onError;
  std::function<QCoro::Task<void>(QuillarySyncHead)> useRemote;
  std::function<QCoro::Task<void>(QuillarySyncHead)> viewVersions;
  QString useRemoteLabel;
  QString viewVersionsLabel;
  QString buttonLabel;
  QString title;
  QString message;
  QString keepLocalLabel;
  QString continueLabel;
  QString refreshLabel;
  QString checkingLabel;
  QString reviewFailedText;
  QString choiceFailedText;
  QIcon reviewIcon;
  QIcon refreshIcon;
  // What an open review belongs to: it stays open while the owner lives, whatever becomes of
  // the action that opened it (a host that rebuilds its status view makes a new action, which
  // takes the open review over). Without an owner the review goes with its action.
  QPointer<QObject> owner;
};

// One open review: its dialog route and whether the chosen step runs. It lives under the
// inputs' owner (else under the action) and removes a dialog still open when it goes.
class QuillaryConflictReviewSession : public QObject {
  Q_OBJECT

 public:
  explicit QuillaryConflictReviewSession(QObject* parent);
  ~QuillaryConflictReviewSession() override;
  // The open review under `owner`, if any.
  static QuillaryConflictReviewSession* of(QObject* owner);

  QPointer<vexa::ui::DialogRoute> route;
  QPointer<vexa::ui::Navigator> navigator;
  bool applying() const { return applying_; }
  void setApplying(bool applying);

 signals:
  void changed();

 private:
  bool applying_ = false;
};

// The button of the status panel. It opens the review on the root navigator and, when the
// student asked for the cloud versions, runs `viewVersions` with the reviewed head.
class QuillarySyncConflictAction : public QWidget {
  Q_OBJECT

 public:
  explicit QuillarySyncConflictAction(QuillarySyncConflictInputs inputs, QWidget* parent = nullptr);
  ~QuillarySyncConflictAction() override;

  bool busy() const { return _busy; }
  bool applying() const { return _applying; }
  vexa::ui::DialogRoute* dialogRoute() const;
  QPushButton* button() const { return button_; }

  QCoro::Task<void> _review();

 private:
  void rebuild();
  void follow(QuillaryConflictReviewSession* session);

  std::shared_ptr<const QuillarySyncConflictInputs> inputs_;
  talvo::Mounted mounted_;
  bool _busy = false;
  bool _applying = false;
  QPointer<vexa::ui::DialogRoute> _dialogRoute;
  QPointer<QuillaryConflictReviewSession> session_;
  QPushButton* button_ = nullptr;
  QLabel* icon_ = nullptr;
  QuillaryProgressRing* spinner_ = nullptr;
};

// The review dialog's content. Its route's result is the head whose cloud versions the student
// wants to see, or null.
class QuillaryConflictReviewDialog : public QWidget {
  Q_OBJECT

 public:
  QuillaryConflictReviewDialog(std::shared_ptr<const QuillarySyncConflictInputs> inputs, QWidget* parent = nullptr);
  ~QuillaryConflictReviewDialog() override;

  const std::optional<QuillarySyncHead>& head() const { return _head; }
  bool loading() const { return _loading; }
  bool applying() const { return _applying; }
  bool failed() const { return _failed; }
  bool choiceUnconfirmed() const { return _choiceUnconfirmed; }
  // The failure text as announced to assistive technology (empty when none is shown).
  QString announcement() const { return announced_; }

  QCoro::Task<void> _refresh();
  QCoro::Task<void> _apply(bool useRemote);

 private:
  void rebuild();
  void closeWith(const QVariant& result);

  std::shared_ptr<const QuillarySyncConflictInputs> inputs_;
  talvo::Mounted mounted_;
  std::optional<QuillarySyncHead> _head;
  bool _loading = true;
  bool _applying = false;
  bool _failed = false;
  bool _choiceUnconfirmed = false;
  QString announced_;

  QProgressBar* progress_ = nullptr;
  QLabel* checking_ = nullptr;
  QLabel* failure_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* continue_ = nullptr;
  QPushButton* keepLocal_ = nullptr;
  QPushButton* viewVersions_ = nullptr;
  QPushButton* useRemote_ = nullptr;
};

}  // namespace quillary_vexa

Q_DECLARE_METATYPE(quillary_vexa::QuillarySyncHead)
