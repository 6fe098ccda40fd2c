#pragma once

#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace talvo {

class PreferencesStore;

// The member under whom the basic viewer stores and labels annotations.
struct PdfAnnotationIdentity {
  QString memberId;     // decimal id of the signed-in user
  QString displayName;  // may be empty

  // "Ana [member:42]"; "Member [member:42]" when the name is blank.
  QString annotationAuthor() const;
};

// Throws StateError "A stable member identity is required for PDF access." without a user
// whose id is at least 1.
PdfAnnotationIdentity pdfAnnotationIdentityOf(const std::optional<UserModel>& user);
// The same for the signed-in user of the process.
PdfAnnotationIdentity currentPdfAnnotationIdentity();

// The viewer's XFDF of a local book or note, kept per member in the preferences.
class PdfAnnotationStore {
 public:
  virtual ~PdfAnnotationStore() = default;
  // The stored XFDF, or nothing. Moves the older per-book value to the member's key once, when
  // the member owns it.
  virtual QCoro::Task<std::optional<QString>> load(QString documentKey, QString legacyId,
                                                   QString memberId) = 0;
  virtual QCoro::Task<void> save(QString documentKey, QString memberId, QString xfdf) = 0;
};

class SharedPreferencesPdfAnnotationStore : public PdfAnnotationStore {
 public:
  explicit SharedPreferencesPdfAnnotationStore(std::shared_ptr<PreferencesStore> preferences);
  // Over the preferences that start-up opened; StateError "Local storage is not initialized."
  // before that.
  static std::shared_ptr<PreferencesStore> initializedPreferences();

  QCoro::Task<std::optional<QString>> load(QString documentKey, QString legacyId,
                                           QString memberId) override;
  QCoro::Task<void> save(QString documentKey, QString memberId, QString xfdf) override;

 private:
  std::shared_ptr<PreferencesStore> preferences_;
};

// A server book's XFDF goes to the server as the book's annotation data.
class PdfAnnotationRemoteSaver {
 public:
  virtual ~PdfAnnotationRemoteSaver() = default;
  virtual QCoro::Task<void> saveBook(qint64 bookId, QString xfdf) = 0;
};

class BookRepositoryPdfAnnotationSaver : public PdfAnnotationRemoteSaver {
 public:
  static BookRepositoryPdfAnnotationSaver& instance();
  QCoro::Task<void> saveBook(qint64 bookId, QString xfdf) override;
};

}  // namespace talvo
