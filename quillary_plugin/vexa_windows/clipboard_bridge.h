#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>

class QObject;

namespace quillary::vexa_windows {

// The clipboard format of copied drawings, as a MIME type.
QString drawingClipboardFormat();

// Puts the payload, wrapped in its "QLRYWIN1" envelope, on the platform clipboard as its
// only content. GUI thread only: `owner` (the editor's view) must live on the calling
// thread, which must be the application's GUI thread; else "Clipboard owner unavailable".
void writeDrawingClipboard(const QObject* owner, std::span<const uint8_t> payload);

// The copied payload, or nothing when the clipboard holds no drawings. GUI thread only;
// the bytes are the envelope's contents, not yet checked as drawings.
std::optional<std::vector<uint8_t>> readDrawingClipboard();

}  // namespace quillary::vexa_windows
