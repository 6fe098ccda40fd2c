/*
 * Draws document pages with their overlays, works out where changed ink lies on a page, and lists
 * an edited text box's checklist items for accessibility. DocumentPainter keeps one set of inputs;
 * paint goes through paintPage, which works in page units as far as the search highlights, then
 * leaves crop or selection to helpers working in surface coordinates. WindowsPageLayers keeps page
 * pictures between frames. It and windowsInkDamage share one test: a scene whose paths begin with
 * the old scene's paths has merely gained strokes. rotateIntoPage turns the painter and
 * windowsDisplayedPoint turns points, and the two must agree.
 */
#include "windows/document_painter.h"

#include "windows/image_crop.h"
#include "windows/scene.h"
#include "windows/scene_painter.h"
#include "windows/search_highlight.h"
#include "windows/selection.h"
#include "windows/text_draft.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cmath>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

namespace {

// fromRgba reads 0xAARRGGBB and keeps the alpha, which the plain QRgb constructor of QColor drops.
// The crop shade's 0x66 is 102 of 255, so 40 percent opaque.
const QColor kBlue = QColor::fromRgba(0xFF3267E8);
const QColor kHighlight = QColor::fromRgba(0x70FFD54F);
const QColor kCropShade = QColor::fromRgba(0x66000000);

// Into the unrotated page frame of a page drawn in displayed units.
void rotateIntoPage(QPainter& painter, const WindowsSurfacePage& page) {
  // These are the unrotated sizes. With one turn a point (x, y) becomes (-y, x) by the rotation
  // and (h - y, x) by the translation, which brings it back into the positive quadrant, just as
  // windowsDisplayedPoint computes it.
  const double w = page.size.width();
  const double h = page.size.height();
  switch (page.quarterTurns) {
    case 1:
      painter.translate(h, 0);
      painter.rotate(90);
      break;
    case 2:
      painter.translate(w, h);
      painter.rotate(180);
      break;
    case 3:
      painter.translate(0, w);
      painter.rotate(270);
      break;
    default:
      break;
  }
}

QPainterPath closedPolygon(const std::vector<QPointF>& points) {
  QPainterPath path;
  // Without points the path stays empty, so filling or stroking it draws nothing.
  if (points.empty()) return path;
  path.addPolygon(QPolygonF(QVector<QPointF>(points.begin(), points.end())));
  path.closeSubpath();
  return path;
}

// Ink no scene shows yet, in the page's unrotated units, as the engine strokes a pen's path.
void paintPendingInk(QPainter& painter, const WindowsSurfacePage& page,
                     const std::vector<WindowsPendingInk>& inks) {
  painter.save();
  // The clip is set before the rotation because displayedSize is in displayed units; after a
  // quarter turn the same rectangle would have its sides swapped.
  painter.setClipRect(QRectF(QPointF(0, 0), page.displayedSize()), Qt::IntersectClip);
  rotateIntoPage(painter, page);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double w = page.size.width();
  const double h = page.size.height();
  for (const WindowsPendingInk& ink : inks) {
    // front() below needs at least one point.
    if (ink.points.empty()) continue;
    const WindowsScenePaint& paint = ink.paint;
    const QColor color = QColor::fromRgbF(float(paint.color[0]), float(paint.color[1]),
                                          float(paint.color[2]), float(paint.color[3]));
    painter.setCompositionMode(paint.blend == WindowsBlendMode::multiply
                                   ? QPainter::CompositionMode_Multiply
                                   : QPainter::CompositionMode_SourceOver);
    // Points are fractions of the unrotated page, while the stroke width is already in page units
    // and is not multiplied.
    QPainterPath path(QPointF(ink.points.front().x() * w, ink.points.front().y() * h));
    for (QPointF point : ink.points) path.lineTo(point.x() * w, point.y() * h);
    // A single point gives a path without length, so the tip is filled as a circle of diameter
    // strokeWidth. This branch draws a round dot whatever the cap.
    if (ink.points.size() == 1) {
      // A dot: the pen's round tip.
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(path.currentPosition(), paint.strokeWidth / 2, paint.strokeWidth / 2);
      painter.setBrush(Qt::NoBrush);
      continue;
    }
    painter.strokePath(
        path, QPen(color, paint.strokeWidth, Qt::SolidLine,
                   paint.cap == WindowsStrokeCap::butt ? Qt::FlatCap : Qt::RoundCap,
                   paint.join == WindowsStrokeJoin::miter ? Qt::MiterJoin : Qt::RoundJoin));
  }
  painter.restore();
}

void drawHandle(QPainter& painter, QPointF at, double radius) {
  // A white disc first, then a blue ring around the same circle with the brush cleared, so the
  // ring does not refill the disc. The 1.5 pen straddles the edge: radius 5 reaches 5.75.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(at, radius, radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kBlue, 1.5));
  painter.drawEllipse(at, radius, radius);
}

bool samePath(const WindowsScenePath& a, const WindowsScenePath& b) {
  // A difference in any of these parts makes the path a different one, so neither the layer cache
  // nor the damage test can take a restyled or moved stroke for an old one.
  return a.footprintOutline == b.footprintOutline && a.paint == b.paint && a.clip == b.clip &&
         a.transform == b.transform && a.path == b.path;
}

bool pathsOnly(const WindowsScene* scene) {
  // A null scene gives false here but true in plainInk: here a scene must exist to be compared
  // path by path, there no scene simply means no ink to bound.
  return scene && scene->images().empty() && scene->texts().empty() &&
         !scene->replaceAnnotations() && !scene->selection();
}

// The map from a scene's own units into the displayed page of `size`, as the page painter
// sets it up.
QTransform sceneMap(const WindowsScene& scene, QSizeF size) {
  const double w = scene.size().width();
  const double h = scene.size().height();
  const int q = scene.quarterTurns();
  // After an odd number of quarter turns the displayed width is the scene's height, so the
  // divisors swap.
  const bool odd = q % 2 == 1;
  QTransform map;
  // QTransform puts each later call in front of the earlier ones, so a point is rotated first,
  // then translated, then scaled. A 100 by 200 scene with one turn shown at 400 by 200 has scale
  // 2: (10, 20) goes to (-20, 10), (180, 10) and (360, 20).
  map.scale(size.width() / (odd ? h : w), size.height() / (odd ? w : h));
  if (q == 1) {
    map.translate(h, 0);
    map.rotate(90);
  } else if (q == 2) {
    map.translate(w, h);
    map.rotate(180);
  } else if (q == 3) {
    map.translate(0, w);
    map.rotate(270);
  }
  return map;
}

bool plainInk(const WindowsScene* scene) {
  return !scene || (scene->images().empty() && scene->texts().empty() &&
                    !scene->replaceAnnotations() && !scene->selection());
}

// A stroke's paint reaches its width beyond its path (miter corners included), and the
// antialiased edge a little more.
QRectF strokeBounds(const QRectF& path, double width) {
  // Width 4 gives a margin of 5 on every side. The extra 1 also gives a dot or a straight line a
  // box with area, which united would otherwise ignore for a dot, and a negative width cannot
  // shrink the box.
  const double margin = std::max(width, 0.0) + 1;
  return path.adjusted(-margin, -margin, margin, margin);
}

QRectF pathBounds(const WindowsScene& scene, std::size_t first, QSizeF size) {
  // Covers the paths from index first onward; with first at the end of the list the result is a
  // null rectangle, which leaves a union unchanged.
  const QTransform map = sceneMap(scene, size);
  QRectF bounds;
  const auto& paths = scene.paths();
  for (std::size_t i = first; i < paths.size(); ++i) {
    const WindowsScenePath& item = paths[i];
    // The margin is added before mapping, so it grows with the stroke. controlPointRect encloses
    // the curves and the clip is not applied, so the box may be larger than the visible ink but
    // not smaller on their account.
    const QRectF own = strokeBounds(item.path.controlPointRect(), item.paint.strokeWidth);
    // In Qt the left factor of a product acts first: the path's own transform, then the scene's
    // map to the page.
    const QTransform total = item.transform ? *item.transform * map : map;
    bounds = bounds.united(total.mapRect(own));
  }
  return bounds;
}

QRectF pendingBounds(const WindowsSurfacePage& page, const std::vector<WindowsPendingInk>& inks) {
  QRectF bounds;
  for (const WindowsPendingInk& ink : inks) {
    if (ink.points.empty()) continue;
    QPolygonF shown;
    // The points are brought into displayed units first; quarter turns keep lengths, so the stroke
    // width can be used as it is.
    for (QPointF point : ink.points) shown << windowsDisplayedPoint(page, point);
    bounds = bounds.united(strokeBounds(shown.boundingRect(), ink.paint.strokeWidth));
  }
  return bounds;
}

}  // namespace

std::optional<QRectF> windowsSceneInkBounds(const WindowsSurfacePage& page, const WindowsScene& scene) {
  if (!pathsOnly(&scene)) return std::nullopt;
  const QRectF bounds = pathBounds(scene, 0, page.displayedSize());
  // Also the case of a scene without paths, whose union stays null.
  if (bounds.isEmpty()) return std::nullopt;
  return bounds;
}

std::optional<QRectF> windowsInkDamage(const WindowsSurfacePage& before, const WindowsSurfacePage& after) {
  const auto noImages = [](const WindowsImageMap& images) { return !images || images->empty(); };
  // Image maps count as unchanged when they are the same object or when both are missing or empty.
  const bool sameImages = before.images == after.images || (noImages(before.images) && noImages(after.images));
  if (before.id != after.id || before.size != after.size ||
      before.quarterTurns != after.quarterTurns || !sameImages ||
      before.raster.cacheKey() != after.raster.cacheKey()) {
    return std::nullopt;
  }
  const QSizeF size = after.displayedSize();
  QRectF damage;
  // Adds the whole ink of one scene to the damage; a null scene adds nothing.
  const auto addScene = [&](const std::shared_ptr<WindowsScene>& scene) {
    if (scene) damage = damage.united(pathBounds(*scene, 0, size));
  };
  if (before.previewScene != after.previewScene) {
    if (!plainInk(before.previewScene.get()) || !plainInk(after.previewScene.get())) return std::nullopt;
    // Both the old and the new preview count: the old one's area must be cleared and the new one's
    // drawn.
    addScene(before.previewScene);
    addScene(after.previewScene);
  }
  if (before.heldScenes != after.heldScenes) {
    // Adds the scenes of the first list that the second lacks. It runs once each way, for the
    // scenes that went and for those that came, and gives up on the first one that holds more than
    // strokes.
    const auto addMissing = [&](const std::vector<std::shared_ptr<WindowsScene>>& from,
                                const std::vector<std::shared_ptr<WindowsScene>>& in) {
      for (const std::shared_ptr<WindowsScene>& scene : from) {
        if (std::find(in.begin(), in.end(), scene) != in.end()) continue;
        if (!plainInk(scene.get())) return false;
        addScene(scene);
      }
      return true;
    };
    if (!addMissing(before.heldScenes, after.heldScenes) || !addMissing(after.heldScenes, before.heldScenes)) {
      return std::nullopt;
    }
  }
  if (before.pendingInk != after.pendingInk) {
    // The whole extent of the old and of the new ink is taken, even where the ink merely grew.
    if (before.pendingInk) damage = damage.united(pendingBounds(before, *before.pendingInk));
    if (after.pendingInk) damage = damage.united(pendingBounds(after, *after.pendingInk));
  }
  if (before.scene != after.scene) {
    // Only strokes added after every path the page had are bounded; anything else repaints.
    const WindowsScene* old = before.scene.get();
    const WindowsScene* now = after.scene.get();
    if (!old || !now || !pathsOnly(old) || !pathsOnly(now) || old->size() != now->size() ||
        old->quarterTurns() != now->quarterTurns()) {
      return std::nullopt;
    }
    const auto& was = old->paths();
    const auto& is = now->paths();
    // The size test must come first, because std::equal reads as many entries from the new list as
    // the old one has.
    if (is.size() < was.size() || !std::equal(was.begin(), was.end(), is.begin(), samePath)) {
      return std::nullopt;
    }
    // With 12 old paths and 13 new ones, indexing starts at 12, so just the added stroke widens
    // the damage.
    damage = damage.united(pathBounds(*now, was.size(), size));
  }
  return damage;
}

QPointF windowsDisplayedPoint(const WindowsSurfacePage& page, QPointF normalized) {
  const double w = page.size.width();
  const double h = page.size.height();
  const double x = normalized.x() * w;
  const double y = normalized.y() * h;
  // On a 600 by 800 page with one turn, (0.25, 0.5) is (150, 400) unrotated and (400, 150)
  // displayed.
  switch (page.quarterTurns) {
    case 1:
      return {h - y, x};
    case 2:
      return {w - x, h - y};
    case 3:
      return {y, w - x};
    default:
      return {x, y};
  }
}

std::optional<QPointF> windowsRotationHandle(const std::vector<QPointF>& points, double scale) {
  if (points.size() != 4) return std::nullopt;
  const QPointF d = points[1] - points[0];
  const double length = std::hypot(d.x(), d.y());
  // Written as a negated comparison so that a NaN length is refused too, along with an edge too
  // short to give a direction.
  if (!(length >= 1e-9)) return std::nullopt;
  const QPointF middle = (points[0] + points[1]) / 2;
  // (d.y, -d.x) is the first edge turned a quarter, which points out of a frame whose corners run
  // clockwise on screen. For (0, 0) to (100, 0) at scale 1 the handle is at (50, -28). The 28
  // holds until the scale falls below about 0.0004.
  return middle + QPointF(d.y(), -d.x()) / length * std::min(28.0, 65536 * scale);
}

DocumentPainter::DocumentPainter(Inputs inputs) : inputs_(std::move(inputs)) {}

QPointF DocumentPainter::surfacePoint(const WindowsSurfacePage& page, QRectF rect,
                                      QPointF normalized) const {
  // Gives the same result as the translate and scale in paintPage. With camera (10, 20), a page at
  // (0, 100), scale 2 and a displayed point (5, 5), the result is (20, 230).
  return inputs_.camera + (rect.topLeft() + windowsDisplayedPoint(page, normalized)) * inputs_.scale;
}

void DocumentPainter::paint(QPainter& painter, QSizeF) const {
  if (!inputs_.pages || !inputs_.pageRects) return;
  for (int number : inputs_.visiblePages) {
    // Page numbers start at 1. Zero would pass the size tests and then index before the first
    // entry, so it is refused here, and paintPage relies on this check.
    if (number < 1 || std::size_t(number) > inputs_.pages->size() ||
        std::size_t(number) > inputs_.pageRects->size()) {
      continue;
    }
    paintPage(painter, number);
  }
}

const QImage& WindowsPageLayers::layer(
    const WindowsSurfacePage& page, const std::shared_ptr<WindowsScene>& scene, QSize pixels,
    QSizeF size, const std::function<void(QPainter&)>& draw,
    const std::function<void(QPainter&, std::size_t first)>& drawAdded) {
  // Creates an empty entry on first use; its null image then fails the sheet test and leads to a
  // full drawing. The returned reference points into this map, and a later call may evict the
  // entry.
  Entry& entry = entries_[page.id];
  entry.used = ++clock_;
  const qint64 raster = page.raster.isNull() ? 0 : page.raster.cacheKey();
  const bool sameSheet =
      !entry.image.isNull() && entry.image.size() == pixels && entry.raster == raster;
  // Both scene tests are needed. A new scene may sit at a freed one's address, which the expired
  // weak pointer reveals; a scene that has died locks to null just like no scene, which the stored
  // address reveals.
  const bool current = sameSheet && entry.sceneAddress == scene.get() &&
                       entry.scene.lock() == scene && entry.images == page.images.get();
  if (current) return entry.image;
  // A commit adds its stroke after every path the page had: only that stroke is drawn.
  const auto& paths = scene ? scene->paths() : entry.paths;
  // The old picture can stay as a base when it showed nothing but paths and the new list begins
  // with exactly those. Going from 3 paths to 5, drawAdded starts at index 3.
  const bool adding = sameSheet && entry.pathsOnly && pathsOnly(scene.get()) &&
                      scene->size() == page.size && paths.size() > entry.paths.size() &&
                      std::equal(entry.paths.begin(), entry.paths.end(), paths.begin(), samePath);
  if (!adding) {
    // A new QImage has undefined pixels, so it is filled before anything is drawn.
    entry.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    entry.image.fill(Qt::white);
  }
  {
    // The inner scope ends this painter before the image is handed out. The scale is taken from
    // the real pixel size, which was rounded up, so the page fills the image to its edge.
    QPainter into(&entry.image);
    into.scale(double(pixels.width()) / size.width(), double(pixels.height()) / size.height());
    if (adding) {
      drawAdded(into, entry.paths.size());
    } else {
      draw(into);
    }
  }
  entry.pathsOnly = pathsOnly(scene.get()) && scene->size() == page.size;
  // The paths are copied because the scene is held weakly and may be gone when the next one has to
  // be compared.
  entry.paths = entry.pathsOnly ? paths : std::vector<WindowsScenePath>();
  entry.scene = scene;
  entry.sceneAddress = scene.get();
  entry.raster = raster;
  entry.images = page.images.get();
  // The least recently drawn pages go first once the layers pass their budget.
  while (bytes() > kBudgetBytes && entries_.size() > 1) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      // The entry just drawn carries the current clock value and is passed over, so it survives
      // even when it alone exceeds the budget. Three layers of the largest size, at 4 bytes a
      // pixel, fill the budget exactly; a fourth pushes one out.
      if (it->second.used != clock_ &&
          (oldest == entries_.end() || it->second.used < oldest->second.used))
        oldest = it;
    }
    if (oldest == entries_.end()) break;
    entries_.erase(oldest);
  }
  return entries_[page.id].image;
}

int64_t WindowsPageLayers::bytes() const {
  int64_t total = 0;
  for (const auto& [id, entry] : entries_) total += entry.image.sizeInBytes();
  return total;
}

void DocumentPainter::paintPage(QPainter& painter, int number) const {
  const WindowsSurfacePage& page = (*inputs_.pages)[std::size_t(number) - 1];
  const QRectF rect = (*inputs_.pageRects)[std::size_t(number) - 1];
  const double scale = inputs_.scale;
  const QSizeF size = rect.size();

  painter.save();
  // From here to the matching restore, units are displayed page units with the origin at the
  // page's top left corner.
  painter.translate(rect.left() * scale + inputs_.camera.x(), rect.top() * scale + inputs_.camera.y());
  painter.scale(scale, scale);
  const WindowsTextDraft* draft = inputs_.draft.get();
  // A draft whose scene has another size than the page is not drawn, since its coordinates would
  // not fit.
  const bool draftHere = draft && draft->pageId() == page.id && draft->scene() &&
                         draft->scene()->size() == page.size;
  // A replacing preview stands in for the page's scene, which is why held scenes, pending ink and
  // the separate preview pass are skipped below.
  const bool replacing = page.previewScene && page.previewScene->replaceAnnotations();
  const WindowsScene* base = replacing ? page.previewScene.get() : page.scene.get();
  const WindowsImagePixels* pixels = page.images.get();
  if (!base) {
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    if (!page.raster.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(QRectF(QPointF(0, 0), size), page.raster);
    }
  } else {
    const WindowsSceneText* edited = draftHere ? &draft->text() : nullptr;
    const QImage* raster = page.raster.isNull() ? nullptr : &page.raster;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A 600 by 800 page at scale 1.5 and device ratio 2 needs 1800 by 2400, or 4320000 pixels, and
    // gets a layer. At scale 2.5 it needs 12000000, above the limit, and is drawn directly.
    const QSize layerPixels(int(std::ceil(size.width() * scale * ratio)),
                            int(std::ceil(size.height() * scale * ratio)));
    // The product is taken in 64 bits because at high zoom it can exceed an int. A page being
    // edited or replaced bypasses the cache.
    const bool layered =
        inputs_.layers && !draftHere && !replacing && !layerPixels.isEmpty() &&
        int64_t(layerPixels.width()) * layerPixels.height() <= WindowsPageLayers::kMaxLayerPixels;
    if (layered) {
      const QImage& layer = inputs_.layers->layer(
          page, page.scene, layerPixels, size,
          [&](QPainter& into) {
            WindowsPagePainter(nullptr, base, raster, pixels).paint(into, size);
          },
          [&](QPainter& into, std::size_t first) {
            // No raster is passed, because the layer already holds it and the new strokes go on
            // top.
            WindowsPagePainter(nullptr, base, nullptr, pixels).paintPathsFrom(into, size, first);
          });
      painter.drawImage(QRectF(QPointF(0, 0), size), layer);
    } else {
      WindowsPagePainter(edited, base, raster, pixels).paint(painter, size);
    }
  }
  if (!replacing) {
    for (const std::shared_ptr<WindowsScene>& held : page.heldScenes) {
      WindowsPagePainter(nullptr, held.get(), nullptr, pixels).paintAnnotations(painter, size);
    }
    if (page.pendingInk && !page.pendingInk->empty())
      paintPendingInk(painter, page, *page.pendingInk);
  }
  if (page.previewScene && !replacing) {
    WindowsPagePainter(nullptr, page.previewScene.get(), nullptr, pixels).paintAnnotations(painter, size);
  }
  if (draftHere) {
    painter.save();
    rotateIntoPage(painter, page);
    const WindowsSceneText& text = draft->text();
    // With a base, the page painter was given the edited text; without one it has to be drawn
    // here.
    if (!base) text.paint(painter);
    const auto& value = inputs_.editingValue;
    // The caret, selection and composing offsets index the value's text, so they are drawn only
    // while the draft holds the same text.
    if (value && value->text == draft->value().text) {
      WindowsTextSelection selection{value->selectionBase, value->selectionExtent, false};
      text.paintEditingChrome(painter, selection, {value->composingStart, value->composingEnd});
    }
    painter.restore();
  }
  const WindowsSearchHighlight* highlight = inputs_.highlight.get();
  if (highlight && highlight->page == number && highlight->pageId == page.id) {
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QRectF& box : highlight->boxes) {
      // A turn can swap the corners, so the rectangle is normalized. On a 600 by 800 page with one
      // turn, (0.1, 0.1) to (0.2, 0.2) gives (720, 60) and (640, 120): a width of -80 becomes 80,
      // then 81 with the widening.
      const QRectF shown = QRectF(windowsDisplayedPoint(page, box.topLeft()),
                                  windowsDisplayedPoint(page, box.bottomRight()))
                               .normalized()
                               .adjusted(-0.5, -0.5, 0.5, 0.5);
      QPainterPath path;
      path.addRoundedRect(shown, 1, 1);
      painter.fillPath(path, kHighlight);
    }
    painter.restore();
  }
  painter.restore();

  const WindowsImageCrop* crop = inputs_.crop.get();
  // The overlays come after the restore, so their pens and handles keep their size at any zoom. A
  // crop on this page hides the selection.
  if (crop && crop->page() == number && crop->pageId() == page.id) {
    paintCrop(painter, page, rect);
    return;
  }
  const WindowsSelection* selection = nullptr;
  // A selection carried by the preview wins over the one in the inputs, so the frame follows the
  // content being previewed.
  if (page.previewScene && page.previewScene->selection()) {
    selection = &*page.previewScene->selection();
  } else if (inputs_.selection && inputs_.selection->page == number &&
             inputs_.selection->pageId == page.id) {
    selection = inputs_.selection.get();
  }
  if (selection) paintSelection(painter, *selection, page, rect);
}

void DocumentPainter::paintCrop(QPainter& painter, const WindowsSurfacePage& page, QRectF rect) const {
  // The caller must have checked that there is a crop and that it belongs to this page.
  const WindowsImageCrop& crop = *inputs_.crop;
  std::vector<QPointF> frame;
  for (QPointF corner : crop.corners()) frame.push_back(surfacePoint(page, rect, corner));
  std::vector<QPointF> handles;
  for (QPointF handle : crop.handles()) handles.push_back(surfacePoint(page, rect, handle));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shade = closedPolygon(frame);
  shade.addPath(closedPolygon(handles));
  // With the odd-even rule the area inside both outlines counts twice and stays clear, so the
  // shade covers the part of the frame outside the crop.
  shade.setFillRule(Qt::OddEvenFill);
  painter.fillPath(shade, kCropShade);
  painter.strokePath(closedPolygon(handles), QPen(Qt::white, 1.5));
  QColor grid(Qt::white);
  grid.setAlphaF(0.7f);
  painter.setPen(QPen(grid, 0.7));
  const QRectF r = crop.rect();
  // Both ends of a grid line are mapped point by point, so the grid turns with the crop and the
  // page.
  const auto at = [&](double s, double t) { return surfacePoint(page, rect, crop.mapped(QPointF(s, t))); };
  for (int i = 1; i <= 2; ++i) {
    // A crop from 0 to 0.9 gets lines at 0.3 and 0.6.
    const double x = r.left() + r.width() * i / 3;
    const double y = r.top() + r.height() * i / 3;
    painter.drawLine(at(x, r.top()), at(x, r.bottom()));
    painter.drawLine(at(r.left(), y), at(r.right(), y));
  }
  for (QPointF handle : handles) drawHandle(painter, handle, 5);
  painter.restore();
}

void DocumentPainter::paintSelection(QPainter& painter, const WindowsSelection& selection,
                                     const WindowsSurfacePage& page, QRectF rect) const {
  // A lasso takes the place of the frame: it is drawn as an open line and gets no handles.
  const bool lasso = !selection.lasso.empty();
  std::vector<QPointF> outline;
  for (QPointF point : lasso ? selection.lasso : selection.frame) {
    outline.push_back(surfacePoint(page, rect, point));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!outline.empty()) {
    QPainterPath path;
    if (lasso) {
      path.moveTo(outline.front());
      for (std::size_t i = 1; i < outline.size(); ++i) path.lineTo(outline[i]);
    } else {
      path = closedPolygon(outline);
    }
    painter.strokePath(path, QPen(kBlue, 1.5));
  }
  if (selection.count >= 1 && selection.canRotate && !selection.locked && !lasso) {
    // The outline is already in surface coordinates, so the handle's distance does not grow with
    // the zoom.
    const std::optional<QPointF> handle = windowsRotationHandle(outline, inputs_.scale);
    if (handle && outline.size() == 4) {
      painter.setPen(QPen(kBlue, 1.5));
      painter.drawLine((outline[0] + outline[1]) / 2, *handle);
    }
    // Handles are drawn after the outline and the connecting line, so their white discs cover the
    // line ends.
    for (QPointF point : outline) drawHandle(painter, point, 4.5);
    if (handle) drawHandle(painter, *handle, 4.5);
  }
  painter.restore();
}

bool DocumentPainter::shouldRepaint(const DocumentPainter& previous) const {
  const Inputs& a = inputs_;
  const Inputs& b = previous.inputs_;
  // Strings, the checklist callback and the layers are left out: the first two are not used in
  // painting, and the layers are a cache. The shared objects compare by pointer, so a changed page
  // list must arrive as a new object.
  return a.pages != b.pages || a.pageRects != b.pageRects || a.camera != b.camera ||
         a.scale != b.scale || a.selection != b.selection || a.draft != b.draft ||
         a.crop != b.crop || a.highlight != b.highlight || a.editingValue != b.editingValue ||
         a.visiblePages != b.visiblePages;
}

bool DocumentPainter::shouldRebuildSemantics(const DocumentPainter& previous) const {
  // Labels and hints depend on the locale, and the nodes hold the callback, so either change needs
  // new nodes although the picture stays the same.
  return shouldRepaint(previous) || inputs_.strings.locale() != previous.inputs_.strings.locale() ||
         inputs_.activateChecklist != previous.inputs_.activateChecklist;
}

std::vector<WindowsChecklistNode> DocumentPainter::semantics(QSizeF size) const {
  std::vector<WindowsChecklistNode> nodes;
  const std::shared_ptr<WindowsTextDraft>& draft = inputs_.draft;
  if (!draft || !draft->scene() || !inputs_.pages || !inputs_.pageRects) return nodes;
  const auto& pages = *inputs_.pages;
  const auto found = std::find_if(pages.begin(), pages.end(),
                                  [&](const WindowsSurfacePage& page) { return page.id == draft->pageId(); });
  if (found == pages.end()) return nodes;
  // Back to the 1-based numbering that visiblePages uses.
  const int number = int(found - pages.begin()) + 1;
  if (std::find(inputs_.visiblePages.begin(), inputs_.visiblePages.end(), number) ==
          inputs_.visiblePages.end() ||
      std::size_t(number) > inputs_.pageRects->size() || draft->scene()->size() != found->size) {
    return nodes;
  }
  const WindowsSurfacePage& page = *found;
  const QRectF rect = (*inputs_.pageRects)[std::size_t(number) - 1];
  const WindowsSceneText& text = draft->text();
  const QRectF viewport(QPointF(0, 0), size);
  const bool rightToLeft = inputs_.strings.isArabic();
  const std::vector<WindowsChecklistTarget> targets = text.checklistTargets();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const WindowsChecklistTarget& target = targets[i];
    const QRectF hit = target.rect;
    // Starting at the infinities lets the first corner set all four sides. Every corner is mapped
    // because a turned text box or page changes which one is leftmost or topmost.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (QPointF corner : {hit.topLeft(), hit.topRight(), hit.bottomRight(), hit.bottomLeft()}) {
      const QPointF physical = text.physicalPoint(corner);
      // surfacePoint expects fractions of the unrotated page, so the physical point is divided by
      // the page size.
      const QPointF normalized(physical.x() / page.size.width(), physical.y() / page.size.height());
      const QPointF at = surfacePoint(page, rect, normalized);
      left = std::min(left, at.x());
      top = std::min(top, at.y());
      right = std::max(right, at.x());
      bottom = std::max(bottom, at.y());
    }
    const QRectF shown = QRectF(QPointF(left, top), QPointF(right, bottom)).intersected(viewport);
    // Items outside the viewport get no node, but the label counts from the full list: the third
    // item stays number 3 when the first two are scrolled away.
    if (shown.isEmpty()) continue;
    WindowsChecklistNode node;
    node.pageId = page.id;
    node.start = target.start;
    node.rect = shown;
    node.enabled = bool(inputs_.activateChecklist);
    node.checked = target.checked;
    const QString itemText = text.plainText().mid(target.start, target.length);
    node.label = inputs_.strings.text(QStringLiteral("Checklist item {number}: {text}"),
                                      {{QStringLiteral("number"), int(i + 1)},
                                       {QStringLiteral("text"), itemText}});
    node.hint = inputs_.strings.text(QStringLiteral("Toggle with Ctrl+Enter while editing this item."));
    node.rightToLeft = rightToLeft;
    if (inputs_.activateChecklist) {
      WindowsChecklistActivation activation = inputs_.activateChecklist;
      // The local draft is a reference into this painter. The copy shares ownership, so the node
      // can be activated after the painter is gone.
      std::shared_ptr<WindowsTextDraft> owner = draft;
      node.activate = [activation, owner, target] { (*activation)(owner, target); };
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace quillary_vexa
