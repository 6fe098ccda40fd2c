#pragma once

#include "windows/document_painter.h"
#include "windows/scene_text.h"
#include "windows/surface/surface_layout.h"
#include "windows/surface/surface_scale_gesture.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/text_clipboard.h"

#include "utils/listener_list.h"
#include "vexa/ui/environment.h"

#include <QKeyEvent>
#include <QPointer>
#include <QRegion>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;

namespace quillary_vexa {

class WindowsTextDraft;
class WindowsTextInputSession;

enum class WindowsPointerKind { mouse, touch, stylus, invertedStylus, trackpad };

// One pointer event as the routing sees it, from a mouse, touch or tablet event.
struct WindowsSurfacePointer {
  int64_t id = 0;
  WindowsPointerKind kind = WindowsPointerKind::mouse;
  QPointF position;  // surface units
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;

  bool isTouch() const { return kind == WindowsPointerKind::touch; }
  bool isStylus() const {
    return kind == WindowsPointerKind::stylus || kind == WindowsPointerKind::invertedStylus;
  }
  // True except for a mouse without exactly the primary button.
  bool primaryOnly() const {
    return kind != WindowsPointerKind::mouse || buttons == Qt::LeftButton;
  }
};

struct WindowsDocumentSurface::State {
  explicit State(WindowsDocumentSurface& surface, WindowsDocumentSurfaceServices services);

  WindowsDocumentSurface& q;
  std::shared_ptr<WindowsClipboard> systemClipboard;
  vexa::ui::FrameScheduler& frames;
  WindowsTextInputService& textInput;
  QPointer<vexa::ui::Environment> environment;
  QMetaObject::Connection lifecycleConnection;
  int paintBinding = 0;
  std::shared_ptr<bool> mounted = std::make_shared<bool>(true);

  WindowsDocumentSurfaceInputs inputs;
  std::shared_ptr<const std::vector<WindowsSurfacePage>> pages =
      std::make_shared<const std::vector<WindowsSurfacePage>>();
  surface_layout::Layout layout;
  std::shared_ptr<const std::vector<QRectF>> rects = std::make_shared<const std::vector<QRectF>>();
  surface_layout::Viewport viewport;
  surface_layout::Camera camera;
  double gestureScale = 1;
  std::shared_ptr<const WindowsSearchHighlight> lastRevealed;
  bool laidOut = false;

  // Routing.
  std::set<int64_t> activePointers;
  std::set<int64_t> ignoredTouches;
  std::optional<int64_t> strokePointer;
  std::optional<int> strokePage;  // index
  std::optional<WindowsPointerKind> strokeKind;
  std::optional<int64_t> panPointer;
  QPointF panLast;
  bool navigating = false;
  std::optional<int64_t> textDragPointer;
  std::optional<int> textAnchor;
  struct ChecklistTap {
    std::shared_ptr<WindowsTextDraft> draft;
    int64_t pointer = 0;
    QPointF down;
    WindowsChecklistTarget marker;
  };
  std::optional<ChecklistTap> pendingTap;
  std::optional<int64_t> cropPointer;
  std::optional<int> cropHandle;
  std::shared_ptr<const WindowsImageCrop> cropAtStart;
  std::weak_ptr<WindowsTextInputSession> attachedSession;
  bool hasAttachedSession = false;
  // Keys typed while the draft opens or an edit of it runs, in order, for the draft.
  std::deque<std::unique_ptr<QKeyEvent>> heldKeys;
  std::weak_ptr<WindowsTextEditor> heldFor;
  talvo::Subscription heldListener;
  bool replayScheduled = false;
  WindowsScaleGesture gesture;
  WindowsTextClipboard clipboard;

  // Reports.
  bool reportScheduled = false;
  bool resumed = true;
  // Shown, with or without the keyboard: pointers and a stroke in progress go on while another
  // program's window is active; text input needs `resumed`.
  bool foreground = true;
  std::vector<int> lastReported;
  double lastReportedScale = 0;
  int lastReportedCurrent = 0;

  // Drawing.
  std::optional<DocumentPainter> painter;
  std::shared_ptr<WindowsPageLayers> layers = std::make_shared<WindowsPageLayers>();
  WindowsChecklistActivation activation;
  QLabel* blockedLabel = nullptr;
  bool staleReported = false;
  // What the next paint must draw: the whole surface, or only where ink changed (a stroke's
  // preview, its commit), so quick writing does not repaint the window at every sample.
  bool damagedWhole = false;
  QRegion inkDamage;
  // The text editor's draft the last inputs were applied with (compared by identity only).
  const void* paintedDraft = nullptr;

  // Update and camera (windows_document_surface.cpp).
  void apply(WindowsDocumentSurfaceInputs next);
  void resize(QSizeF size);
  void move(QPointF pan, QPointF focal, double factor);
  void revealSearch();
  void report();
  void flushReport();
  void repaint();
  void repaintInk(const QRegion& area);
  // Where the previews and held strokes the surface shows that the frame disposes lie (empty:
  // none; none: they cannot be bounded).
  std::optional<QRegion> retiringArea() const;
  // A report after the next frame, without a paint of its own.
  void scheduleReport();
  // What a new set of inputs changes on screen: nothing, only the pages' ink (and where), or
  // more.
  struct Change {
    enum Kind { none, ink, other } kind = other;
    QRegion area;
  };
  Change changeBetween(const WindowsDocumentSurfaceInputs& before,
                       const WindowsDocumentSurfaceInputs& after) const;
  std::optional<QRectF> selectionBounds() const;
  const WindowsSelection* selectionAt(int index) const;
  QPointF selectionPoint(int index, QPointF fraction) const;
  std::vector<int> visible() const;
  void lifecycleChanged(vexa::ui::AppLifecycleState state);
  void focusChanged(bool focused, Qt::FocusReason reason);
  void forgetPointers();
  void updateBlocked();
  void rebuildPainter();
  // Whether a page on screen holds a scene that was disposed.
  bool showsDisposedScene() const;
  void reportStale();

  // Pointers (surface_pointer.cpp).
  void down(const WindowsSurfacePointer& pointer);
  void moved(const WindowsSurfacePointer& pointer);
  void up(const WindowsSurfacePointer& pointer, bool canceled);
  void cancelTouches();
  bool selectText(const WindowsSurfacePointer& pointer);
  void gestureStarted();
  void gestureUpdated(const WindowsScaleGesture::Update& update);
  void wheel(QPointF scroll, QPointF position, Qt::KeyboardModifiers modifiers);
  void panZoomStart();
  QPointF content(QPointF surface) const;
  QPointF point(QPointF surface, int index) const;
  std::optional<int> cropPage() const;
  void cancelEdit(bool deferCrop = false, bool keepStroke = false);
  void cancelCropDrag(bool defer = false);

  // Text (surface_text.cpp).
  bool editorUsable() const;
  bool draftMatches() const;
  std::optional<int> textPage() const;
  std::optional<QPointF> textLocal(QPointF surface, bool clamp) const;
  std::optional<WindowsTextPosition> textPosition(QPointF surface, bool clamp) const;
  void activateChecklist(const std::shared_ptr<WindowsTextEditor>& editor,
                         const std::shared_ptr<WindowsTextDraft>& draft,
                         WindowsChecklistTarget marker);
  void reportText();
  bool key(QKeyEvent& event);
  bool editorKey(QKeyEvent& event);
  bool draftPending() const;
  bool holdKey(const QKeyEvent& event);
  void scheduleReplay();
  void replayKeys();
  void dropHeldKeys();
  void detachSession();
};

}  // namespace quillary_vexa
