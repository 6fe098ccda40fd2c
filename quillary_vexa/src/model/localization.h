#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

#include <span>
#include <utility>
#include <vector>

class QWidget;

namespace quillary_vexa {

// One row of the reader's Arabic table (UTF-8).
struct QuillaryStringEntry {
  const char* key;
  const char* arabic;
};

// The fixed table: English key -> Arabic text, 432 rows in their fixed order.
std::span<const QuillaryStringEntry> quillaryArabicStrings();

// The engine's reasons for refusing an edit a student can make (its fixed English messages)
// -> Arabic text.
std::span<const QuillaryStringEntry> quillaryEngineReasonStrings();

// The student's texts for a book whose whole-archive notes are full or almost full on this
// device: English key -> Arabic text.
std::span<const QuillaryStringEntry> quillaryNotesBudgetStrings();
// The engine's words for a store refused for lack of space, and what the student reads once
// the notes kept meanwhile are stored.
inline constexpr const char* kQuillaryOutOfSpaceEngineText =
    "Device out of space for private recovery";
inline constexpr const char* kQuillaryNotesSavedAgain =
    "Your notes are saved on this device again.";
inline constexpr const char* kQuillaryNotesFull =
    "This book's notes are full on this device: erase some marks, or write in a notebook";
inline constexpr const char* kQuillaryPicturesFull =
    "This book's pictures are full on this device: remove a picture, or place it in a notebook";
inline constexpr const char* kQuillaryNotesAlmostFull =
    "This book's notes are almost full on this device: erase some marks, or write in a notebook";
// The student's text for an engine refusal that means the book's notes are full (drawings,
// points or pictures), or none for any other reason.
const char* quillaryNotesBudgetText(const QString& reason);

// Placeholder values in the order they are filled (a later value may fill a placeholder that an
// earlier value brought in).
using QuillaryStringValues = std::vector<std::pair<QString, QVariant>>;

// `text` with every "{name}" replaced by its value's text form, in the values' order.
QString fillQuillaryPlaceholders(QString text, const QuillaryStringValues& values);

// The reader's texts: the key is the English text; in Arabic the translation of either table
// replaces it when the table holds the key. A small value made on demand.
class QuillaryStrings {
 public:
  explicit QuillaryStrings(QLocale locale = QLocale(QLocale::English));

  // Strings for the locale of the view's nearest environment scope (English without one).
  static QuillaryStrings of(const QWidget* view);

  const QLocale& locale() const { return locale_; }
  // The locale's language, deprecated codes replaced by their current ones, is "ar"; script
  // and country are not looked at.
  bool isArabic() const;

  // The key's text with every "{name}" replaced by its value's text form, in the values' order.
  QString text(const QString& key, const QuillaryStringValues& values = {}) const;
  // An engine's reason in the locale's language; a full budget of the book's notes says what
  // to do about it; in Arabic a reason without a translation gives the general "The editor
  // could not finish this action."
  QString reason(const QString& message) const;

 private:
  QLocale locale_;
};

}  // namespace quillary_vexa
