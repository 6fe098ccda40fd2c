#pragma once

#include <QString>
#include <QStringList>

namespace talvo {

// Which file-system's rules a local path follows. The live build uses the host's style; the
// other one is passed in by tests so both rule sets stay checked.
enum class PdfPathStyle { Posix, Windows };

PdfPathStyle nativePdfPathStyle();

// True when `path` could reach something other than a plain file on a local drive: a share
// or device path, the object-manager prefix, a drive-relative path, a reserved device name, an
// alternate stream, a component Windows would silently trim. Under the POSIX style only the
// share/device prefixes, drive letters and any "\" count.
bool isUnsafeWindowsPath(const QString& path, PdfPathStyle style);

// True when `path` is absolute, safe, and lies strictly inside one of `roots` after both are
// normalised ("." and ".." resolved; lower-cased under the Windows style). Roots that are empty
// or not rooted are skipped. No file-system access: links are checked by the caller.
bool isPdfLocalPathWithinApprovedRoots(const QStringList& roots, const QString& path,
                                       PdfPathStyle style = nativePdfPathStyle());

}  // namespace talvo
