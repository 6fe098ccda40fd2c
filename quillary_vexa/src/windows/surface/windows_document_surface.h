#pragma once

#include "windows/document_accessibility.h"
#include "windows/page_cache.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace vexa::ui {
class Environment;
class FrameScheduler;
}  // namespace vexa::ui

namespace quillary_vexa {

class WindowsClipboard;
class WindowsImageCrop;
class WindowsSurfaceInputOwner;
class WindowsTextEditor;
class WindowsTextInputService;
struct WindowsSearchHighlight;
struct WindowsSelection;

// What the reader view hands the document surface at every build. A new set replaces the
// previous one through WindowsDocumentSurface::apply, which compares it with the last.
struct WindowsDocumentSurfaceInputs {
  std::vector<WindowsSurfacePage> pages;
  // The 1-based numbers of the pages on screen, the surface's scale (surface units per page
  // unit) and the page the reader is on (surface_layout::current), after a change of any.
  std::function<void(const std::vector<int>& pages, double scale, int current)> visiblePages;
  std::shared_ptr<WindowsSurfaceInputOwner> inputOwner;
  std::shared_ptr<WindowsTextEditor> textEditor;
  std::shared_ptr<const WindowsImageCrop> crop;
  std::shared_ptr<const WindowsSearchHighlight> searchHighlight;  // compared by identity
  // No crop request and no engine operation in flight.
  bool cropEditable = false;
  // A dragged crop, or the crop restored when a drag is cancelled.
  std::function<void(const WindowsImageCrop&)> cropChanged;
  bool drawingEnabled = false;
  // The view shows no document: the surface says so and takes no input.
  bool blocked = false;
  bool stylusOnly = false;
  // Space covered by chrome: top and bottom, left and right, in surface units.
  QMarginsF viewportInsets;
  // A change asks for a fit of the current page.
  int fitRequest = 0;
  int currentPage = 1;  // 1-based
  std::shared_ptr<const WindowsSelection> selection;
  bool selectToolActive = false;
  // The selection's bounds in surface units (none without one on screen), after every frame
  // that reported.
  std::function<void(std::optional<QRectF>)> selectionBounds;
  // Keys the surface leaves: true when handled.
  std::function<bool(QKeyEvent& event)> keyFallback;
  std::function<void(std::exception_ptr)> error;
  // After a paint that met a page scene already disposed or could not finish: these pages are
  // out of date and the owner applies new ones. Once for the same pages.
  std::function<void()> stale;
};

// Where the surface finds its surroundings; null members take the process's own.
struct WindowsDocumentSurfaceServices {
  std::shared_ptr<WindowsClipboard> clipboard;   // the system clipboard
  vexa::ui::FrameScheduler* frames = nullptr;    // FrameScheduler::instance()
  vexa::ui::Environment* environment = nullptr;  // Environment::of(surface)
  WindowsTextInputService* textInput = nullptr;  // WindowsTextInputService::instance()
};

// The open document on screen: every page in one column under a camera the student pans and
// zooms, pen, touch and mouse input routed to strokes, selections, crop handles and the text box
// under edit, and the input method placed at the caret. A retained widget: the view calls
// apply() with new inputs instead of building a new surface. Its paint is the frame of the
// frame scheduler, so post-frame callbacks (reports, retired scenes) run after that paint.
class WindowsDocumentSurface : public QWidget, public WindowsDocumentSemanticsSource {
  Q_OBJECT

 public:
  explicit WindowsDocumentSurface(WindowsDocumentSurfaceServices services = {},
                                  QWidget* parent = nullptr);
  ~WindowsDocumentSurface() override;

  // Runs the update steps with `inputs`. Throws talvo::ArgumentError "Too many desktop pages"
  // or "Invalid desktop surface page" when the pages cannot be laid out; the surface then keeps
  // its previous inputs.
  void apply(WindowsDocumentSurfaceInputs inputs);
  const WindowsDocumentSurfaceInputs& inputs() const;

  // Layout and camera: content coordinates are page units of the stacked column; a surface
  // point is camera + content point × scale.
  QPointF camera() const;
  double scale() const;
  double fitScale() const;
  double minimumScale() const;
  QSizeF contentSize() const;
  const std::vector<QRectF>& pageRects() const;
  std::vector<int> visiblePages() const;
  // Device pixels per surface unit: the view's raster scale is scale × this.
  double devicePixelRatio() const;

  bool resumed() const;
  bool navigating() const;

  // Accessibility: the checklist items of the edited text box.
  std::vector<WindowsChecklistNode> semanticsNodes() const override;
  QRect semanticsScreenRect() const override;
  QWindow* semanticsWindow() const override;

  // A key typed elsewhere in the reader while a text draft opens or an edit of it runs: true
  // when the surface keeps it, to type it into the draft once the draft takes keys.
  bool holdTyping(const QKeyEvent& event);

  struct State;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A key as the page takes it, without holding.
  bool takeKey(QKeyEvent& event);

  std::unique_ptr<State> d_;
};

}  // namespace quillary_vexa
