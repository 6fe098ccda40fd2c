/*
 * Holds the checked texts, direction and accent of the note sheet. One table ties each label key
 * to its English text; localized() looks up each text through the strings and passes the result to
 * the constructor, which checks it like any other input. A key left out is accepted there and
 * reads as an empty string from label().
 */
#include "controller/note_editor_presentation.h"

#include "controller/codec_values.h"
#include "model/localization.h"
#include "utils/exceptions.h"

#include <QHash>

#include <array>
#include <utility>

namespace quillary_vexa {
namespace {

struct Label {
  const char* key;
  const char* english;
};

// The English text is also what localized() hands to strings.text(), so rewording it here changes
// the lookup. A new entry needs the array size raised.
constexpr std::array<Label, 11> kLabels{{
    {"readTitle", "PDF Note"},
    {"newTitle", "New PDF Note"},
    {"editTitle", "Edit PDF Note"},
    {"done", "Done"},
    {"cancel", "Cancel"},
    {"add", "Add Note"},
    {"save", "Save Changes"},
    {"textLabel", "Note text"},
    {"validationLabel", "Note validation"},
    {"hint", "Write a note. Arabic and multiple lines are supported."},
    {"saveFailure", "Could not save this note. Your text is kept. Try again."},
}};

bool isLabelKey(const QString& key) {
  for (const Label& label : kLabels) {
    if (key == QLatin1String(label.key)) return true;
  }
  return false;
}

}  // namespace

QuillaryNoteEditorPresentation::QuillaryNoteEditorPresentation(quint32 accent,
                                                               std::map<QString, QString> labels,
                                                               bool rightToLeft)
    : labels_(std::move(labels)), rightToLeft_(rightToLeft), accent_(accent) {
  // Only the labels given are checked: a map with two valid keys passes, while a text of 513 code
  // units throws.
  for (const auto& [key, text] : labels_) {
    if (!isLabelKey(key) || text.isEmpty() || codeUnits(text) > 512) {
      throw talvo::ArgumentError(QStringLiteral("Invalid note sheet labels"),
                                 QStringLiteral("labels"));
    }
  }
}

QuillaryNoteEditorPresentation QuillaryNoteEditorPresentation::localized(
    const QuillaryStrings& strings, quint32 accent) {
  std::map<QString, QString> labels;
  for (const Label& label : kLabels) {
    labels[QLatin1String(label.key)] = strings.text(QString::fromUtf8(label.english));
  }
  return QuillaryNoteEditorPresentation(accent, std::move(labels), strings.isArabic());
}

QString QuillaryNoteEditorPresentation::label(const QString& key) const {
  const auto found = labels_.find(key);
  return found == labels_.end() ? QString() : found->second;
}

// Hashes the same three members that operator== compares, so equal presentations hash alike. The
// factor 31 keeps a key and its text from being interchangeable.
std::size_t qHash(const QuillaryNoteEditorPresentation& presentation, std::size_t seed) {
  std::size_t pairs = 0;
  for (const auto& [key, text] : presentation.labels()) {
    pairs += ::qHash(key) * 31 + ::qHash(text);  // a sum: independent of order
  }
  return qHashMulti(seed, presentation.rightToLeft(), presentation.accent(), pairs);
}

}  // namespace quillary_vexa
