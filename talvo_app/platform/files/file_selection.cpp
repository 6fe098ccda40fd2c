/*
 * Builds normalised file requests and turns their extensions into dialog filters. A request can
 * only come from the checking factory, so code that reads one can rely on clean extensions and a
 * non-negative limit. Filters are made in two steps: a Windows-style label and pattern first, then
 * Qt's form derived from that pair.
 */
#include "platform/files/file_selection.h"

#include "utils/exceptions.h"

namespace talvo {

FileSelectionRequest FileSelectionRequest::create(bool allowMultiple,
                                                  const QStringList& allowedExtensions,
                                                  std::optional<std::int64_t> maxSizeBytes) {
  if (maxSizeBytes && *maxSizeBytes < 0) {
    throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("maxSizeBytes"));
  }
  FileSelectionRequest request;
  request.allowMultiple_ = allowMultiple;
  request.maxSizeBytes_ = maxSizeBytes;
  for (const QString& given : allowedExtensions) {
    // Trimming comes before dot removal, so " .JPG" becomes "jpg".
    QString extension = given.trimmed().toLower();
    qsizetype dots = 0;
    while (dots < extension.size() && extension[dots] == QLatin1Char('.')) ++dots;
    extension.remove(0, dots);
    // Checked after the dots are gone, so "." is refused as empty rather than kept.
    if (extension.isEmpty() || extension.contains(QLatin1Char('/')) ||
        extension.contains(QLatin1Char('\\'))) {
      throw ArgumentError(QStringLiteral("must contain valid file extensions"),
                          QStringLiteral("allowedExtensions"));
    }
    // Compares normalised forms, so ".JPG" and "jpg" count as one and the first position wins.
    if (!request.allowedExtensions_.contains(extension)) request.allowedExtensions_ << extension;
  }
  return request;
}

const FileSelectionRequest& singleImageRequest() {
  static const FileSelectionRequest request = FileSelectionRequest::create(
      false, {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}, 20971520);
  return request;
}

bool operator==(const PickedFileRef& a, const PickedFileRef& b) {
  return a.path == b.path && a.name == b.name && a.sizeBytes == b.sizeBytes;
}

QString fileCategoryName(FileCategory category) {
  switch (category) {
    case FileCategory::document:
      return QStringLiteral("FileCategory.document");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

FileDialogFilter fileDialogFilter(FilePickerMode mode, const QStringList& extensions) {
  // An empty list falls back to every file even in custom mode, which avoids a bare "*." pattern.
  if (mode == FilePickerMode::any || extensions.isEmpty()) {
    return {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")};
  }
  return {QStringLiteral("Files (*.") + extensions.join(QStringLiteral(",*.")) +
              QLatin1Char(')'),
          QStringLiteral("*.") + extensions.join(QStringLiteral(";*."))};
}

QString qtNameFilter(const FileDialogFilter& filter) {
  // Qt reads the patterns between the last parentheses, separated by spaces; "*.*" would
  // skip files without a dot, "*" is every file.
  if (filter.pattern == QLatin1String("*.*")) return QStringLiteral("All Files (*)");
  // For "Files (*.jpg)" this keeps "Files"; a label with no text before the parenthesis gets the
  // default name.
  const qsizetype open = filter.label.indexOf(QLatin1Char('('));
  const QString name = open > 0 ? filter.label.left(open).trimmed() : QStringLiteral("Files");
  QStringList patterns = filter.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace talvo
