#pragma once

#include "chrome/selection_chrome.h"
#include "chrome/shape_transition.h"
#include "model/text_chrome.h"
#include "utils/listener_list.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVariantAnimation;

namespace vexa::ui {
class ChildStack;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryEditor;
class QuillaryFloatingTools;
class QuillarySearchBar;
class QuillarySelectionOverlay;
class QuillaryTextSelectionOverlay;

// The chrome surface every floating control group sits on: a rounded box of radius 20 in the
// configuration's surface colour, outlined, with a soft painted shadow inside its margin.
class QuillaryChromeSurface : public QWidget {
 public:
  static constexpr int kShadow = 3;  // room the shadow takes on every side

  explicit QuillaryChromeSurface(QWidget* parent = nullptr);
  // A shown surface moves to new colours over 200 ms (at once when the platform turns
  // animations off); its first colours, and any set while it is hidden, apply at once.
  void setColors(QColor fill, QColor outline);
  // The colours drawn now.
  QColor fill() const { return shape_->look().fill; }
  QColor outline() const { return shape_->look().outline; }
  QVariantAnimation* shapeTransition() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool colored_ = false;
  QuillaryShapeTransition* shape_;
};

// What the editor's layers derive from its state and the window at a rebuild.
struct QuillaryEditorLayerFacts {
  bool blocked = false;
  bool ready = false;
  bool wide = false;
  bool wideNotes = false;
  bool reading = false;
  bool topDock = false;
  bool controlsEnabled = false;
  bool pdfSelection = false;
  int sidePanelWidth = 0;
};

// The reader chrome between the page surface and the lifecycle layers: header, floating tools,
// "Show drawing tools", crop and text bars, side panel, bottom bar, search bar and the PDF text
// selection overlay. Each layer is a child of the editor, shown, hidden and placed from the
// editor's state at every rebuild; parts whose inputs are fixed at construction are made again
// when those inputs change.
class QuillaryEditorComposition : public QObject {
  Q_OBJECT

 public:
  explicit QuillaryEditorComposition(QuillaryEditor* editor);
  ~QuillaryEditorComposition() override;

  QuillaryEditorLayerFacts facts() const;
  // The page surface's rectangle: the window less the side panel at its end edge.
  QRect pageArea() const;
  void refresh();
  // The chrome's layers, bottom to top.
  void stackLayers(vexa::ui::ChildStack& stack) const;
  // The header and the search bar stay above the covers and below the status panel.
  void stackAboveCovers(vexa::ui::ChildStack& stack) const;
  void setGeometry(const QRect& area);

  // Where the shown chrome lies, in the editor's coordinates, for what must not cover it: the
  // lowest edge of what hangs below the header (the search bar with its results, a dock moved
  // to the top; 0 when nothing does), the selection's context panel (empty when none), and the
  // highest edge of what stands on the bottom (the dock, the bottom bar, the tool and editing
  // bars; the editor's height when nothing does).
  int underHeaderBottom() const;
  QRect selectionPanel() const;
  int bottomChromeTop() const;
  // The lowest edge of the status shown over the page (0 when none): the selection's context
  // panel keeps below it, beside the selection rather than under the status.
  void setStatusBottom(int bottom);

 private:
  struct ToolsKey {
    bool enabled = false;
    bool showSettings = false;
    bool favorites = false;
    int textMode = 0;
    bool pageText = false;
    QString locale;
    int64_t inputs = 0;
    bool operator==(const ToolsKey&) const = default;
  };

  void buildHeader();
  void refreshHeader(const QuillaryEditorLayerFacts& facts);
  void buildBottomBar();
  void refreshBottomBar(const QuillaryEditorLayerFacts& facts);
  void buildEditingBars();
  void refreshEditingBars(const QuillaryEditorLayerFacts& facts);
  void refreshFloatingTools(const QuillaryEditorLayerFacts& facts);
  void refreshSidePanel(const QuillaryEditorLayerFacts& facts);
  void refreshSearchBar(const QuillaryEditorLayerFacts& facts);
  void refreshTextSelection(const QuillaryEditorLayerFacts& facts);
  void refreshPageSurface(const QuillaryEditorLayerFacts& facts);
  void refreshPageCounter();
  void refreshPagesButton();
  void paint(QuillaryChromeSurface* surface) const;
  void place();
  void maskTools();
  double overlayTop() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QRect visual(const QRect& rect) const;

  QuillaryEditor* editor_;
  QRect area_;

  QuillaryChromeSurface* header_;
  QPushButton* back_;
  QPushButton* pages_;
  QLabel* title_;
  QWidget* titleGap_;
  QPushButton* search_;
  QPushButton* insert_;
  QWidget* insertSpinner_;
  QPushButton* notesAndSync_;
  QPushButton* more_;

  QuillaryChromeSurface* history_;
  QPushButton* undo_;
  QPushButton* redo_;
  QuillaryChromeSurface* counterSurface_;
  QLabel* counter_;
  QuillaryChromeSurface* fitSurface_;
  QPushButton* fit_;

  QuillaryChromeSurface* showTools_;
  QuillaryChromeSurface* cropBar_;
  QuillaryChromeSurface* textBar_;
  QPointer<QWidget> textToolbar_;
  // What the text toolbar was made from: it is made again only when this changes.
  struct TextBarKey {
    bool enabled = false;
    QString locale;
    std::optional<QuillaryTextStyleState> style;
    bool operator==(const TextBarKey&) const = default;
  };
  std::optional<TextBarKey> textToolbarKey_;
  QPushButton* textPaste_ = nullptr;
  std::vector<QPushButton*> editingButtons_;

  QPointer<QuillaryFloatingTools> tools_;
  QPointer<QuillarySelectionOverlay> selection_;
  // What the context panel was last given, to move its upper limit alone.
  std::optional<QuillarySelectionOverlay::Inputs> overlayInputs_;
  int statusBottom_ = 0;
  bool overlayUpdatePending_ = false;
  std::optional<ToolsKey> toolsKey_;

  QuillaryChromeSurface* sidePanel_;
  QPointer<QWidget> sideContent_;
  int sideKind_ = 0;  // 0 none, 1 pages, 2 notes

  QuillaryChromeSurface* searchSurface_;
  QPointer<QuillarySearchBar> searchBar_;
  int64_t searchGeneration_ = -1;

  QPointer<QuillaryTextSelectionOverlay> textSelection_;
  talvo::Subscription pageListener_;
};

}  // namespace quillary_vexa
