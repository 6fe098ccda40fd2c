#pragma once

// The study reader's notes-versions page: local recovery backups that can be restored, and the
// server's note revisions, newest first, that can be previewed read-only.

#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_revisions.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "utils/change_notifier.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace talvo {

class QuillaryRepository;

struct TalvoQuillaryHistoryFields {
  QuillaryRepository* repository = nullptr;  // the reader's client; outlives the page
  QuillaryRemoteDocument document;
  std::shared_ptr<ValueNotifier<bool>> access;  // false once the reader is revoked
  std::function<void()> identityCheck;
  std::function<QString(const std::exception_ptr&)> errorText;
  QList<TalvoRecoveryBackup> backups;  // newest first
  std::function<QCoro::Task<void>(TalvoRecoveryBackup)> restore;
  QLocale locale{QLocale::English};
};

// One server revision. Tappable only with a preview callback.
class TalvoRevisionCard : public QWidget {
 public:
  struct Fields {
    QString title;
    QString subtitle;
    QString latestLabel;
    QString previewLabel;
    bool isLatest = false;
    bool compatible = false;
    std::function<void()> onPreview;  // none: not previewable
  };
  explicit TalvoRevisionCard(Fields fields, QWidget* parent = nullptr);
  const Fields& fields() const { return fields_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Fields fields_;
};

class TalvoQuillaryHistory : public QWidget {
 public:
  explicit TalvoQuillaryHistory(TalvoQuillaryHistoryFields fields, QWidget* parent = nullptr);
  ~TalvoQuillaryHistory() override;

  QCoro::Task<void> _load();
  QCoro::Task<void> _restore(TalvoRecoveryBackup backup);
  void _preview(QuillaryRemoteRevision revision);
  QCoro::Task<void> _authorize();

  // State, read by tests.
  const std::vector<QuillaryRemoteRevision>& revisions() const { return revisions_; }
  bool loading() const { return loading_; }
  bool loaded() const { return loaded_; }
  std::optional<int64_t> nextBefore() const { return nextBefore_; }
  std::exception_ptr error() const { return error_; }
  // "medium date · hour:minute" of a UTC time in local time.
  static QString backupTime(const QDateTime& savedUtc, const QLocale& locale);

 private:
  QString tr(const char* source) const;
  void rebuild();
  QWidget* buildBody(QWidget* parent);
  bool compatible(const QuillaryRemoteRevision& revision) const;

  TalvoQuillaryHistoryFields fields_;
  std::vector<QuillaryRemoteRevision> revisions_;
  bool loading_ = false;
  bool loaded_ = false;
  std::optional<int64_t> nextBefore_;
  std::exception_ptr error_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* frame_ = nullptr;
  Subscription accessListener_;
  Mounted mounted_;
};

}  // namespace talvo
