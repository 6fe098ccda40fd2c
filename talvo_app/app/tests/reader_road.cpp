#include "app/tests/reader_road.h"

#include "controller/controller.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"
#include "editor/editor.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>

namespace talvo::testing {

using quillary_vexa::QuillaryEditor;
using quillary_vexa::WindowsDocumentSurface;
using quillary_vexa::WindowsQuillaryView;

namespace {

constexpr int kSteadyCardLimitMs = 10000;

void scrollIntoView(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      scroll->ensureWidgetVisible(widget);
      break;
    }
  }
}

}  // namespace

void tapInView(QWidget* widget) {
  if (!widget) return;
  scrollIntoView(widget);
  // The pump may rebuild the page under the widget (its data arriving); a widget gone by then
  // is not tapped, and the road's next step waits and names what it missed.
  const QPointer<QWidget> alive(widget);
  vexa::ui::testing::pumpEvents();
  if (alive) vexa::ui::testing::tap(alive);
}

void tapInView(const std::function<QWidget*()>& find) {
  // A loaded machine brings the page's data late, so its first cards are often replaced
  // during the pump, and each time the app is resumed again (its window made active again)
  // the page builds them all again. A card built meanwhile is shown only by a later event,
  // so none found is no reason to give up.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kSteadyCardLimitMs) {
    QWidget* widget = find();
    if (!widget) {
      pump(5);
      continue;
    }
    scrollIntoView(widget);
    const QPointer<QWidget> alive(widget);
    vexa::ui::testing::pumpEvents();
    if (alive && find() == alive) {
      vexa::ui::testing::tap(alive);
      return;
    }
  }
}

namespace {

TalvoQuillaryScreen* shownScreen(QWidget* window) {
  if (!window) return nullptr;
  for (QWidget* widget : window->findChildren<QWidget*>(QStringLiteral("TalvoQuillaryScreen"))) {
    if (auto* found = dynamic_cast<TalvoQuillaryScreen*>(widget)) return found;
  }
  return nullptr;
}

}  // namespace

bool shownReaderSyncing(QWidget* window) {
  TalvoQuillaryScreen* shown = shownScreen(window);
  return shown && shown->state()._syncInFlight && !shown->state()._syncInFlight->isDone();
}

bool shownReaderSynced(QWidget* window) {
  TalvoQuillaryScreen* shown = shownScreen(window);
  if (!shown || shownReaderSyncing(window)) return false;
  const auto& s = shown->state();
  return s._syncReady && !(s._syncTimer && s._syncTimer->isActive()) && s._lastCheckpoint &&
         s._lastCheckpoint->revision == shownRevision(window) &&
         s._statusMessage == QString::fromUtf8(quillary_screen_text::kNotesSynced);
}

void pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void pumpUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QuillaryEditor* shownEditor(QWidget* window) {
  if (!window) return nullptr;
  for (QuillaryEditor* found : window->findChildren<QuillaryEditor*>()) {
    if (found->isVisible()) return found;
  }
  return nullptr;
}

WindowsQuillaryView* shownPageView(QWidget* window) {
  QuillaryEditor* shown = shownEditor(window);
  return shown ? shown->findChild<WindowsQuillaryView*>() : nullptr;
}

int64_t shownRevision(QWidget* window) {
  QuillaryEditor* shown = shownEditor(window);
  return shown && shown->controller() ? shown->controller()->value().revision : -1;
}

bool readerReady(QWidget* window) {
  QuillaryEditor* shown = shownEditor(window);
  WindowsQuillaryView* page = shownPageView(window);
  if (!shown || !page || !shown->ready() || shown->busy() || !page->pageCache()) return false;
  for (const char* key : {"quillaryPlainCover", "quillaryBusyCover"}) {
    QWidget* cover = shown->findChild<QWidget*>(QString::fromLatin1(key));
    if (cover && cover->isVisible()) return false;
  }
  const auto& pages = page->pageCache()->pages();
  return !pages.empty() && !pages.front().raster.isNull() && pages.front().scene &&
         pages.front().scene->revision() == shownRevision(window) && !page->pageCache()->loading();
}

int pageOneMarks(QWidget* window) {
  WindowsQuillaryView* page = shownPageView(window);
  if (!page || !page->pageCache() || page->pageCache()->pages().empty()) return -1;
  const auto& scene = page->pageCache()->pages().front().scene;
  if (!scene) return -1;
  return int(scene->paths().size() + scene->images().size() + scene->texts().size());
}

// The reader can be gone by the time a slow step acts (a failed opening, a step past its limit):
// the road then presses nothing and fails at its step, rather than the program at a null view.
namespace {
WindowsDocumentSurface* shownSurface(QWidget* window) {
  WindowsQuillaryView* page = shownPageView(window);
  return page ? page->surface() : nullptr;
}
}  // namespace

QPointF onPageOne(QWidget* window, QPointF fraction) {
  WindowsDocumentSurface* surface = shownSurface(window);
  if (!surface || surface->pageRects().empty()) return {};
  const QRectF rect = surface->pageRects().front();
  const QPointF content(rect.left() + fraction.x() * rect.width(),
                        rect.top() + fraction.y() * rect.height());
  return surface->camera() + content * surface->scale();
}

void mouseOnSurface(QWidget* window, QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
  WindowsDocumentSurface* surface = shownSurface(window);
  if (!surface) return;
  QMouseEvent event(type, point, surface->mapToGlobal(point), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(surface, &event);
}

void dragOnPageOne(QWidget* window, QPointF from, QPointF to, int moves) {
  mouseOnSurface(window, QEvent::MouseButtonPress, onPageOne(window, from), Qt::LeftButton);
  for (int step = 1; step <= moves; ++step) {
    mouseOnSurface(window, QEvent::MouseMove,
                   onPageOne(window, from + (to - from) * (double(step) / moves)), Qt::LeftButton);
    pump(10);
  }
  mouseOnSurface(window, QEvent::MouseButtonRelease, onPageOne(window, to), Qt::NoButton);
}

}  // namespace talvo::testing
