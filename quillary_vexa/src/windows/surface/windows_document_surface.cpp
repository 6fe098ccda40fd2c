/*
 * Keeps a document widget in step with the inputs its owner applies, and draws it. An apply
 * compares old and new inputs, lays out and fits again where pages, insets or the fit request
 * changed, then asks for a full paint, an ink-only paint or none. Painting carries the scheduler's
 * frame: it rebuilds a painter from the current pages, rectangles and camera, and reports to the
 * owner wait for a post-frame callback. Pages, rectangles and camera must change together, and two
 * damage fields record the paint still owed. Deferred callbacks check a shared flag before
 * touching the state.
 */
#include "windows/surface/windows_document_surface.h"

#include "model/localization.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "windows/image_crop.h"
#include "windows/scene.h"
#include "windows/search_highlight.h"
#include "windows/selection.h"
#include "windows/stroke_input.h"
#include "windows/surface/surface_state.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/text_input.h"
#include "windows/text_input_service.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace quillary_vexa {

using vexa::ui::AppLifecycleState;
namespace layout = surface_layout;

namespace {

// Compares only id, size and quarter turns, the values that decide whether apply lays the pages
// out again. A new scene, image or raster on the same pages therefore keeps the layout and the
// camera.
bool samePages(const std::vector<WindowsSurfacePage>& a, const std::vector<WindowsSurfacePage>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].size != b[i].size || a[i].quarterTurns != b[i].quarterTurns)
      return false;
  }
  return true;
}

// Scenes are compared by pointer, so a rebuilt scene counts as new even if it would draw the same.
// That is what lets apply allow another stale report.
bool sameScenes(const std::vector<WindowsSurfacePage>& a,
                const std::vector<WindowsSurfacePage>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].scene != b[i].scene || a[i].previewScene != b[i].previewScene) return false;
  }
  return true;
}

// Two missing crops are equal, and one missing crop is a difference. Otherwise token and revision
// decide, so a new object for the same crop does not end a drag.
bool sameCrop(const std::shared_ptr<const WindowsImageCrop>& a,
              const std::shared_ptr<const WindowsImageCrop>& b) {
  if (!a || !b) return !a && !b;
  return a->token() == b->token() && a->revision() == b->revision();
}

vexa::ui::Environment& resolveEnvironment(vexa::ui::Environment* given, const QWidget* surface) {
  return given ? *given : vexa::ui::Environment::of(surface);
}

}  // namespace

// The clipboard member is built from systemClipboard, so State must declare systemClipboard first:
// members are initialised in declaration order, not in the order written here. The environment may
// still be null at this point; the widget's constructor fills it in.
WindowsDocumentSurface::State::State(WindowsDocumentSurface& surface,
                                     WindowsDocumentSurfaceServices services)
    : q(surface),
      systemClipboard(services.clipboard ? services.clipboard
                                         : std::make_shared<WindowsSystemClipboard>()),
      frames(services.frames ? *services.frames : vexa::ui::FrameScheduler::instance()),
      textInput(services.textInput ? *services.textInput : WindowsTextInputService::instance()),
      environment(services.environment),
      clipboard(systemClipboard) {}

WindowsDocumentSurface::WindowsDocumentSurface(WindowsDocumentSurfaceServices services,
                                               QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>(*this, std::move(services))) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  installWindowsDocumentAccessibility();

  d_->blockedLabel = new QLabel(this);
  d_->blockedLabel->setObjectName(QStringLiteral("documentSurfaceBlocked"));
  d_->blockedLabel->setAlignment(Qt::AlignCenter);
  d_->blockedLabel->setWordWrap(true);
  // Mouse events pass through the label to the surface below, as if the label were not there.
  d_->blockedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  d_->blockedLabel->hide();

  vexa::ui::Environment& environment = resolveEnvironment(d_->environment, this);
  d_->environment = &environment;
  d_->lifecycleConnection =
      connect(&environment, &vexa::ui::Environment::lifecycleStateChanged, this,
              [this](AppLifecycleState state) { d_->lifecycleChanged(state); });
  const AppLifecycleState state = environment.lifecycleState();
  // An unknown state counts as resumed at the start, while lifecycleChanged later accepts only
  // resumed itself. Inactive counts as foreground but not as resumed.
  d_->resumed = state == AppLifecycleState::resumed || state == AppLifecycleState::unknown;
  d_->foreground = d_->resumed || state == AppLifecycleState::inactive;
  d_->layout = layout::layoutPages(*d_->pages);
  // The painter gets this shared copy, not layout.rects, so it has to be replaced each time the
  // layout is.
  d_->rects = std::make_shared<const std::vector<QRectF>>(d_->layout.rects);
  d_->updateBlocked();
}

// The mounted flag turns false before any teardown, so a callback that runs during it leaves the
// half-closed state alone. The session is detached while the inputs that own the editor still
// exist.
WindowsDocumentSurface::~WindowsDocumentSurface() {
  *d_->mounted = false;
  d_->cropPointer.reset();
  d_->cropHandle.reset();
  d_->cropAtStart.reset();
  d_->cancelEdit();
  disconnect(d_->lifecycleConnection);
  if (d_->paintBinding) d_->frames.unbindPaint(d_->paintBinding);
  d_->detachSession();
  // Another surface may have become the host by taking focus, so the host is cleared only if it is
  // still this one.
  if (d_->textInput.host() == this) d_->textInput.setHost(nullptr);
}

void WindowsDocumentSurface::apply(WindowsDocumentSurfaceInputs inputs) {
  d_->apply(std::move(inputs));
}
const WindowsDocumentSurfaceInputs& WindowsDocumentSurface::inputs() const { return d_->inputs; }
QPointF WindowsDocumentSurface::camera() const { return d_->camera.offset; }
double WindowsDocumentSurface::scale() const { return d_->camera.scale; }
double WindowsDocumentSurface::fitScale() const { return d_->camera.fitScale; }
double WindowsDocumentSurface::minimumScale() const { return d_->camera.minimumScale; }
QSizeF WindowsDocumentSurface::contentSize() const { return d_->layout.content; }
const std::vector<QRectF>& WindowsDocumentSurface::pageRects() const { return d_->layout.rects; }
std::vector<int> WindowsDocumentSurface::visiblePages() const { return d_->visible(); }
double WindowsDocumentSurface::devicePixelRatio() const { return devicePixelRatioF(); }
bool WindowsDocumentSurface::resumed() const { return d_->resumed; }
bool WindowsDocumentSurface::navigating() const { return d_->navigating; }

// Must run before apply replaces the inputs, because the area is measured with the layout and
// camera already on screen. The early returns hand back an untouched Change, the same value apply
// uses for changed pages, which leads to the full update. Anything that could move the camera,
// such as insets or a fit request, is ruled out first, so the area stays valid afterwards.
WindowsDocumentSurface::State::Change WindowsDocumentSurface::State::changeBetween(
    const WindowsDocumentSurfaceInputs& before, const WindowsDocumentSurfaceInputs& after) const {
  Change change;
  if (before.pages.size() != after.pages.size() || before.inputOwner != after.inputOwner ||
      before.textEditor != after.textEditor || !sameCrop(before.crop, after.crop) ||
      before.searchHighlight != after.searchHighlight || before.cropEditable != after.cropEditable ||
      before.drawingEnabled != after.drawingEnabled || before.blocked != after.blocked ||
      before.stylusOnly != after.stylusOnly || before.viewportInsets != after.viewportInsets ||
      before.fitRequest != after.fitRequest || before.currentPage != after.currentPage ||
      before.selection != after.selection || before.selectToolActive != after.selectToolActive) {
    return change;
  }
  // A text box changes inside its editor, which the inputs do not show.
  const WindowsTextEditor* editor = after.textEditor.get();
  if (editor && (editor->editing() || editor->draft().get() != paintedDraft)) return change;
  // The loop indexes layout.rects by page, so a layout of another length must not get that far.
  if (layout.rects.size() != after.pages.size()) return change;
  bool inkChanged = false;
  for (std::size_t i = 0; i < after.pages.size(); ++i) {
    const WindowsSurfacePage& was = before.pages[i];
    const WindowsSurfacePage& is = after.pages[i];
    // The raster is compared by its cache key, which tells whether the pixels may differ without
    // reading them.
    if (was.scene == is.scene && was.previewScene == is.previewScene &&
        was.heldScenes == is.heldScenes && was.pendingInk == is.pendingInk &&
        was.images == is.images && was.raster.cacheKey() == is.raster.cacheKey()) {
      continue;
    }
    // No value means the change cannot be limited to ink, so everything is painted. An empty
    // rectangle still counts as an ink change but adds no area, and repaintInk then does nothing.
    const std::optional<QRectF> damage = windowsInkDamage(was, is);
    if (!damage) return change;
    inkChanged = true;
    if (damage->isEmpty()) continue;
    const QRectF page = layout.rects[i];
    // With the camera at (10, 20), scale 2, a page at (0, 100) and damage at (5, 5) of 30 × 10,
    // the shown rectangle is at (20, 230) with size 60 × 20. The margin below makes it (18, 228)
    // with size 64 × 24.
    const QRectF shown(camera.offset + (page.topLeft() + damage->topLeft()) * camera.scale,
                       damage->size() * camera.scale);
    const QRectF onPage(camera.offset + page.topLeft() * camera.scale, page.size() * camera.scale);
    // A little more for the edges that antialiasing and rounding reach.
    change.area += shown.intersected(onPage).toAlignedRect().adjusted(-2, -2, 2, 2);
  }
  change.kind = inkChanged ? Change::ink : Change::none;
  return change;
}

void WindowsDocumentSurface::State::apply(WindowsDocumentSurfaceInputs next) {
  const bool pagesChanged = !samePages(*pages, next.pages);
  const Change change = pagesChanged ? Change{} : changeBetween(inputs, next);
  std::optional<layout::Layout> relaid;
  if (pagesChanged) relaid = layout::layoutPages(next.pages);  // throws before anything changes

  // The old inputs stay alive to the end of the method: later steps compare against them, and a
  // running stroke is cancelled on the old owner, not on the new one.
  WindowsDocumentSurfaceInputs old = std::move(inputs);
  inputs = std::move(next);
  // The pages member still holds the previous set here, so this test must come before the next
  // line replaces it.
  if (!sameScenes(*pages, inputs.pages)) staleReported = false;
  // A fresh vector is made instead of changing the old one, because the painter from the last
  // paint shares the old one.
  pages = std::make_shared<const std::vector<WindowsSurfacePage>>(inputs.pages);
  // Every fit below already sees the new chrome.
  viewport.insets = inputs.viewportInsets;

  // A crop drag survives only on the same crop, still editable.
  if (inputs.blocked || !inputs.cropEditable || !sameCrop(old.crop, inputs.crop)) {
    cropPointer.reset();
    cropHandle.reset();
    cropAtStart.reset();
  }
  // A stroke belongs to the owner and the drawing mode it began under.
  if (old.inputOwner != inputs.inputOwner || old.drawingEnabled != inputs.drawingEnabled ||
      old.stylusOnly != inputs.stylusOnly || inputs.blocked) {
    if (strokePointer && old.inputOwner) old.inputOwner->cancel();
    strokePointer.reset();
    strokePage.reset();
    strokeKind.reset();
  }
  if (inputs.blocked) forgetPointers();
  if (pagesChanged) {
    cancelEdit(true);
    layout = std::move(*relaid);
    rects = std::make_shared<const std::vector<QRectF>>(layout.rects);
    // If fit reports that it could not place the camera, laidOut keeps its value, and resize fits
    // again when it leaves a size that was not positive.
    if (layout::fit(camera, layout, viewport, inputs.currentPage)) laidOut = true;
  }
  if (old.fitRequest != inputs.fitRequest) {
    cancelEdit(true);
    layout::fit(camera, layout, viewport, inputs.currentPage);
  }
  if (old.viewportInsets != inputs.viewportInsets) {
    cancelEdit(true);
    layout::refit(camera, layout, viewport);
    layout::clamp(camera, layout, viewport);
  }
  // Set only after changeBetween has used the previous value. It is the mark by which the next
  // apply notices a different draft.
  paintedDraft = inputs.textEditor ? inputs.textEditor->draft().get() : nullptr;
  if (change.kind != Change::other) {
    // The blocked notice follows the student's language, which the inputs do not carry.
    updateBlocked();
  }
  if (change.kind == Change::ink) {
    // Nothing the reports tell changed, and only the ink's area needs painting.
    repaintInk(change.area);
    return;
  }
  if (change.kind == Change::none) {
    // Nothing on screen changed; what the owner reads off the surface is told again.
    scheduleReport();
    return;
  }
  revealSearch();
  updateBlocked();
  // Keys held for a draft go to it, or are dropped when the draft went away.
  if (!heldKeys.empty()) scheduleReplay();
  report();
  repaint();
}

void WindowsDocumentSurface::State::resize(QSizeF size) {
  if (size == viewport.size || !std::isfinite(size.width()) || !std::isfinite(size.height()))
    return;
  cancelEdit(true);
  const surface_layout::Viewport old = viewport;
  // The content point at the old centre is taken before refit can change the scale. With size 800
  // × 600, offset (100, 0) and scale 2 it is (150, 150). At 1000 × 600 and the same scale the new
  // offset is (500, 300) − (300, 300) = (200, 0), which puts that point at the new centre until
  // clamp has its say.
  const QPointF anchor =
      (QPointF(old.size.width() / 2, old.size.height() / 2) - camera.offset) / camera.scale;
  viewport.size = size;
  if (old.positive()) {
    layout::refit(camera, layout, viewport);
    camera.offset = QPointF(size.width() / 2, size.height() / 2) - anchor * camera.scale;
    layout::clamp(camera, layout, viewport);
    report();
  } else if (layout::fit(camera, layout, viewport, inputs.currentPage)) {
    laidOut = true;
    report();
  }
  revealSearch();
  repaint();
}

void WindowsDocumentSurface::State::move(QPointF pan, QPointF focal, double factor) {
  if (inputs.blocked || pages->empty()) return;
  // A trackpad's zoom step can be -1 or less; no step may flip or void the scale.
  if (!std::isfinite(factor) || factor <= 0) factor = 1;
  // A bad pan is dropped and the zoom still applies, but a bad focal point ends the whole step,
  // since there is no neutral point to put in its place.
  if (!std::isfinite(pan.x()) || !std::isfinite(pan.y())) pan = QPointF();
  if (!std::isfinite(focal.x()) || !std::isfinite(focal.y())) return;
  layout::move(camera, layout, viewport, pan, focal, factor);
  repaint();
  report();
}

// Brings a highlight into view once. The early returns leave lastRevealed unset, so a highlight
// that arrives before the viewport has a size, or before its page is there, is tried again by the
// next resize or full apply. After success the same object does not pull the camera back when the
// student scrolls away; clearing the highlight allows it to be revealed again.
void WindowsDocumentSurface::State::revealSearch() {
  const std::shared_ptr<const WindowsSearchHighlight>& highlight = inputs.searchHighlight;
  if (!highlight) {
    lastRevealed.reset();
    return;
  }
  if (inputs.blocked || highlight == lastRevealed || !viewport.positive()) return;
  const int index = highlight->page - 1;
  // A page number of 0 gives −1, which must be refused before the cast to an unsigned size turns
  // it into a huge index.
  if (index < 0 || std::size_t(index) >= pages->size()) return;
  const WindowsSurfacePage& page = (*pages)[std::size_t(index)];
  if (page.id != highlight->pageId || highlight->boxes.empty()) return;
  const QPointF origin = layout.rects[std::size_t(index)].topLeft();
  QRectF united;
  bool first = true;
  for (const QRectF& box : highlight->boxes) {
    const QPointF a = origin + windowsDisplayedPoint(page, box.topLeft());
    const QPointF b = origin + windowsDisplayedPoint(page, box.bottomRight());
    // On a turned page the mapped corners may no longer be top left and bottom right, which would
    // give a negative width or height; normalizing puts them in order.
    const QRectF mapped = QRectF(a, b).normalized();
    united = first ? mapped : united.united(mapped);
    first = false;
  }
  cancelEdit(true);
  // The matches are centred in the area the viewport calls available, not in the whole widget.
  // With that centre at (360, 240), matches centred on (100, 400) and scale 2, the offset becomes
  // (160, −560) before clamping.
  camera.offset = viewport.availableCentre() - united.center() * camera.scale;
  layout::clamp(camera, layout, viewport);
  lastRevealed = highlight;
}

std::vector<int> WindowsDocumentSurface::State::visible() const {
  if (inputs.blocked) return {};
  // Only the full size is passed, not the insets, so a page that shows just beneath the chrome can
  // still count as visible.
  return layout::visible(layout, camera, viewport.size);
}

void WindowsDocumentSurface::State::report() {
  scheduleReport();
  repaint();
}

void WindowsDocumentSurface::State::scheduleReport() {
  // Calls made before the callback runs share one report, so moving the camera several times in a
  // frame tells the owner once, with the final state.
  if (reportScheduled) return;
  reportScheduled = true;
  // The callback may outlive the surface. Once the state is gone the lock fails, and during the
  // destructor the flag reads false, so `this` is not used in either case.
  std::weak_ptr<bool> alive = mounted;
  frames.addPostFrameCallback([this, alive] {
    if (auto live = alive.lock(); live && *live) flushReport();
  });
}

void WindowsDocumentSurface::State::flushReport() {
  // Cleared before the owner is called, so a callback that changes the surface can schedule a new
  // report.
  reportScheduled = false;
  reportText();
  // Told at every flush, ahead of the comparison below, because the selection can move while the
  // visible pages and the scale stay the same.
  if (inputs.selectionBounds) inputs.selectionBounds(selectionBounds());
  std::vector<int> shown = visible();
  const int reading = shown.empty() ? 0 : layout::current(layout, camera, viewport);
  // The scale is compared with the last one told, not with the last frame, so small steps add up:
  // from 1.000, a step to 1.006 is held back, and a further step to 1.012 is told. With no visible
  // page the current page is reported as 0.
  if (shown == lastReported && std::abs(camera.scale - lastReportedScale) <= 0.01 &&
      reading == lastReportedCurrent) {
    return;
  }
  lastReported = shown;
  lastReportedScale = camera.scale;
  lastReportedCurrent = reading;
  if (inputs.visiblePages) inputs.visiblePages(shown, camera.scale, reading);
}

// The index counts from 0, while selections hold page numbers from 1. A selection in the page's
// preview scene wins over the one in the inputs, which must also match the page id. The pointer
// belongs to the scene or the inputs, so it must not be kept past an apply.
const WindowsSelection* WindowsDocumentSurface::State::selectionAt(int index) const {
  if (index < 0 || std::size_t(index) >= pages->size()) return nullptr;
  const WindowsSurfacePage& page = (*pages)[std::size_t(index)];
  if (page.previewScene && page.previewScene->selection() &&
      page.previewScene->selection()->page == index + 1) {
    return &*page.previewScene->selection();
  }
  if (inputs.selection && inputs.selection->page == index + 1 &&
      inputs.selection->pageId == page.id) {
    return inputs.selection.get();
  }
  return nullptr;
}

QPointF WindowsDocumentSurface::State::selectionPoint(int index, QPointF fraction) const {
  return layout::surfacePoint((*pages)[std::size_t(index)], layout.rects[std::size_t(index)],
                              camera, fraction);
}

std::optional<QRectF> WindowsDocumentSurface::State::selectionBounds() const {
  if (inputs.blocked) return std::nullopt;
  for (int number : visible()) {
    const int index = number - 1;
    const WindowsSelection* selection = selectionAt(index);
    if (!selection || selection->count == 0 || selection->frame.empty()) continue;
    std::vector<QPointF> points;
    for (QPointF fraction : selection->frame) points.push_back(selectionPoint(index, fraction));
    // The rotation handle lies outside the frame, so its point is added to let the reported bounds
    // cover it too.
    if (selection->canRotate && !selection->locked) {
      if (auto handle = windowsRotationHandle(points, camera.scale)) points.push_back(*handle);
    }
    // An empty frame was skipped above, so there is a first point to start from.
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (QPointF p : points) {
      left = std::min(left, p.x());
      right = std::max(right, p.x());
      top = std::min(top, p.y());
      bottom = std::max(bottom, p.y());
    }
    // The first visible page with a selection on screen decides. Bounds that only touch an edge do
    // not count, and the result is not cut to the viewport.
    if (right > 0 && left < viewport.size.width() && bottom > 0 && top < viewport.size.height()) {
      return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
  }
  return std::nullopt;
}

// A whole paint covers any ink area, so the region is emptied and repaintInk adds nothing until
// paintEvent clears the flag.
void WindowsDocumentSurface::State::repaint() {
  damagedWhole = true;
  inkDamage = QRegion();
  q.update();
}

// Finds what must be painted again because retiring scenes are about to go. An empty region means
// nothing is retiring; no value means the area cannot be limited, and the caller repaints
// everything.
std::optional<QRegion> WindowsDocumentSurface::State::retiringArea() const {
  QRegion area;
  if (layout.rects.size() != pages->size()) return std::nullopt;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const WindowsSurfacePage& page = (*pages)[i];
    const QRectF rect = layout.rects[i];
    const auto onSurface = [&](const QRectF& bounds) {
      return QRectF(camera.offset + (rect.topLeft() + bounds.topLeft()) * camera.scale,
                    bounds.size() * camera.scale)
          .toAlignedRect()
          .adjusted(-2, -2, 2, 2);
    };
    // A page's own scene is retired once its successor is in the inputs, which owe their paint.
    std::vector<const WindowsScene*> over{page.previewScene.get()};
    for (const std::shared_ptr<WindowsScene>& held : page.heldScenes) over.push_back(held.get());
    for (const WindowsScene* scene : over) {
      if (!windowsSceneRetiring(scene)) continue;
      // Only the bounds of ink can be worked out here, so a retiring scene with images, texts,
      // replaced annotations or a selection calls for a whole paint.
      if (!scene->images().empty() || !scene->texts().empty() || scene->replaceAnnotations() ||
          scene->selection()) {
        return std::nullopt;
      }
      if (const std::optional<QRectF> bounds = windowsSceneInkBounds(page, *scene)) area += onSurface(*bounds);
    }
  }
  return area;
}

void WindowsDocumentSurface::State::repaintInk(const QRegion& area) {
  if (damagedWhole || area.isEmpty()) return;
  inkDamage += area;
  q.update(area);
}

// Stroke fields are not touched here, so callers end a running stroke themselves first, as apply
// and lifecycleChanged do.
void WindowsDocumentSurface::State::forgetPointers() {
  activePointers.clear();
  ignoredTouches.clear();
  panPointer.reset();
  navigating = false;
  gesture.clear();
}

void WindowsDocumentSurface::State::lifecycleChanged(AppLifecycleState state) {
  resumed = state == AppLifecycleState::resumed;
  foreground = resumed || state == AppLifecycleState::inactive;
  if (foreground) {
    report();
    repaint();
    return;
  }
  cancelEdit();
  detachSession();
  forgetPointers();
}

void WindowsDocumentSurface::State::focusChanged(bool focused, Qt::FocusReason reason) {
  repaint();
  const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
  if (focused) {
    textInput.setHost(&q);
    // The session is attached only for a running edit with no change in progress and no failure,
    // and only while resumed; becoming the host happens regardless.
    if (resumed && editor && editor->editing() && !editor->mutating() && !editor->failure() &&
        editor->session()) {
      try {
        editor->session()->attach();
      } catch (...) {
        // The session is paused or closed; the editor reports its own failures.
      }
      report();
    }
    return;
  }
  // Another program took the keyboard (no window of this application is active): the window is
  // still in front of the student, so the stroke under the pen goes on. A dialog of this
  // application taking the keyboard still ends it.
  cancelEdit(false, foreground && reason == Qt::ActiveWindowFocusReason &&
                        !QApplication::activeWindow());
  // The session is detached even when the stroke is allowed to go on, as the keyboard is gone in
  // both cases.
  detachSession();
}

void WindowsDocumentSurface::State::detachSession() {
  if (inputs.textEditor && inputs.textEditor->session()) inputs.textEditor->session()->detach();
}

void WindowsDocumentSurface::State::updateBlocked() {
  const QuillaryStrings strings = QuillaryStrings::of(&q);
  blockedLabel->setText(strings.text(QStringLiteral("Access is unavailable.")));
  blockedLabel->setLayoutDirection(strings.isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
  // The label is in no layout, so its geometry is set by hand here and again in resizeEvent.
  blockedLabel->setGeometry(q.rect());
  blockedLabel->setVisible(inputs.blocked);
}

// Only visible pages are checked, so a disposed scene further down asks for no rebuild until it is
// scrolled into view.
bool WindowsDocumentSurface::State::showsDisposedScene() const {
  for (int number : visible()) {
    if (number < 1 || std::size_t(number) > pages->size()) continue;
    const WindowsSurfacePage& page = (*pages)[std::size_t(number) - 1];
    if ((page.scene && page.scene->disposed()) ||
        (page.previewScene && page.previewScene->disposed())) {
      return true;
    }
  }
  return false;
}

void WindowsDocumentSurface::State::reportStale() {
  // One report per set of scenes: the flag is cleared when apply brings different ones, so
  // repeated paints of the same stale pages do not flood the owner.
  if (staleReported) return;
  staleReported = true;
  // After the paint: the owner's rebuild applies new inputs, which a paint must not see change.
  std::weak_ptr<bool> alive = mounted;
  QTimer::singleShot(0, &q, [this, alive] {
    if (auto live = alive.lock(); !live || !*live) return;
    // The function is copied before the call, because the owner may apply new inputs from inside
    // it and so replace inputs.stale while it runs.
    if (const std::function<void()> stale = inputs.stale) stale();
  });
}

// The painter is a snapshot of the state, so it is built anew before each paint and each
// accessibility query. Without that, it would go on using an earlier camera, draft or selection.
void WindowsDocumentSurface::State::rebuildPainter() {
  const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
  DocumentPainter::Inputs in;
  in.pages = pages;
  in.pageRects = rects;
  in.visiblePages = visible();
  in.camera = camera.offset;
  in.scale = camera.scale;
  in.selection = inputs.selection;
  in.crop = inputs.crop;
  in.highlight = inputs.searchHighlight;
  in.strings = QuillaryStrings::of(&q);
  in.layers = layers;
  const bool live = editor && editor->editing() && !editor->mutating() && !editor->failure();
  if (editor) in.draft = editor->draft();
  if (live && q.hasFocus() && editor->session()) in.editingValue = editor->session()->localValue();
  // Checklist marks can be activated only while the surface is resumed and no text is being
  // composed; otherwise the painter gets no callback.
  if (resumed && live && editor->session() && !editor->session()->composing()) {
    // Built once and reused, so successive painters share the same callback object. The editor is
    // read from the inputs when the callback runs, so it is the current one even after an apply.
    if (!activation) {
      std::weak_ptr<bool> alive = mounted;
      activation = std::make_shared<
          const std::function<void(std::shared_ptr<WindowsTextDraft>, WindowsChecklistTarget)>>(
          [this, alive](std::shared_ptr<WindowsTextDraft> draft, WindowsChecklistTarget marker) {
            if (auto live = alive.lock(); live && *live)
              activateChecklist(inputs.textEditor, draft, marker);
          });
    }
    in.activateChecklist = activation;
  }
  painter.emplace(std::move(in));
}

std::vector<WindowsChecklistNode> WindowsDocumentSurface::semanticsNodes() const {
  if (d_->inputs.blocked) return {};
  // The camera or the draft may have changed since the last paint, so the nodes are computed from
  // a new snapshot, not from the painter last used.
  d_->rebuildPainter();
  return d_->painter->semantics(QSizeF(size()));
}

QRect WindowsDocumentSurface::semanticsScreenRect() const {
  return QRect(mapToGlobal(QPoint(0, 0)), size());
}

QWindow* WindowsDocumentSurface::semanticsWindow() const {
  return window() ? window()->windowHandle() : nullptr;
}

void WindowsDocumentSurface::paintEvent(QPaintEvent*) {
  // What this paint draws is no longer owed; what the frame's work below changes is owed anew.
  d_->damagedWhole = false;
  d_->inkDamage = QRegion();
  // The frame's work (rebuilds that apply new inputs) runs before this paint draws.
  const bool frame = d_->frames.beginPaintedFrame();
  // Read after the frame has begun, because work done there can apply inputs that block the
  // surface.
  if (!d_->inputs.blocked) {
    bool failed = false;
    {
      // The inner block ends the QPainter before the frame is ended and its post-frame work can
      // run.
      QPainter painter(this);
      painter.setClipRect(rect());
      try {
        d_->rebuildPainter();
        d_->painter->paint(painter, QSizeF(size()));
      } catch (...) {
        // No failure may leave a paint (Qt ends the program on one): what was drawn stays, and
        // the owner rebuilds from what the engine's side holds now.
        failed = true;
      }
    }
    if (failed || d_->showsDisposedScene()) d_->reportStale();
  }
  // A frame that was begun must be ended on each path, which is why the catch above lets nothing
  // escape.
  if (frame) d_->frames.endPaintedFrame();
}

void WindowsDocumentSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  d_->blockedLabel->setGeometry(rect());
  d_->resize(QSizeF(event->size()));
}

void WindowsDocumentSurface::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A binding of 0 means none. A second show without a hide keeps the existing binding.
  if (d_->paintBinding) return;
  QPointer<WindowsDocumentSurface> self(this);
  // Returning true promises the scheduler that a paint will carry the frame, so each such path
  // first requests an update. Whole damage is tried first, then ink damage, then scenes about to
  // retire, so the smallest area that covers what is owed gets painted.
  d_->paintBinding = d_->frames.bindPaint([self] {
    // Only a paint that will come may carry the frame: a hidden, empty or wholly covered
    // surface leaves it to the event loop.
    if (!self || !self->isVisible() || self->visibleRegion().isEmpty()) return false;
    const QWindow* window = self->window()->windowHandle();
    if (!window || !window->isExposed()) return false;
    // A surface that owes nothing leaves the frame to the event loop instead of repainting,
    // unless it still shows a scene the frame disposes: that scene goes after this paint.
    State& state = *self->d_;
    if (state.damagedWhole) {
      self->update();
    } else if (!state.inkDamage.isEmpty()) {
      self->update(state.inkDamage);
    } else if (const std::optional<QRegion> retiring = state.retiringArea(); !retiring) {
      state.repaint();
    } else if (!retiring->isEmpty()) {
      self->update(*retiring);
    } else {
      return false;
    }
    return true;
  });
}

void WindowsDocumentSurface::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!d_->paintBinding) return;
  const int binding = d_->paintBinding;
  // Set to 0 so that the next show binds again and the destructor does not unbind a second time.
  d_->paintBinding = 0;
  d_->frames.unbindPaint(binding);
}

void WindowsDocumentSurface::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  d_->focusChanged(true, event->reason());
}

void WindowsDocumentSurface::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  d_->focusChanged(false, event->reason());
}

void WindowsDocumentSurface::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A change of language can come without new inputs, so the notice is rewritten here as well as
  // in apply.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
    d_->updateBlocked();
}

}  // namespace quillary_vexa
