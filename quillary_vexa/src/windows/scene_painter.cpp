/*
 * Paints one page through a QPainter: a white sheet, the raster stretched over it, then the vector
 * scene. The sheet and raster use target coordinates, while scene content is drawn after
 * mapToScene has set up scene units and quarter turns. Paths, images and text boxes are merged
 * into one stacking order by their slot numbers, and an edited text box can take the place of its
 * stored counterpart. Painter state is saved and restored around each stage, so a stage leaves no
 * clip, transform or hint behind for the next.
 */
#include "windows/scene_painter.h"

#include "utils/exceptions.h"
#include "windows/scene.h"

#include <QPainter>


namespace quillary_vexa {

namespace {

// An edited text with this id replaces no box of the scene: paintText passes it over and
// paintScene draws it last, above everything else.
const QString kNewTextId = QStringLiteral("00000000000000000000000000000000");

QColor colorOf(const WindowsScenePaint& paint) {
  return QColor::fromRgbF(float(paint.color[0]), float(paint.color[1]), float(paint.color[2]),
                          float(paint.color[3]));
}

// The item's transform is combined with the current one before the clip is set, so both the clip
// and the path are read in the item's own coordinates. Opacity travels in the color's alpha, not
// in the painter's opacity.
void paintPath(QPainter& painter, const WindowsScenePath& item) {
  painter.save();
  if (item.transform) painter.setTransform(*item.transform, true);
  if (item.clip) painter.setClipPath(*item.clip, Qt::IntersectClip);
  painter.setCompositionMode(item.paint.blend == WindowsBlendMode::multiply
                                 ? QPainter::CompositionMode_Multiply
                                 : QPainter::CompositionMode_SourceOver);
  const QColor color = colorOf(item.paint);
  if (item.paint.style == WindowsPaintStyle::fill) {
    painter.fillPath(item.path, color);
  } else {
    QPen pen(color, item.paint.strokeWidth, Qt::SolidLine,
             item.paint.cap == WindowsStrokeCap::butt ? Qt::FlatCap : Qt::RoundCap,
             item.paint.join == WindowsStrokeJoin::miter ? Qt::MiterJoin : Qt::RoundJoin);
    painter.strokePath(item.path, pen);
  }
  painter.restore();
}

bool isNewText(const WindowsSceneText* text) {
  return text && text->id() && *text->id() == kNewTextId;
}

}  // namespace

void WindowsPagePainter::paint(QPainter& painter, QSizeF size) const {
  const QRectF target(QPointF(0, 0), size);
  painter.save();
  painter.setClipRect(target, Qt::IntersectClip);
  painter.fillRect(target, Qt::white);
  // The raster is stretched to the target without any quarter turn, so it must already have the
  // displayed orientation. A missing or null raster leaves the white sheet.
  if (raster_ && !raster_->isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, *raster_, QRectF(0, 0, raster_->width(), raster_->height()));
  }
  painter.restore();
  // Runs after the restore because it sets up its own clip and hints. If it throws, the sheet and
  // raster are already on the device.
  paintAnnotations(painter, size);
}

void WindowsPagePainter::paintAnnotations(QPainter& painter, QSizeF size) const {
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  try {
    paintScene(painter, size);
  } catch (...) {
    painter.restore();
    throw;
  }
  painter.restore();
}

void WindowsPagePainter::paintPathsFrom(QPainter& painter, QSizeF size, std::size_t first) const {
  if (!scene_) return;
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  mapToScene(painter, size);
  const auto& paths = scene_->paths();
  for (std::size_t i = first; i < paths.size(); ++i) paintPath(painter, paths[i]);
  painter.restore();
}

void WindowsPagePainter::mapToScene(QPainter& painter, QSizeF size) const {
  const double w = scene_->size().width();
  const double h = scene_->size().height();
  const int q = scene_->quarterTurns();
  const bool odd = q % 2 == 1;
  // With an odd number of turns the displayed page is h wide and w high, so the divisors swap. A
  // 200 by 100 scene with one turn into a 50 by 100 target scales by 50/100 and 100/200, both 0.5.
  painter.scale(size.width() / (odd ? h : w), size.height() / (odd ? w : h));
  // Turning about the origin moves the scene off the page, and the translation brings it back.
  // QPainter applies the latest call to a point first: with one turn (x, y) becomes (h - y, x), so
  // the scene's origin lands in the top right corner.
  if (q == 1) {
    painter.translate(h, 0);
    painter.rotate(90);
  } else if (q == 2) {
    painter.translate(w, h);
    painter.rotate(180);
  } else if (q == 3) {
    painter.translate(0, w);
    painter.rotate(270);
  }
}

void WindowsPagePainter::paintScene(QPainter& painter, QSizeF size) const {
  if (scene_) {
    mapToScene(painter, size);
    const auto& paths = scene_->paths();
    const auto& images = scene_->images();
    const auto& texts = scene_->texts();
    std::size_t j = 0;
    std::size_t k = 0;
    // A slot is the number of paths below an item, so the loop runs one step past the last path to
    // reach items above all of them.
    for (std::size_t i = 0; i <= paths.size(); ++i) {
      for (;;) {
        const bool textHere = k < texts.size() && std::size_t(texts[k]->pathSlot()) == i;
        const bool imageHere = j < images.size() && std::size_t(images[j].slot) == i;
        // A text also waits until imageSlot images have been drawn. With one path, and an image
        // and a text both at path slot 1, the text having image slot 1, the order is path, image,
        // text.
        if (textHere && std::size_t(texts[k]->imageSlot()) == j) {
          paintText(painter, *texts[k++]);
        } else if (imageHere) {
          paintImage(painter, images[j++]);
        } else {
          break;
        }
      }
      if (i < paths.size()) paintPath(painter, paths[i]);
    }
  }
  if (isNewText(editedText_)) editedText_->paint(painter);
}

void WindowsPagePainter::paintText(QPainter& painter, const WindowsSceneText& text) const {
  const WindowsSceneText* drawn = &text;
  // The edited version is drawn at the stored box's place in the stack, so editing does not raise
  // it above later items.
  if (editedText_ && !isNewText(editedText_) && editedText_->id() && text.id() &&
      *editedText_->id() == *text.id()) {
    drawn = editedText_;
  }
  drawn->paint(painter);
}

void WindowsPagePainter::paintImage(QPainter& painter, const WindowsSceneImage& image) const {
  const auto found = pixels_ ? pixels_->find(image.key) : WindowsImagePixels::const_iterator();
  // Thrown before painter.save(), so no saved state is left over. The default iterator is not
  // compared when pixels_ is null, because the first test ends the condition.
  if (!pixels_ || found == pixels_->end() || found->second.isNull()) {
    throw talvo::StateError(QStringLiteral("Desktop image pixels are not ready"));
  }
  const QImage& pixels = found->second;
  const QPointF u = image.corners[1] - image.corners[0];
  const QPointF v = image.corners[3] - image.corners[0];
  painter.save();
  // Maps the unit square onto the image's parallelogram: (1, 0) goes to corner 1 and (0, 1) to
  // corner 3. Corner 2 is not read.
  painter.setTransform(QTransform(u.x(), u.y(), v.x(), v.y(), image.corners[0].x(),
                                  image.corners[0].y()),
                       true);
  painter.setClipRect(QRectF(0, 0, 1, 1), Qt::IntersectClip);
  // The crop is given in fractions of the image: left 0.25 and width 0.5 of 400 pixels select 200
  // pixels starting at 100.
  const QRectF source(image.crop.left() * pixels.width(), image.crop.top() * pixels.height(),
                      image.crop.width() * pixels.width(), image.crop.height() * pixels.height());
  painter.setOpacity(painter.opacity() * image.opacity);
  painter.setCompositionMode(image.multiply ? QPainter::CompositionMode_Multiply
                                            : QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QRectF(0, 0, 1, 1), pixels, source);
  painter.restore();
}

}  // namespace quillary_vexa
