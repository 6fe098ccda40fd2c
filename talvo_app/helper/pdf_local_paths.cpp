/*
 * Judges from its text alone whether a local PDF path lies inside an approved folder, under POSIX
 * or Windows rules. The path is first screened for forms that could mean something else, then it
 * and each root are brought into one canonical form and compared as strings. Path and roots go
 * through the same style, since forms from different styles cannot be compared. No state is kept,
 * and a path that has no canonical form counts as outside.
 */
#include "helper/pdf_local_paths.h"

#include <QDir>
#include <QRegularExpression>

#include <optional>

namespace talvo {
namespace {

bool startsWithDrive(const QString& path) {
  return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() &&
         path.at(0).unicode() < 0x80;
}

// Expects the name without its extension. COM and LPT count only with a single digit from 1 to 9:
// "com1" matches, "com0" and "com10" do not.
bool isReservedDeviceName(QStringView name) {
  const QString lower = name.toString().toLower();
  if (lower == QLatin1String("con") || lower == QLatin1String("prn") ||
      lower == QLatin1String("aux") || lower == QLatin1String("nul")) {
    return true;
  }
  return lower.size() == 4 &&
         (lower.startsWith(QLatin1String("com")) || lower.startsWith(QLatin1String("lpt"))) &&
         lower.at(3) >= QLatin1Char('1') && lower.at(3) <= QLatin1Char('9');
}

// Windows canonical form of an absolute drive path: separators unified and collapsed, "." and
// ".." resolved, lower-cased. Empty when the path has no drive root.
std::optional<QString> windowsCanonical(const QString& path) {
  QString unified = path;
  unified.replace(QLatin1Char('/'), QLatin1Char('\\'));
  if (!startsWithDrive(unified) || unified.size() < 3 || unified.at(2) != QLatin1Char('\\')) {
    return std::nullopt;
  }
  QStringList parts;
  const auto components = QStringView(unified).mid(3).split(QLatin1Char('\\'));
  for (const auto& component : components) {
    if (component.isEmpty() || component == QLatin1String(".")) {
      continue;
    }
    if (component == QLatin1String("..")) {
      // A ".." at the drive root is dropped, so the result cannot climb above it:
      // "C:/a/../../B//c" becomes "c:\b\c".
      if (!parts.isEmpty()) {
        parts.removeLast();
      }
      continue;
    }
    parts.append(component.toString());
  }
  QString result = unified.left(3) + parts.join(QLatin1Char('\\'));
  return result.toLower();
}

std::optional<QString> posixCanonical(const QString& path) {
  if (!path.startsWith(QLatin1Char('/'))) {
    return std::nullopt;
  }
  return QDir::cleanPath(path);
}

std::optional<QString> canonical(const QString& path, PdfPathStyle style) {
  return style == PdfPathStyle::Windows ? windowsCanonical(path) : posixCanonical(path);
}

bool strictlyInside(const QString& root, const QString& candidate, QChar separator) {
  if (candidate.size() <= root.size() || !candidate.startsWith(root)) {
    return false;
  }
  // The character after the root must be a separator, or a sibling with a longer name would pass:
  // for root "/data/pdfs", the path "/data/pdfs2/x" has "2" at index 10 and is refused. A root
  // such as "/" already ends in one.
  return root.endsWith(separator) || candidate.at(root.size()) == separator;
}

}  // namespace

PdfPathStyle nativePdfPathStyle() {
#ifdef Q_OS_WIN
  return PdfPathStyle::Windows;
#else
  return PdfPathStyle::Posix;
#endif
}

bool isUnsafeWindowsPath(const QString& path, PdfPathStyle style) {
  QString unified = path;
  unified.replace(QLatin1Char('/'), QLatin1Char('\\'));
  if (unified.startsWith(QLatin1String("\\\\"))) {
    return true;
  }
  if (unified.toLower().startsWith(QLatin1String("\\??\\"))) {
    return true;
  }
  const bool drive = startsWithDrive(path);
  if (style != PdfPathStyle::Windows) {
    return drive || path.contains(QLatin1Char('\\'));
  }
  // Windows reads "/" as a separator too, so "C:/x" is rooted; only "C:x" is drive-relative.
  if (drive && (path.size() < 3 || (path.at(2) != QLatin1Char('\\') &&
                                    path.at(2) != QLatin1Char('/')))) {
    return true;
  }
  // The drive's own colon is cut off, because a colon in a component makes the path unsafe below.
  const QStringView rest = drive ? QStringView(path).mid(2) : QStringView(path);
  for (QStringView component : rest.split(QRegularExpression(QStringLiteral("[\\\\/]")))) {
    if (component.isEmpty()) {
      continue;
    }
    // "." and ".." end in a dot too, so under the Windows style a path holding them is refused
    // here.
    if (component.endsWith(QLatin1Char(' ')) || component.endsWith(QLatin1Char('.')) ||
        component.contains(QLatin1Char(':'))) {
      return true;
    }
    // The name is cut at its first dot, so "nul.tar.gz" is tested as "nul".
    const qsizetype dot = component.indexOf(QLatin1Char('.'));
    if (isReservedDeviceName(dot < 0 ? component : component.left(dot))) {
      return true;
    }
  }
  return false;
}

bool isPdfLocalPathWithinApprovedRoots(const QStringList& roots, const QString& path,
                                       PdfPathStyle style) {
  // The caller gets only a yes or no and goes on with its own string, so padding is refused here
  // instead of trimmed.
  if (path.isEmpty() || path != path.trimmed() || path.contains(QChar(0)) ||
      isUnsafeWindowsPath(path, style)) {
    return false;
  }
  const auto candidate = canonical(path, style);
  if (!candidate) {
    return false;
  }
  const QChar separator = style == PdfPathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
  for (const QString& root : roots) {
    if (root.isEmpty()) {
      continue;
    }
    const auto rootForm = canonical(root, style);
    if (rootForm && strictlyInside(*rootForm, *candidate, separator)) {
      return true;
    }
  }
  return false;
}

}  // namespace talvo
