/*
 * Turns mouse, tablet, touch, wheel and native gesture events into pointers and decides what each
 * one drives: a stroke, a crop handle, a text drag, a checklist tap or the camera. The event
 * handlers pass a pointer to down, moved or up first and to the scale gesture second, so
 * gestureUpdated can already see whether an edit owns the pointer. activePointers holds the
 * pointers that down accepted, and later events rely on it. Once navigating is set, it lasts until
 * the last pointer lifts. Interruptions go through cancelEdit, which drops the edit but leaves the
 * pointers down.
 */
#include "vexa/ui/frame_scheduler.h"
#include "windows/image_crop.h"
#include "windows/selection.h"
#include "windows/stroke_input.h"
#include "windows/surface/surface_state.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/text_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace quillary_vexa {
namespace {

// The slops are compared with distances on the surface, not in page units, so zooming in does not
// widen them.
constexpr double kHandleSlop = 8;
constexpr double kCropSlop = 16;
constexpr double kTapSlop = 6;

// Pointer ids of different devices never meet: the mouse is 0, a pen 1, touches from 16 on.
constexpr int64_t kMousePointer = 0;
constexpr int64_t kPenPointer = 1;
// Qt's point ids are added to this, so touch 0 becomes 16. cancelTouches uses the same bound to
// tell touches from the mouse and the pen.
constexpr int64_t kFirstTouch = 16;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A missing device counts as a touch screen.
WindowsPointerKind touchKind(const QPointingDevice* device) {
  return device && device->type() == QInputDevice::DeviceType::TouchPad
             ? WindowsPointerKind::trackpad
             : WindowsPointerKind::touch;
}

}  // namespace

// The inverse of the camera: surface units back to page units of the column.
QPointF WindowsDocumentSurface::State::content(QPointF surface) const {
  return (surface - camera.offset) / camera.scale;
}

// The index is 0-based here, while the input owner's begin takes a 1-based page. The fraction is
// held to the page except with the select tool, where a handle can lie beyond the page edge and
// must keep its real position.
QPointF WindowsDocumentSurface::State::point(QPointF surface, int index) const {
  const QRectF& rect = layout.rects[std::size_t(index)];
  return surface_layout::normalized((*pages)[std::size_t(index)], content(surface) - rect.topLeft(),
                                    !inputs.selectToolActive);
}

// The number and the id must both match, so a crop does not move to another page that has taken
// over its number.
std::optional<int> WindowsDocumentSurface::State::cropPage() const {
  if (!inputs.crop) return std::nullopt;
  const int index = inputs.crop->page() - 1;
  if (index < 0 || std::size_t(index) >= pages->size()) return std::nullopt;
  if ((*pages)[std::size_t(index)].id != inputs.crop->pageId()) return std::nullopt;
  return index;
}

// The order of the tests sets the priority: a resting palm, a second pointer, middle-button
// panning, text, then strokes. A return after the insertion still leaves the pointer active, which
// is how the event handlers know to feed it to the gesture. A blocked surface accepts nothing, so
// the pointer's later events find no owner.
void WindowsDocumentSurface::State::down(const WindowsSurfacePointer& pointer) {
  if (inputs.blocked || !foreground) return;
  q.setFocus(Qt::MouseFocusReason);
  // A palm resting on the screen while the pen draws.
  if (pointer.isTouch() && strokePointer && strokeKind &&
      (*strokeKind == WindowsPointerKind::stylus ||
       *strokeKind == WindowsPointerKind::invertedStylus)) {
    // The palm stays out of activePointers; otherwise it would count as a second pointer and
    // cancel the pen's stroke.
    ignoredTouches.insert(pointer.id);
    return;
  }
  // Ids can come back. A leftover entry would make moved and up discard this new touch.
  ignoredTouches.erase(pointer.id);
  activePointers.insert(pointer.id);
  // If the first finger had begun a stroke, the second one cancels it and both navigate.
  if (activePointers.size() >= 2) {
    navigating = true;
    cancelEdit();
    return;
  }
  if (pointer.kind == WindowsPointerKind::mouse && (pointer.buttons & Qt::MiddleButton)) {
    panPointer = pointer.id;
    panLast = pointer.position;
    navigating = true;
    cancelEdit();
    return;
  }
  // While a crop is open, neither text nor strokes get the pointer.
  if (!inputs.crop) {
    if (selectText(pointer)) return;
    if (inputs.stylusOnly && pointer.isTouch()) {
      navigating = true;
      return;
    }
    if (!inputs.drawingEnabled || !inputs.inputOwner || navigating || !pointer.primaryOnly())
      return;
    const std::vector<int> shown = visible();
    // The three fields are set before begin is called. If begin throws, the catch below clears
    // them, so no later move extends a stroke that did not start.
    const auto start = [&](int index) {
      strokePointer = pointer.id;
      strokeKind = pointer.kind;
      strokePage = index;
      inputs.inputOwner->begin(index + 1, this->point(pointer.position, index), camera.scale);
    };
    try {
      if (inputs.selectToolActive) {
        // Handles are tested before the pages because they can lie outside the page or over a
        // neighbour. The cap on the reach matters only at scales below 8 / 65536, about 0.00012.
        const double reach = std::min(kHandleSlop, 65536 * camera.scale);
        for (int number : shown) {
          const int index = number - 1;
          const WindowsSelection* selection = selectionAt(index);
          if (!selection || selection->locked || !selection->canRotate || selection->count <= 0)
            continue;
          std::vector<QPointF> points;
          for (QPointF fraction : selection->frame)
            points.push_back(selectionPoint(index, fraction));
          // The grab points are the corners of the frame plus the rotation handle, when there is
          // one.
          std::vector<QPointF> targets = points;
          if (auto handle = windowsRotationHandle(points, camera.scale)) targets.push_back(*handle);
          for (QPointF target : targets) {
            if (distance(target, pointer.position) <= reach) {
              start(index);
              return;
            }
          }
        }
      }
      // No handle was hit, so the page under the pointer takes the stroke. A press in a gap or
      // beside the column starts nothing.
      const QPointF at = content(pointer.position);
      for (int number : shown) {
        const QRectF& rect = layout.rects[std::size_t(number - 1)];
        if (rect.left() <= at.x() && at.x() < rect.right() && rect.top() <= at.y() &&
            at.y() < rect.bottom()) {
          start(number - 1);
          return;
        }
      }
    } catch (...) {
      strokePointer.reset();
      strokePage.reset();
      strokeKind.reset();
      if (inputs.error) inputs.error(std::current_exception());
    }
    return;
  }
  // An image crop is open: only its handles take the pointer.
  const std::optional<int> page = cropPage();
  if (!page || !inputs.cropEditable || !pointer.primaryOnly()) return;
  const std::array<QPointF, 4> handles = inputs.crop->handles();
  // Where handles lie close together, the first one within reach wins.
  for (int i = 0; i < 4; ++i) {
    if (distance(selectionPoint(*page, handles[std::size_t(i)]), pointer.position) <= kCropSlop) {
      cropPointer = pointer.id;
      cropHandle = i;
      // Kept so that cancelCropDrag can hand back the crop as it was before the drag.
      cropAtStart = inputs.crop;
      return;
    }
  }
}

// Each block compares the id with its own owner. An empty optional equals no id, so a pointer
// without a role passes through unused.
void WindowsDocumentSurface::State::moved(const WindowsSurfacePointer& pointer) {
  if (ignoredTouches.count(pointer.id)) return;
  if (pendingTap && pendingTap->pointer == pointer.id &&
      distance(pointer.position, pendingTap->down) > kTapSlop) {
    // A tap that strays more than 6 units is dropped for good, even if the pointer comes back.
    pendingTap.reset();
  }
  if (cropPointer == pointer.id && cropHandle && inputs.crop && inputs.cropEditable) {
    if (const std::optional<int> page = cropPage()) {
      const QRectF& rect = layout.rects[std::size_t(*page)];
      // The fraction is not clamped here, so drag receives positions beyond the page edge as they
      // are.
      const QPointF fraction = surface_layout::normalized(
          (*pages)[std::size_t(*page)], content(pointer.position) - rect.topLeft(), false);
      try {
        const WindowsImageCrop dragged = inputs.crop->drag(*cropHandle, fraction);
        // The new crop is only reported; inputs.crop is not written here.
        if (inputs.cropChanged) inputs.cropChanged(dragged);
      } catch (...) {
        if (inputs.error) inputs.error(std::current_exception());
      }
    }
  }
  if (textDragPointer == pointer.id && textAnchor && editorUsable() && draftMatches()) {
    if (const std::optional<WindowsTextPosition> position = textPosition(pointer.position, true)) {
      try {
        inputs.textEditor->session()->select(*textAnchor, position->offset);
      } catch (...) {
        if (inputs.error) inputs.error(std::current_exception());
      }
    }
    report();
  }
  if (strokePointer == pointer.id && strokePage && inputs.inputOwner) {
    inputs.inputOwner->extend(point(pointer.position, *strokePage));
  }
  if (panPointer == pointer.id) {
    const QPointF delta = pointer.position - panLast;
    // The offset moves by the step since the last event. Measuring from the press instead would
    // add the earlier steps again each time.
    panLast = pointer.position;
    move(delta, pointer.position, 1);
  }
}

// Settles whatever the pointer owned, then forgets it. With canceled set, a stroke is cancelled, a
// crop drag is taken back and a tap does nothing.
void WindowsDocumentSurface::State::up(const WindowsSurfacePointer& pointer, bool canceled) {
  if (ignoredTouches.erase(pointer.id)) return;
  if (pendingTap && pendingTap->pointer == pointer.id) {
    // Copied and cleared first, so code called from here does not find the tap still pending.
    const ChecklistTap tap = *pendingTap;
    pendingTap.reset();
    const std::optional<QPointF> local = textLocal(pointer.position, false);
    const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
    // The release must meet the same draft object, and below the same marker start and length, as
    // the press did. Text that changed in between therefore cannot have a different item toggled.
    if (!canceled && !inputs.blocked && resumed && q.hasFocus() && !navigating && local &&
        distance(pointer.position, tap.down) <= kTapSlop && editor &&
        editor->draft() == tap.draft) {
      const std::optional<WindowsChecklistTarget> marker = tap.draft->text().checklistAt(*local);
      if (marker && marker->start == tap.marker.start && marker->length == tap.marker.length) {
        activateChecklist(editor, tap.draft, *marker);
      }
    }
  }
  if (cropPointer == pointer.id) {
    if (canceled) {
      cancelCropDrag();
    } else {
      // A normal release keeps the last reported crop and drops the saved one.
      cropPointer.reset();
      cropHandle.reset();
      cropAtStart.reset();
    }
  }
  if (strokePointer == pointer.id) {
    // This copy keeps the owner alive even if finish or cancel leads to inputs.inputOwner being
    // replaced during the call.
    const std::shared_ptr<WindowsSurfaceInputOwner> owner = inputs.inputOwner;
    if (owner) {
      if (canceled) {
        owner->cancel();
      } else {
        // The release position is added first, so the stroke ends where the pointer lifted.
        if (strokePage) owner->extend(point(pointer.position, *strokePage));
        (void)owner->finish();
      }
    }
    strokePointer.reset();
    strokePage.reset();
    strokeKind.reset();
  }
  if (textDragPointer == pointer.id) {
    textDragPointer.reset();
    textAnchor.reset();
  }
  activePointers.erase(pointer.id);
  if (panPointer == pointer.id) panPointer.reset();
  // Waiting for the last pointer lets the finger left over from a pinch go on panning.
  if (activePointers.empty()) navigating = false;
}

void WindowsDocumentSurface::State::cancelTouches() {
  // The ids are copied because up erases from both sets, which would break a loop running over
  // them.
  std::vector<int64_t> touches;
  for (int64_t id : activePointers) {
    if (id >= kFirstTouch) touches.push_back(id);
  }
  for (int64_t id : ignoredTouches) {
    if (id >= kFirstTouch) touches.push_back(id);
  }
  for (int64_t id : touches) {
    WindowsSurfacePointer pointer;
    pointer.id = id;
    pointer.kind = WindowsPointerKind::touch;
    // The pointer has no real position, which is harmless because the cancelling path makes no use
    // of one.
    up(pointer, true);
    gesture.remove(id);
  }
  gestureStarted();
}

// The scale already applied in the running gesture. It returns to 1 whenever the set of fingers
// changes, since the ratio in gestureUpdated starts from there.
void WindowsDocumentSurface::State::gestureStarted() { gestureScale = 1; }

void WindowsDocumentSurface::State::gestureUpdated(const WindowsScaleGesture::Update& update) {
  if (strokePointer || cropPointer || textDragPointer) return;
  // A lone pointer pans only when it cannot be meant for drawing: drawing is off, only the stylus
  // draws, or navigation has begun. Two or more pointers pass in any case.
  if (!inputs.drawingEnabled || inputs.stylusOnly || navigating || update.pointerCount != 1) {
    // Fingers that meet give a zero scale; the ratio to it means nothing.
    const bool measurable = update.scale > 0 && gestureScale > 0;
    // The gesture reports its total scale, but move wants the step. Going from 1.2 to 1.5 gives a
    // factor of 1.25. An update without a usable scale still pans.
    move(update.focalDelta, update.focal, measurable ? update.scale / gestureScale : 1);
    if (measurable) gestureScale = update.scale;
  }
}

void WindowsDocumentSurface::State::wheel(QPointF scroll, QPointF position,
                                          Qt::KeyboardModifiers modifiers) {
  if (inputs.blocked || !foreground) return;
  // The edit ends before the camera moves, or the page would slide under an unfinished stroke.
  cancelEdit();
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    move(QPointF(), position, surface_layout::wheelZoomFactor(scroll.y()));
  } else {
    // A positive scroll means the content moves up or left, hence the minus sign. Zooming above
    // uses only the vertical part and keeps the point under the cursor in place.
    move(-scroll, position, 1);
  }
}

void WindowsDocumentSurface::State::panZoomStart() {
  if (inputs.blocked || !foreground) return;
  cancelEdit();
}

// Drops the stroke, text drag, pending tap and crop drag, but not activePointers or navigating.
// The pointers stay down without an edit until they lift. keepStroke spares only the stroke, and
// deferCrop puts off the report of the restored crop.
void WindowsDocumentSurface::State::cancelEdit(bool deferCrop, bool keepStroke) {
  clipboard.invalidate();
  if (!keepStroke) {
    if (strokePointer && inputs.inputOwner) inputs.inputOwner->cancel();
    strokePointer.reset();
    strokeKind.reset();
    strokePage.reset();
  }
  textAnchor.reset();
  textDragPointer.reset();
  pendingTap.reset();
  cancelCropDrag(deferCrop);
}

void WindowsDocumentSurface::State::cancelCropDrag(bool defer) {
  // The drag state is cleared before cropChanged is called, so a call back into this code finds no
  // drag to cancel twice.
  const std::shared_ptr<const WindowsImageCrop> saved = std::move(cropAtStart);
  cropAtStart.reset();
  cropPointer.reset();
  cropHandle.reset();
  // A different token means another crop has been opened, and the saved one must not overwrite it.
  if (!saved || !inputs.crop || inputs.crop->token() != saved->token() || inputs.blocked ||
      !inputs.cropEditable) {
    return;
  }
  if (!defer) {
    if (inputs.cropChanged) inputs.cropChanged(*saved);
    return;
  }
  // The callback can outlive this object, so it checks the flag behind the weak pointer before it
  // touches any member.
  std::weak_ptr<bool> alive = mounted;
  const std::shared_ptr<const WindowsImageCrop> crop = inputs.crop;
  frames.addPostFrameCallback([this, alive, crop, saved] {
    auto live = alive.lock();
    // Compares the pointers themselves: if any other crop has been set since, the restore is
    // dropped.
    if (!live || !*live || inputs.crop != crop || inputs.blocked || !inputs.cropEditable) return;
    if (inputs.cropChanged) inputs.cropChanged(*saved);
  });
}

// Qt events into pointers. Touch and tablet events are accepted, so Qt never turns them into
// mouse events as well (which would draw a second stroke).
bool WindowsDocumentSurface::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      event->accept();
      // A trackpad's fingers never press on a page: they pan and zoom through the wheel and
      // native gestures, which arrive as events of their own.
      if (touchKind(touch->pointingDevice()) == WindowsPointerKind::trackpad) return true;
      const WindowsPointerKind kind = WindowsPointerKind::touch;
      if (event->type() == QEvent::TouchCancel) {
        // The system took the touches away; the event need not name them.
        d_->cancelTouches();
        return true;
      }
      // The moved fingers are collected and given to the gesture together. One at a time, a
      // two-finger pan would pass through spacings that never existed and jitter the zoom.
      std::vector<std::pair<int64_t, QPointF>> moved;
      for (const QEventPoint& p : touch->points()) {
        WindowsSurfacePointer pointer;
        pointer.id = kFirstTouch + p.id();
        pointer.kind = kind;
        pointer.position = p.position();
        pointer.modifiers = touch->modifiers();
        if (p.state() == QEventPoint::Released) {
          d_->up(pointer, false);
          if (d_->gesture.remove(pointer.id)) d_->gestureStarted();
        } else if (p.state() == QEventPoint::Pressed) {
          d_->down(pointer);
          // down may have refused the touch or taken it for a palm; such a touch must not count in
          // the gesture either.
          if (!d_->ignoredTouches.count(pointer.id) && d_->activePointers.count(pointer.id) &&
              d_->gesture.add(pointer.id, pointer.position)) {
            d_->gestureStarted();
          }
        } else if (p.state() == QEventPoint::Updated) {
          d_->moved(pointer);
          moved.emplace_back(pointer.id, pointer.position);
        }
      }
      if (auto update = d_->gesture.move(moved)) d_->gestureUpdated(*update);
      return true;
    }
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
          d_->panZoomStart();
          d_->gestureScale = 1;
          break;
        case Qt::ZoomNativeGesture:
          if (!d_->strokePointer && !d_->cropPointer && !d_->textDragPointer) {
            // The value is the increment of this event, so 0.1 zooms by 1.1.
            d_->move(QPointF(), gesture->position(), 1 + gesture->value());
          }
          break;
        default:
          break;
      }
      event->accept();
      return true;
    }
    case QEvent::KeyPress: {
      // Inside a text draft Tab is text, and the keyboard stays with the draft.
      auto* key = static_cast<QKeyEvent*>(event);
      // Qt reports Shift+Tab as Key_Backtab, so both keys are tested.
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      // QWidget::event would use these keys to move the focus, so they are caught before it. Plain
      // Tab goes on to keyPressEvent, while Shift+Tab is accepted without effect. Combinations
      // with Ctrl or Alt keep their usual handling.
      if (tab && (d_->editorUsable() || d_->draftPending()) &&
          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) {
          keyPressEvent(key);
        } else {
          key->accept();
        }
        return true;
      }
      return QWidget::event(event);
    }
    default:
      return QWidget::event(event);
  }
}

namespace {

WindowsSurfacePointer mousePointer(const QMouseEvent& event) {
  WindowsSurfacePointer pointer;
  pointer.id = kMousePointer;
  pointer.kind = WindowsPointerKind::mouse;
  pointer.position = event.position();
  // The buttons held at this moment, not just the one that changed. down reads the middle button
  // from here.
  pointer.buttons = event.buttons();
  pointer.modifiers = event.modifiers();
  return pointer;
}

// Mouse events Qt made from touch or pen input: those already arrived as themselves.
bool synthesized(const QMouseEvent& event) {
  return event.source() != Qt::MouseEventNotSynthesized ||
         (event.pointingDevice() &&
          event.pointingDevice()->type() != QInputDevice::DeviceType::Mouse);
}

}  // namespace

void WindowsDocumentSurface::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (synthesized(*event)) return;
  const WindowsSurfacePointer pointer = mousePointer(*event);
  // A second button on a mouse already down is not a new pointer.
  if (d_->activePointers.count(pointer.id)) return;
  d_->down(pointer);
  // The scale gesture follows a mouse only with its primary button (the middle one pans by itself).
  if (d_->activePointers.count(pointer.id) && pointer.buttons == Qt::LeftButton &&
      d_->gesture.add(pointer.id, pointer.position)) {
    d_->gestureStarted();
  }
}

void WindowsDocumentSurface::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  // Hovering without a press also arrives here and is ignored.
  if (synthesized(*event) || !d_->activePointers.count(kMousePointer)) return;
  const WindowsSurfacePointer pointer = mousePointer(*event);
  d_->moved(pointer);
  if (auto update = d_->gesture.move(pointer.id, pointer.position)) d_->gestureUpdated(*update);
}

void WindowsDocumentSurface::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The mouse is one pointer however many buttons are down, so it lifts with the last of them.
  // With left and right held, releasing left changes nothing yet.
  if (synthesized(*event) || event->buttons() != Qt::NoButton) return;
  if (!d_->activePointers.count(kMousePointer) && !d_->ignoredTouches.count(kMousePointer)) return;
  d_->up(mousePointer(*event), false);
  if (d_->gesture.remove(kMousePointer)) d_->gestureStarted();
}

void WindowsDocumentSurface::tabletEvent(QTabletEvent* event) {
  event->accept();
  WindowsSurfacePointer pointer;
  pointer.id = kPenPointer;
  // Both ends of the pen share one id; only the kind tells them apart.
  pointer.kind = event->pointerType() == QPointingDevice::PointerType::Eraser
                     ? WindowsPointerKind::invertedStylus
                     : WindowsPointerKind::stylus;
  pointer.position = event->position();
  pointer.buttons = event->buttons();
  pointer.modifiers = event->modifiers();
  switch (event->type()) {
    case QEvent::TabletPress:
      // A further press while the pen is already down is not a new pointer.
      if (d_->activePointers.count(pointer.id)) return;
      d_->down(pointer);
      if (d_->activePointers.count(pointer.id) && d_->gesture.add(pointer.id, pointer.position))
        d_->gestureStarted();
      break;
    case QEvent::TabletMove:
      // A pen hovering above the tablet sends moves too; they count only after an accepted press.
      if (!d_->activePointers.count(pointer.id)) return;
      d_->moved(pointer);
      if (auto update = d_->gesture.move(pointer.id, pointer.position)) d_->gestureUpdated(*update);
      break;
    case QEvent::TabletRelease:
      if (!d_->activePointers.count(pointer.id)) return;
      d_->up(pointer, false);
      if (d_->gesture.remove(pointer.id)) d_->gestureStarted();
      break;
    default:
      break;
  }
}

void WindowsDocumentSurface::wheelEvent(QWheelEvent* event) {
  event->accept();
  // Devices that report phases end the edit here. A plain wheel has no begin phase and relies on
  // the cancelEdit inside wheel.
  if (event->phase() == Qt::ScrollBegin) d_->panZoomStart();
  d_->wheel(surface_layout::scrollDelta(event->angleDelta(), event->pixelDelta()),
            event->position(), event->modifiers());
}

}  // namespace quillary_vexa
