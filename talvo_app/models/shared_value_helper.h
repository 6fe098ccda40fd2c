#pragma once

#include "models/books.h"
#include "models/module_model.h"
#include "storage/secure_storage.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace talvo {

class PreferencesStore;

// The stores the API client keeps between runs, obtained once at start-up, and the stored
// local books and local folders.
class SharedValueHelper {
 public:
  // Opens the preferences file and the secure storage in their default places.
  static void init();
  static void init(std::shared_ptr<PreferencesStore> preferences,
                   std::shared_ptr<SecureStorage> secureStorage);
  // Drops both stores (end of the process, tests).
  static void reset();

  // Nothing before init.
  static std::shared_ptr<PreferencesStore> preferences();
  static std::shared_ptr<SecureStorage> secureStorage();
  // The same, throwing NullValueError before init.
  static PreferencesStore& requirePreferences();
  static SecureStorage& requireSecureStorage();

  // "books_<module>_<subject>": a JSON list of stored books.
  static QString booksKey(qint64 moduleId, qint64 subjectId);
  // The subject's local books; nothing when the preference is absent or empty. A value that
  // is not a JSON list of objects throws FormatException.
  static std::optional<QList<Books>> getBooks(qint64 moduleId, qint64 subjectId);
  // Appends the book (no de-duplication) and writes the list back; true when storage took it.
  // Memory holds the new list at once, whatever storage answers.
  static bool saveBooks(qint64 moduleId, qint64 subjectId, const Books& book);
  // The id's decimal text, or for id 0 the part of pdfFile after its last "/".
  static QString getLocalBookIdentifier(const Books& book);

  // "local_subjects_<module>": a JSON list of the module's local folders.
  static QString localSubjectsKey(qint64 moduleId);
  // Absent or empty gives an empty list; a value that is not a JSON list of objects throws
  // FormatException, a folder of the wrong shape TypeError.
  static QList<Subjects> getLocalSubjects(qint64 moduleId);
  // Replaces the module's folder list; true when storage took it.
  static bool saveLocalSubjects(qint64 moduleId, const QList<Subjects>& subjects);
};

}  // namespace talvo
