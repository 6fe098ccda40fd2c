#pragma once

#include <QString>

#include <cstddef>
#include <map>

namespace quillary_vexa {

class QuillaryStrings;

// The localized labels, direction and accent of the note sheet.
class QuillaryNoteEditorPresentation {
 public:
  // Throws talvo::ArgumentError "Invalid note sheet labels" for a key outside the eleven or a
  // label that is not 1..512 characters long.
  QuillaryNoteEditorPresentation(quint32 accent, std::map<QString, QString> labels,
                                 bool rightToLeft);

  // The eleven labels in the strings' language.
  static QuillaryNoteEditorPresentation localized(const QuillaryStrings& strings, quint32 accent);

  const std::map<QString, QString>& labels() const { return labels_; }
  bool rightToLeft() const { return rightToLeft_; }
  quint32 accent() const { return accent_; }
  // The label of `key`, empty when the presentation lacks it.
  QString label(const QString& key) const;

  bool operator==(const QuillaryNoteEditorPresentation&) const = default;

 private:
  std::map<QString, QString> labels_;
  bool rightToLeft_;
  quint32 accent_;
};

std::size_t qHash(const QuillaryNoteEditorPresentation& presentation, std::size_t seed = 0);

}  // namespace quillary_vexa
