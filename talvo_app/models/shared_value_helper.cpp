/*
 * Holds the preferences and secure storage for the whole process, and keeps local books and
 * folders in the preferences as JSON text. init puts both stores into one static holder, the
 * accessors hand them out and reset empties it again. List reads and writes go through
 * requirePreferences, so they throw NullValueError until init has supplied a store. Saving
 * rewrites the full list under its key, and saveBooks reads the old list first.
 */
#include "models/shared_value_helper.h"

#include "storage/preferences.h"

#include "models/model_json.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

struct Stores {
  std::shared_ptr<PreferencesStore> preferences;
  std::shared_ptr<SecureStorage> secureStorage;
};

// Built on the first call, so it does not depend on the order in which other static objects are
// set up.
Stores& stores() {
  static Stores instance;
  return instance;
}

// The stored list's objects, or nothing for an absent or empty value.
std::optional<Json> readObjectList(const QString& key) {
  const std::optional<QString> stored = SharedValueHelper::requirePreferences().getString(key);
  if (!stored || stored->isEmpty()) return std::nullopt;
  Json list = parseJson(stored->toUtf8());
  bool objects = list.is_array();
  // One element of another kind rejects the whole list: [{}, 3] throws, while [] passes and gives
  // an empty list instead of nullopt.
  for (const auto& element : list) objects = objects && element.is_object();
  if (!objects) throw FormatException(QStringLiteral("Stored value is not a list of objects"));
  return list;
}

template <typename T>
bool writeList(const QString& key, const QList<T>& items) {
  return SharedValueHelper::requirePreferences().setString(
      key, QString::fromStdString(writeJson(model_json::listToJson(items))));
}

}  // namespace

void SharedValueHelper::init() {
  init(std::make_shared<FilePreferencesStore>(FilePreferencesStore::defaultFilePath()),
       defaultSecureStorage());
}

void SharedValueHelper::init(std::shared_ptr<PreferencesStore> preferences,
                             std::shared_ptr<SecureStorage> secureStorage) {
  stores() = Stores{std::move(preferences), std::move(secureStorage)};
}

void SharedValueHelper::reset() { stores() = Stores{}; }

std::shared_ptr<PreferencesStore> SharedValueHelper::preferences() { return stores().preferences; }

std::shared_ptr<SecureStorage> SharedValueHelper::secureStorage() { return stores().secureStorage; }

PreferencesStore& SharedValueHelper::requirePreferences() {
  if (!stores().preferences) {
    throw NullValueError(QStringLiteral("Preferences are not initialized"));
  }
  // The holder owns the store, so do not keep this reference across init or reset unless a shared
  // pointer keeps the store alive.
  return *stores().preferences;
}

SecureStorage& SharedValueHelper::requireSecureStorage() {
  if (!stores().secureStorage) {
    throw NullValueError(QStringLiteral("Secure storage is not initialized"));
  }
  return *stores().secureStorage;
}

QString SharedValueHelper::booksKey(qint64 moduleId, qint64 subjectId) {
  // Module 12 and subject 40 give "books_12_40". The underscore between the ids keeps 1 and 23
  // apart from 12 and 3.
  return QStringLiteral("books_%1_%2").arg(moduleId).arg(subjectId);
}

std::optional<QList<Books>> SharedValueHelper::getBooks(qint64 moduleId, qint64 subjectId) {
  const std::optional<Json> list = readObjectList(booksKey(moduleId, subjectId));
  if (!list) return std::nullopt;
  QList<Books> books;
  books.reserve(static_cast<qsizetype>(list->size()));
  for (const auto& element : *list) books.append(Books::fromLocalJson(element));
  return books;
}

bool SharedValueHelper::saveBooks(qint64 moduleId, qint64 subjectId, const Books& book) {
  // If the stored text cannot be read, getBooks throws here, before the write, and the old value
  // stays in place.
  QList<Books> books = getBooks(moduleId, subjectId).value_or(QList<Books>());
  books.append(book);
  return writeList(booksKey(moduleId, subjectId), books);
}

QString SharedValueHelper::getLocalBookIdentifier(const Books& book) {
  if (book.id != 0) return QString::number(book.id);
  // For id 0, "files/a.pdf" gives "a.pdf"; without a slash lastIndexOf returns -1 and the full
  // text is used.
  const qsizetype slash = book.pdfFile.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? book.pdfFile : book.pdfFile.mid(slash + 1);
}

QString SharedValueHelper::localSubjectsKey(qint64 moduleId) {
  return QStringLiteral("local_subjects_%1").arg(moduleId);
}

QList<Subjects> SharedValueHelper::getLocalSubjects(qint64 moduleId) {
  const std::optional<Json> list = readObjectList(localSubjectsKey(moduleId));
  QList<Subjects> subjects;
  if (!list) return subjects;
  subjects.reserve(static_cast<qsizetype>(list->size()));
  for (const auto& element : *list) subjects.append(Subjects::fromLocalJson(element));
  return subjects;
}

bool SharedValueHelper::saveLocalSubjects(qint64 moduleId, const QList<Subjects>& subjects) {
  return writeList(localSubjectsKey(moduleId), subjects);
}

}  // namespace talvo
