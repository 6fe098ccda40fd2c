#pragma once

// What the start-up test roads ask of the reader on screen, how they write on its page, and
// how they tap a widget a page may have scrolled away.

#include <QEvent>
#include <QPointF>

#include <cstdint>
#include <functional>

class QWidget;

namespace quillary_vexa {
class QuillaryEditor;
class WindowsQuillaryView;
}  // namespace quillary_vexa

namespace talvo::testing {

// Taps `widget` after scrolling it into its page's view: a tap outside the viewport reaches
// nothing, and a page's lower rows start outside it.
void tapInView(QWidget* widget);
// The same for a widget its page may build again meanwhile (a book card as the page's data
// arrive): the tap waits, a few seconds at most, until `find` gives the same widget before
// and after the pump.
void tapInView(const std::function<QWidget*()>& find);

// Lets the app run for `ms` (the driver's own steps are not re-entered meanwhile).
void pump(int ms);
// Lets the app run until `done` holds or `ms` have passed.
void pumpUntil(const std::function<bool()>& done, int ms);

quillary_vexa::QuillaryEditor* shownEditor(QWidget* window);
quillary_vexa::WindowsQuillaryView* shownPageView(QWidget* window);
// The engine's revision, -1 without an editor.
int64_t shownRevision(QWidget* window);
// Ready, with page 1 painted from the engine's current revision and no cover over it: a page
// whose scene lags behind the engine's revision takes no strokes yet.
bool readerReady(QWidget* window);
// A sync pass of the shown reader is under way.
bool shownReaderSyncing(QWidget* window);
// No pass under way and the last one put the engine's current revision on the server.
bool shownReaderSynced(QWidget* window);
// What page 1 shows of the notes: strokes, images and text boxes; -1 before it is painted.
int pageOneMarks(QWidget* window);

// A point of page 1 given as fractions of the page, in the document surface's coordinates.
QPointF onPageOne(QWidget* window, QPointF fraction);
void mouseOnSurface(QWidget* window, QEvent::Type type, QPointF point, Qt::MouseButtons buttons);
// A mouse drag across page 1 in `moves` steps, as a pen would draw.
void dragOnPageOne(QWidget* window, QPointF from, QPointF to, int moves);

}  // namespace talvo::testing
