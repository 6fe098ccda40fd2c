/*
 * Carries copied drawings between the editor and the platform clipboard. Writing wraps the payload
 * in an envelope and stores it under one format name; reading looks for that same name and unwraps
 * what it finds. Both directions get the clipboard from one helper that returns null off the
 * application's thread, and both turn that null into an error, so a call on the wrong thread is
 * told apart from a clipboard without drawings.
 */
#include "vexa_windows/clipboard_bridge.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include "desktop/clipboard.h"
#include "desktop/error.h"

namespace quillary::vexa_windows {
namespace {

// The clipboard of the GUI application, when called on its thread.
QClipboard* guiClipboard() {
  // The cast also gives null for a plain QCoreApplication, which has no clipboard.
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr || QThread::currentThread() != application->thread()) return nullptr;
  return QGuiApplication::clipboard();
}

}  // namespace

QString drawingClipboardFormat() {
  return QString::fromLatin1(desktop::kDrawingClipboardFormatName);
}

void writeDrawingClipboard(const QObject* owner, std::span<const uint8_t> payload) {
  QClipboard* clipboard = guiClipboard();
  if (owner == nullptr || clipboard == nullptr || owner->thread() != QThread::currentThread()) {
    throw Error("Clipboard owner unavailable");
  }
  // Encoded before the clipboard is touched, so a throw here leaves its old content in place.
  const std::vector<uint8_t> envelope = desktop::encodeDrawingClipboardEnvelope(payload);
  // The clipboard takes ownership in setMimeData, so nothing here deletes it.
  auto* data = new QMimeData;
  data->setData(drawingClipboardFormat(), QByteArray(reinterpret_cast<const char*>(envelope.data()),
                                                     static_cast<qsizetype>(envelope.size())));
  // Replaces every format the clipboard held, as a copy should.
  clipboard->setMimeData(data);
}

std::optional<std::vector<uint8_t>> readDrawingClipboard() {
  QClipboard* clipboard = guiClipboard();
  if (clipboard == nullptr) throw Error("Could not read drawing clipboard");
  const QMimeData* data = clipboard->mimeData();
  const QString format = drawingClipboardFormat();
  if (data == nullptr || !data->hasFormat(format)) return std::nullopt;
  // Has to outlive the decode call, because the span only views its bytes.
  const QByteArray block = data->data(format);
  return desktop::decodeDrawingClipboardEnvelope(std::span(
      reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())));
}

}  // namespace quillary::vexa_windows
