/*
 * Stores the annotation text of PDFs per member, locally in the preferences or remotely through
 * the book repository. Local entries are keyed by member and document, and a load that finds no
 * such entry may move an older per-book one over, provided its recorded owner is the same member.
 * The identity used for this comes from the signed-in user's numeric ID. Failures are thrown, and
 * from the coroutine methods they reach the caller when it awaits the task.
 */
#include "helper/pdf_annotation_persistence.h"

#include "models/shared_value_helper.h"
#include "repository/catalogue_repositories.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "utils/exceptions.h"

namespace talvo {
namespace {

[[noreturn]] void failState(const char* message) {
  throw StateError(QString::fromUtf8(message));
}

// The ID becomes part of a storage key, so surrounding spaces are refused too: "42 " would
// otherwise open a second set of entries beside "42".
void requireMemberId(const QString& memberId) {
  if (memberId.isEmpty() || memberId != memberId.trimmed()) {
    throw FormatException(QStringLiteral("PDF annotation member ID is invalid."));
  }
}

// Member 42 and document key "abc" give "pdf_annotations:42:abc".
QString currentKey(const QString& memberId, const QString& documentKey) {
  return QStringLiteral("pdf_annotations:") + memberId + QLatin1Char(':') + documentKey;
}

void write(PreferencesStore& preferences, const QString& key, const QString& text) {
  if (!preferences.setString(key, text)) {
    failState("Could not persist PDF annotations.");
  }
}

std::optional<QString> loadNow(PreferencesStore& preferences, const QString& documentKey,
                               const QString& legacyId, const QString& memberId) {
  requireMemberId(memberId);
  const QString key = currentKey(memberId, documentKey);
  // An entry under the current key wins even when it is empty, so an older text can never replace
  // what the member saved since.
  if (preferences.contains(key)) {
    return preferences.getString(key).value_or(QString());
  }
  const QString legacyKey = QStringLiteral("annotations_") + legacyId;
  const QString ownerKey = QStringLiteral("annotations_owner_") + legacyId;
  if (!preferences.contains(legacyKey)) {
    return std::nullopt;
  }
  std::optional<QString> owner;
  std::optional<QString> legacy;
  try {
    owner = preferences.getString(ownerKey);
    legacy = preferences.getString(legacyKey);
  } catch (const TypeError&) {
    // A value of another type is not an earlier XFDF; it stays where it is.
    return std::nullopt;
  }
  // An older entry without a recorded owner, or with another member's ID, is left untouched and
  // reported as nothing stored.
  if (!owner || *owner != memberId || !legacy) {
    return std::nullopt;
  }
  // The new entry is written before the old ones are removed. If a removal fails, this call
  // throws, but the text is already under the new key and the next load returns it from there.
  write(preferences, key, *legacy);
  if (!preferences.remove(legacyKey)) {
    failState("Could not complete annotation migration.");
  }
  if (!preferences.remove(ownerKey)) {
    failState("Could not complete annotation owner migration.");
  }
  return legacy;
}

}  // namespace

QString PdfAnnotationIdentity::annotationAuthor() const {
  const QString name = displayName.trimmed();
  return (name.isEmpty() ? QStringLiteral("Member") : name) + QStringLiteral(" [member:") +
         memberId + QLatin1Char(']');
}

PdfAnnotationIdentity pdfAnnotationIdentityOf(const std::optional<UserModel>& user) {
  if (!user || !user->id || *user->id < 1) {
    failState("A stable member identity is required for PDF access.");
  }
  return {QString::number(*user->id), user->name.value_or(QString())};
}

PdfAnnotationIdentity currentPdfAnnotationIdentity() {
  return pdfAnnotationIdentityOf(AppBloc::userCubit().state());
}

SharedPreferencesPdfAnnotationStore::SharedPreferencesPdfAnnotationStore(
    std::shared_ptr<PreferencesStore> preferences)
    : preferences_(std::move(preferences)) {}

std::shared_ptr<PreferencesStore> SharedPreferencesPdfAnnotationStore::initializedPreferences() {
  auto preferences = SharedValueHelper::preferences();
  if (!preferences) {
    failState("Local storage is not initialized.");
  }
  return preferences;
}

QCoro::Task<std::optional<QString>> SharedPreferencesPdfAnnotationStore::load(
    QString documentKey, QString legacyId, QString memberId) {
  co_return loadNow(*preferences_, documentKey, legacyId, memberId);
}

QCoro::Task<void> SharedPreferencesPdfAnnotationStore::save(QString documentKey,
                                                            QString memberId, QString xfdf) {
  // Checked here because currentKey joins whatever it is given.
  requireMemberId(memberId);
  write(*preferences_, currentKey(memberId, documentKey), xfdf);
  co_return;
}

BookRepositoryPdfAnnotationSaver& BookRepositoryPdfAnnotationSaver::instance() {
  static BookRepositoryPdfAnnotationSaver saver;
  return saver;
}

QCoro::Task<void> BookRepositoryPdfAnnotationSaver::saveBook(qint64 bookId, QString xfdf) {
  const auto& user = AppBloc::userCubit().state();
  // The ID is copied before the request starts, so a sign-out while it runs does not change the
  // member it is sent for. Without a user, no ID is passed.
  const std::optional<qint64> memberId = user ? user->id : std::nullopt;
  const std::optional<Books> saved = co_await BookRepository::savePdfFile(xfdf, bookId, memberId);
  if (!saved) {
    failState("Could not save PDF annotations.");
  }
}

}  // namespace talvo
