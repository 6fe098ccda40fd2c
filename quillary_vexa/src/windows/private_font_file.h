#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillary_vexa {

// The font file (a single sfnt or a collection) with the family names of every face (name
// ids 1, 4, 16 and 21, on every platform) replaced by `family` in one Windows English record
// each, so the toolkit registers it under that family and two files of one family never
// meet. Nothing when the tables cannot be read within the bytes.
std::optional<QByteArray> windowsRenameFontFamily(const QByteArray& font, const QString& family);

}  // namespace quillary_vexa
