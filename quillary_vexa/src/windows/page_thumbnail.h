#pragma once

#include "controller/native_command.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <functional>

class QPainter;

namespace quillary_vexa {

// Paints a watermark over a page of the given size.
using WindowsWatermarkPainter = std::function<void(QPainter& painter, QSizeF size)>;

// Thumbnail limits: the long side in pixels, the PNG size and the wait for the page's data.
constexpr int kWindowsThumbnailEdge = 384;
constexpr int64_t kWindowsThumbnailBytes = 2097152;
constexpr std::chrono::milliseconds kWindowsThumbnailWait{3000};

// The pixel size of a thumbnail of a page of displayed size `displayed`: the long side at most
// 384, never enlarged, halves rounded away from zero.
QSize windowsThumbnailSize(QSizeF displayed);

// PNG bytes of the 1-based `page` as the document view paints it (plus the watermark), from a
// private page cache of the view's engine session at `revision`. `isCurrent` turns false when
// the asking session is gone or changed; every step after a wait checks it. Throws
// talvo::StateError "Thumbnail session changed", "Thumbnail page changed", "Thumbnail access
// changed" or "Thumbnail budget exceeded", talvo::TimeoutException after 3 s without the
// page's data, and whatever the cache, catalog, scene or fonts fail with.
QCoro::Task<QByteArray> renderWindowsPageThumbnail(QuillaryNativeCommand native,
                                                   std::function<bool()> isCurrent, int page,
                                                   WindowsWatermarkPainter watermark,
                                                   int64_t revision,
                                                   talvo::TimerFactory& timers = talvo::systemTimerFactory());

}  // namespace quillary_vexa
