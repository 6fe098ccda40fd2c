/*
 * Builds, updates and places the chrome floating over the editor's page: bars, tool palette with
 * selection overlay, side panel, search bar and PDF text selection. The constructor makes the
 * permanent surfaces hidden. refresh() gathers the editor's state into one set of facts, hands it
 * to steps that show, rebuild or delete widgets, and ends with place(), which lays them out inside
 * area_. Costlier widgets are kept under a key, kind or generation, so an unrelated engine state
 * leaves them alone. Presses go back to the editor as commands, and events of watched widgets
 * trigger a new layout or pointer mask.
 */
#include "editor/editor_composition.h"

#include "chrome/chrome_style.h"
#include "chrome/editor_chrome.h"
#include "chrome/favorite_tools.h"
#include "chrome/selection_chrome.h"
#include "chrome/shape_transition.h"
#include "chrome/text_chrome.h"
#include "chrome/tool_palette.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/editor_layers.h"
#include "editor/notes_navigator.h"
#include "editor/page_navigator.h"
#include "editor/pdf_text_selection.h"
#include "editor/quillary_view.h"
#include "editor/responsive_editor_chrome.h"
#include "editor/search.h"
#include "editor/tool_actions.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "vexa/ui/child_stack.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

constexpr int kButton = 44;
constexpr int kSurfaceInner = 4;
// Full height of a one-row surface including its shadow margins. Without them the visible bar is
// 44 + 2 * 4 = 52 pixels, the value place() works with.
constexpr int kBarHeight = kButton + 2 * (kSurfaceInner + QuillaryChromeSurface::kShadow);

// The layout margin includes the shadow width, because the widget is larger than the frame it
// paints. With the inner margin alone the buttons would sit partly on the shadow.
QHBoxLayout* surfaceRow(QWidget* surface) {
  auto* row = new QHBoxLayout(surface);
  const int margin = kSurfaceInner + QuillaryChromeSurface::kShadow;
  row->setContentsMargins(margin, margin, margin, margin);
  row->setSpacing(2);
  return row;
}

QPushButton* iconButton(const QuillaryChromeConfiguration& configuration, QuillaryIconSymbol symbol,
                        const char* key, QWidget* parent) {
  QPushButton* button = quillarySymbolButton(configuration, symbol, quillaryForeground(configuration, parent),
                                             QString(), key, parent, kButton, 23);
  // Without a focus policy a click on the button leaves the keyboard focus where it was, so the
  // page or a text edit does not lose it to the chrome.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// The tooltip doubles as the accessible name, since these buttons carry icons without text.
// Comparing the tooltip alone is enough as long as both are set here together; changing one
// elsewhere would let them drift apart. The early return spares the button needless change events
// on each refresh.
void setTip(QPushButton* button, const QString& text) {
  if (button->toolTip() == text) return;
  button->setToolTip(text);
  button->setAccessibleName(text);
}

// Starts an engine command without waiting for it. A QCoro task begins running when it is created
// and goes on after its Task object is destroyed, so dropping `run` at the end of this function
// does not cancel the command. `call` is captured by value because the command may outlive this
// stack frame.
template <typename Call>
void runOn(QuillaryEditor* editor, Call call) {
  QCoro::Task<void> run = editor->_run([call](QuillaryController& controller) { return call(controller); });
}

}  // namespace

QuillaryChromeSurface::QuillaryChromeSurface(QWidget* parent)
    : QWidget(parent), shape_(new QuillaryShapeTransition(this, QuillaryChromeConfiguration::surfaceShapeDuration)) {
  // A placeholder look, so that a paint before the first setColors() has something to draw.
  // setColors() replaces it without an animation.
  shape_->setLook({Qt::white, QColor(0, 0, 0, 15), 1});
}

void QuillaryChromeSurface::setColors(QColor fill, QColor outline) {
  // The first colours replace the placeholder at once.
  if (!colored_) shape_->jumpTo({fill, outline, 1});
  // From here on a colour change goes through setLook() alone and may animate from the look before
  // it. Without this flag the surface would start out by fading from the white placeholder.
  colored_ = true;
  shape_->setLook({fill, outline, 1});
}

QVariantAnimation* QuillaryChromeSurface::shapeTransition() const { return shape_->animation(); }

void QuillaryChromeSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = QuillaryChromeConfiguration::surfaceRadius;
  const QRectF frame = QRectF(rect()).adjusted(kShadow + 0.5, kShadow + 0.5, -kShadow - 0.5, -kShadow + 0.5);
  // Elevation 3: a few widening rings of black that add up to about 12 % below the frame.
  for (int ring = kShadow; ring >= 1; --ring) {
    QPainterPath shadow;
    // The rings run from the widest to the narrowest and overlap, so the shadow grows darker
    // towards the frame. The one-pixel shift puts more of it below: ring 2 reaches 1 pixel above
    // the frame and 3 pixels below it.
    shadow.addRoundedRect(frame.adjusted(-ring, -ring + 1, ring, ring + 1), radius + ring, radius + ring);
    painter.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath path;
  path.addRoundedRect(frame, radius, radius);
  painter.fillPath(path, fill());
  painter.setPen(QPen(outline(), 1));
  painter.drawPath(path);
}

QuillaryEditorComposition::QuillaryEditorComposition(QuillaryEditor* editor) : QObject(editor), editor_(editor) {
  const QuillaryChromeConfiguration configuration = editor->_configuration();
  // Surfaces are direct children of the editor, so place() can give them editor coordinates, and
  // they start hidden until a refresh step decides from the state that they belong on screen.
  auto surface = [editor](const char* key) {
    auto* made = new QuillaryChromeSurface(editor);
    made->setObjectName(QString::fromLatin1(key));
    made->hide();
    return made;
  };

  buildHeader();

  history_ = surface("quillary-history");
  QHBoxLayout* historyRow = surfaceRow(history_);
  undo_ = iconButton(configuration, QuillaryIconSymbol::undo, "quillary-undo", history_);
  redo_ = iconButton(configuration, QuillaryIconSymbol::redo, "quillary-redo", history_);
  historyRow->addWidget(undo_);
  historyRow->addWidget(redo_);
  connect(undo_, &QPushButton::clicked, this, [this] { runOn(editor_, [](QuillaryController& c) { return c.undo(); }); });
  connect(redo_, &QPushButton::clicked, this, [this] { runOn(editor_, [](QuillaryController& c) { return c.redo(); }); });

  counterSurface_ = surface("quillary-page-counter");
  QHBoxLayout* counterRow = surfaceRow(counterSurface_);
  // Replaces the margins that surfaceRow() has just set. The 16 pixels left and right are counted
  // again in place(), which adds 32 to the label's width; change both together.
  counterRow->setContentsMargins(16, 4 + QuillaryChromeSurface::kShadow, 16, 4 + QuillaryChromeSurface::kShadow);
  counter_ = new QLabel(counterSurface_);
  counter_->setObjectName(QStringLiteral("quillary-page-counter-text"));
  QFont small = counter_->font();
  small.setPointSize(12);
  counter_->setFont(small);
  counterRow->addWidget(counter_);

  fitSurface_ = surface("quillary-fit-surface");
  fit_ = iconButton(configuration, QuillaryIconSymbol::fitWidth, "quillary-fit-width", fitSurface_);
  surfaceRow(fitSurface_)->addWidget(fit_);
  connect(fit_, &QPushButton::clicked, this, [this] { runOn(editor_, [](QuillaryController& c) { return c.fitPage(); }); });

  showTools_ = surface("quillary-show-tools-surface");
  QPushButton* show = iconButton(configuration, QuillaryIconSymbol::pen, "quillary-show-tools", showTools_);
  surfaceRow(showTools_)->addWidget(show);
  connect(show, &QPushButton::clicked, this, [this] { QCoro::Task<void> toggle = editor_->_toggleReading(); });

  buildEditingBars();

  sidePanel_ = surface("quillary-side-panel");
  auto* sideLayout = new QVBoxLayout(sidePanel_);
  sideLayout->setContentsMargins(QuillaryChromeSurface::kShadow + 1, QuillaryChromeSurface::kShadow + 8,
                                 QuillaryChromeSurface::kShadow + 1, QuillaryChromeSurface::kShadow + 8);

  searchSurface_ = surface("quillary-search-surface");
  // The search surface is watched because its height depends on its content: a LayoutRequest on it
  // makes eventFilter() run place() again.
  searchSurface_->installEventFilter(this);
  auto* searchLayout = new QVBoxLayout(searchSurface_);
  searchLayout->setContentsMargins(QuillaryChromeSurface::kShadow + 4, QuillaryChromeSurface::kShadow + 2,
                                   QuillaryChromeSurface::kShadow + 4, QuillaryChromeSurface::kShadow + 2);
}

QuillaryEditorComposition::~QuillaryEditorComposition() = default;

void QuillaryEditorComposition::buildEditingBars() {
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  cropBar_ = new QuillaryChromeSurface(editor_);
  cropBar_->setObjectName(QStringLiteral("quillary-crop-bar"));
  cropBar_->hide();
  QHBoxLayout* cropRow = surfaceRow(cropBar_);
  // The order here is a contract: the buttons go into editingButtons_ in this sequence, and
  // refreshEditingBars() pairs them by index with its tips. Index 0 is cancel, 1 is reset and 2 is
  // apply.
  const struct {
    QuillaryIconSymbol symbol;
    const char* key;
    QuillaryImageCropAction action;
  } crops[] = {{QuillaryIconSymbol::close, "quillary-crop-cancel", QuillaryImageCropAction::cancel},
               {QuillaryIconSymbol::refresh, "quillary-crop-reset", QuillaryImageCropAction::reset},
               {QuillaryIconSymbol::check, "quillary-crop-apply", QuillaryImageCropAction::apply}};
  for (const auto& crop : crops) {
    QPushButton* button = iconButton(configuration, crop.symbol, crop.key, cropBar_);
    cropRow->addWidget(button);
    const QuillaryImageCropAction action = crop.action;
    connect(button, &QPushButton::clicked, this,
            [this, action] { runOn(editor_, [action](QuillaryController& c) { return c.imageCropAction(action); }); });
    editingButtons_.push_back(button);
  }

  textBar_ = new QuillaryChromeSurface(editor_);
  textBar_->setObjectName(QStringLiteral("quillary-text-bar"));
  textBar_->hide();
  auto* column = new QVBoxLayout(textBar_);
  const int margin = kSurfaceInner + QuillaryChromeSurface::kShadow;
  column->setContentsMargins(margin, margin, margin, margin);
  // The button row is the column's first item for now. refreshEditingBars() later inserts the
  // formatting toolbar at index 0, which pushes this row below it.
  auto* row = new QHBoxLayout;
  column->addLayout(row);
  const QColor foreground = quillaryForeground(configuration, textBar_);
  // The labels stay empty here because they depend on the locale. refreshEditingBars() finds the
  // buttons by these keys and sets their texts, so a key changed here has to change there as well.
  QPushButton* cancel = quillaryTextButton(QString(), foreground, "quillary-text-cancel", textBar_);
  textPaste_ = quillaryTextButton(QString(), foreground, "quillary-text-paste", textBar_);
  QPushButton* done = quillaryTextButton(QString(), QColor::fromRgba(configuration.accentColor()),
                                         "quillary-text-done", textBar_);
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(textPaste_);
  row->addWidget(done);
  connect(cancel, &QPushButton::clicked, this, [this] { QCoro::Task<void> discard = editor_->_discardText(); });
  connect(textPaste_, &QPushButton::clicked, this,
          [this] { runOn(editor_, [](QuillaryController& c) { return c.pasteText(); }); });
  connect(done, &QPushButton::clicked, this,
          [this] { runOn(editor_, [](QuillaryController& c) { return c.finishTextEditing(); }); });
}

// Reads the editor afresh on each call and keeps nothing. refresh() takes one snapshot for its
// steps so that they agree with one another, while place() and the measuring methods ask again
// because they also run outside a refresh.
QuillaryEditorLayerFacts QuillaryEditorComposition::facts() const {
  QuillaryEditorLayerFacts facts;
  const QuillaryState& state = editor_->engineState();
  facts.blocked = editor_->_blocked();
  facts.ready = editor_->ready();
  facts.wide = editor_->_wide();
  facts.wideNotes = editor_->_wideNotes();
  facts.reading = editor_->_reading();
  facts.topDock = editor_->_topDock();
  facts.controlsEnabled = editor_->_controlsEnabled();
  facts.pdfSelection = state.pdfTextSelection.active;
  facts.sidePanelWidth = editor_->_sidePanelWidth();
  return facts;
}

// The part of the area left for the page once the side panel has taken its width from the trailing
// edge. With an area 1000 wide and a panel width of 300, the page covers x 0 to 700 left to right,
// and visual() moves it to x 300 to 1000 in a right-to-left layout.
QRect QuillaryEditorComposition::pageArea() const {
  const int side = editor_->_sidePanelWidth();
  return visual(QRect(area_.left(), area_.top(), std::max(0, area_.width() - side), area_.height()));
}

// Mirrors a rectangle inside area_ for right-to-left layouts and returns it unchanged otherwise.
// Layout code therefore computes in left-to-right coordinates and converts once at the end;
// converting twice would undo the mirroring.
QRect QuillaryEditorComposition::visual(const QRect& rect) const {
  return QStyle::visualRect(editor_->layoutDirection(), area_, rect);
}

void QuillaryEditorComposition::paint(QuillaryChromeSurface* surface) const {
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  surface->setColors(quillarySurface(configuration, surface), quillaryOutline(configuration, surface));
}

void QuillaryEditorComposition::setGeometry(const QRect& area) {
  area_ = area;
  place();
}

// place() has to come last: it reads size hints, the side panel's width and the visibility of the
// fit button, which the steps before it may have changed.
void QuillaryEditorComposition::refresh() {
  const QuillaryEditorLayerFacts now = facts();
  refreshPageSurface(now);
  refreshTextSelection(now);
  refreshFloatingTools(now);
  refreshEditingBars(now);
  refreshSidePanel(now);
  refreshBottomBar(now);
  refreshHeader(now);
  refreshSearchBar(now);
  place();
}

// Qt puts a newly made child above its siblings. The overlays that a refresh makes again would
// therefore cover the bars until this pass puts them back at the bottom. The search surface comes
// after the header because both start at the same corner and the search has to cover it.
void QuillaryEditorComposition::stackLayers(vexa::ui::ChildStack& stack) const {
  // Bottom to top as the layers stack; the lifecycle layers go above these afterwards.
  for (QWidget* layer : std::initializer_list<QWidget*>{textSelection_, tools_, showTools_, cropBar_, textBar_,
                                                        sidePanel_, history_, counterSurface_, fitSurface_,
                                                        header_, searchSurface_}) {
    stack.raise(layer);
  }
}

// Lifts the header and the search bar to just below the status panel, which is looked up by object
// name among the editor's direct children. While there is no such panel the order stays as it is.
void QuillaryEditorComposition::stackAboveCovers(vexa::ui::ChildStack& stack) const {
  QWidget* status = editor_->findChild<QWidget*>(QStringLiteral("quillaryStatusPanel"), Qt::FindDirectChildrenOnly);
  if (!status) return;
  stack.stackUnder(header_, status);
  stack.stackUnder(searchSurface_, status);
}

namespace {

// A shown chrome surface's visible frame in the editor (its shadow margin left out).
std::optional<QRect> shownFrame(QWidget* editor, QWidget* surface) {
  // isVisibleTo() asks whether the surface would show if the editor did, so the measurement also
  // holds before the editor itself is on screen.
  if (!surface || !surface->isVisibleTo(editor)) return std::nullopt;
  const int shadow = QuillaryChromeSurface::kShadow;
  // mapTo() is needed because the palette is not a direct child of the editor: it sits inside the
  // floating tools layer, and its own geometry is relative to that.
  return QRect(surface->mapTo(editor, QPoint(0, 0)), surface->size())
      .adjusted(shadow, shadow, -shadow, -shadow);
}

}  // namespace

// The first free line below the search bar and a palette docked at the top, or 0 when neither is
// shown. QRect::bottom() names the last row inside the rectangle, hence the + 1: a frame from 8
// with height 52 has bottom() 59, and the result is 60. A palette docked at the bottom does not
// count.
int QuillaryEditorComposition::underHeaderBottom() const {
  int bottom = 0;
  if (const std::optional<QRect> search = shownFrame(editor_, searchSurface_))
    bottom = search->bottom() + 1;
  QWidget* palette = tools_ ? tools_->palette() : nullptr;
  if (const std::optional<QRect> dock = shownFrame(editor_, palette); dock && facts().topDock) {
    bottom = std::max(bottom, dock->bottom() + 1);
  }
  return bottom;
}

// Gives the selection card's frame in editor coordinates, or a null rectangle while no panel
// shows. The margin is derived from the widths and applied to all four sides: a panel 340 wide
// around a card of 320 gives 10. It is held at 0 or more so that a card wider than its panel
// cannot enlarge the frame.
QRect QuillaryEditorComposition::selectionPanel() const {
  QWidget* panel = selection_ && selection_->panelVisible() ? selection_->panel() : nullptr;
  if (!panel || !panel->isVisibleTo(editor_)) return {};
  // The card inside the panel's shadow margin, as the overlay places it.
  const int margin =
      std::max(0, (panel->width() - int(std::lround(selection_->placement().width))) / 2);
  return QRect(panel->mapTo(editor_, QPoint(0, 0)), panel->size())
      .adjusted(margin, margin, -margin, -margin);
}

// Remembers the new limit at once but sends it to the selection overlay later. Several moves
// within one event turn share a single queued update, which reads the latest statusBottom_ when it
// runs.
void QuillaryEditorComposition::setStatusBottom(int bottom) {
  if (bottom == statusBottom_) return;
  statusBottom_ = bottom;
  // The context panel takes its new upper limit now, not at the next engine state; after the
  // event that moved the status, as that may be one of the panel's own.
  if (overlayUpdatePending_) return;
  overlayUpdatePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the early return below, as otherwise one update that found no overlay
        // would block the later ones. The overlay has to be checked again here, because a refresh
        // may have deleted it since the call was queued.
        overlayUpdatePending_ = false;
        if (!selection_ || !overlayInputs_) return;
        overlayInputs_->top = overlayTop();
        selection_->setInputs(*overlayInputs_);
        maskTools();
      },
      Qt::QueuedConnection);
}

// The upper limit for the context panel: below the top chrome and, when a status is shown, 8
// pixels below that too. With the chrome ending at 72 and the status at 100 the result is 108; a
// statusBottom_ of 0 counts as no status.
double QuillaryEditorComposition::overlayTop() const {
  return std::max(editor_->_topChromeBottom(), statusBottom_ > 0 ? double(statusBottom_ + 8) : 0.0);
}

// The topmost line of the chrome along the lower edge, or the editor's full height when none of it
// shows. A palette docked at the top is left out, as it would otherwise pull the result up to the
// header.
int QuillaryEditorComposition::bottomChromeTop() const {
  int top = editor_->height();
  QWidget* palette = tools_ ? tools_->palette() : nullptr;
  for (QWidget* surface : std::initializer_list<QWidget*>{
           history_, counterSurface_, fitSurface_, showTools_, cropBar_, textBar_, palette}) {
    if (surface == palette && facts().topDock) continue;
    if (const std::optional<QRect> shown = shownFrame(editor_, surface))
      top = std::min(top, shown->top());
  }
  return top;
}

void QuillaryEditorComposition::refreshPageSurface(const QuillaryEditorLayerFacts& facts) {
  QWidget* view = editor_->_nativeView;
  // Nothing behind a blocking overlay may change the notes: neither pointer nor keys reach the
  // page then, and a page shortcut (undo, paste) finds no enabled target.
  view->setAttribute(Qt::WA_TransparentForMouseEvents, facts.blocked || editor_->insertingImage());
  // Depends on the blocking overlay alone. An image insertion holds off the pointer through the
  // attribute above but leaves the view enabled.
  view->setEnabled(!facts.blocked);
  view->setAccessibleName(facts.blocked ? QString() : editor_->inputs().title);
}

// Keeps the overlay for selected PDF text in step with the state: it is made when a selection
// becomes active, fed new inputs while it lasts and deleted when it ends or a blocking overlay
// appears.
void QuillaryEditorComposition::refreshTextSelection(const QuillaryEditorLayerFacts& facts) {
  const bool shown = !facts.blocked && facts.ready && facts.pdfSelection;
  if (!shown) {
    if (textSelection_) delete textSelection_.data();
    return;
  }
  QuillaryEditor* editor = editor_;
  QuillaryTextSelectionOverlay::Inputs inputs;
  inputs.state = editor->engineState().pdfTextSelection;
  inputs.callbacks.onAction = [editor](QuillaryTextSelectionAction action, const QString& token) {
    runOn(editor, [action, token](QuillaryController& c) { return c.pdfTextAction(action, token); });
  };
  inputs.callbacks.onDone = [editor] {
    // The editor may be destroyed while the command waits for the engine, so the coroutine holds a
    // guarded pointer and checks it after the wait before touching the preferences.
    QPointer<QuillaryEditor> self(editor);
    QCoro::Task<void> run = editor->_run([self](QuillaryController& c) -> QCoro::Task<void> {
      QCoro::Task<void> ended = c.selectPdfText(false);
      co_await std::move(ended);
      if (!self) co_return;
      // Selects the tool that the preferences already hold, once the engine has left PDF text
      // selection. The order matters: the selection mode has to end before the tool is chosen
      // again.
      talvo::SharedTask<void> select = self->toolPreferences().select(self->toolPreferences().tool());
      co_await select;
    });
  };
  inputs.callbacks.onSearch = [editor](const QString& token) { QCoro::Task<void> run = editor->_searchSelectedText(token); };
  inputs.callbacks.onComment = [editor](const QString& token) { QCoro::Task<void> run = editor->_commentSelectedText(token); };
  inputs.enabled = facts.controlsEnabled && !editor->engineState().selectionBusy;
  inputs.configuration = editor->_configuration();
  inputs.top = editor->_topChromeBottom() + 8;
  inputs.bottom = 16;
  if (textSelection_) {
    textSelection_->setInputs(std::move(inputs));
  } else {
    textSelection_ = new QuillaryTextSelectionOverlay(std::move(inputs), editor);
    textSelection_->setObjectName(QStringLiteral("quillary-pdf-text-selection"));
    textSelection_->show();
  }
}

// Shows the palette and the selection overlay, or deletes both when the state leaves no room for
// them. While the key stays the same the existing widgets are kept and just the overlay's inputs
// and the insets are updated; a changed key builds the whole layer anew.
void QuillaryEditorComposition::refreshFloatingTools(const QuillaryEditorLayerFacts& facts) {
  const QuillaryState& state = editor_->engineState();
  const bool shown = !facts.blocked && !facts.reading && !state.readOnlyPreview && !facts.pdfSelection &&
                     facts.ready && !state.textEditing && !state.imageCropping;
  if (!shown) {
    if (tools_) delete tools_.data();
    // Without a key the next showing cannot be mistaken for an unchanged one, and clearing the
    // palette on the editor leaves `_dockRect` with nothing to measure.
    toolsKey_.reset();
    editor_->_setPalette(nullptr);
    return;
  }
  QuillaryEditor* editor = editor_;
  const QuillaryChromeConfiguration configuration = editor->_configuration();
  const QuillaryEditorLayout layout{QSizeF(area_.size()), vexa::ui::Environment::of(editor).targetPlatform()};
  // The key gathers values that are fixed into the palette when it is built, so a change in one of
  // them needs a new palette. A value handed over at construction but missing here stays as it was
  // until something else forces a rebuild.
  ToolsKey key;
  key.enabled = facts.controlsEnabled;
  key.showSettings = !layout.short_();
  // Records whether there are favourites, not which ones. Going from none to one rebuilds the
  // palette with a favourites strip, while going from one to two leaves the key unchanged.
  key.favorites = !editor->uxPreferences().favorites().empty();
  key.textMode = int(state.textInputMode);
  key.pageText = state.supportsPageText;
  key.locale = configuration.strings().locale().name();
  key.inputs = editor->inputChanges().value();
  std::optional<QList<QuillaryTool>> tools;
  if (state.supportedTools) tools = QList<QuillaryTool>(state.supportedTools->begin(), state.supportedTools->end());

  QuillarySelectionOverlay::Inputs overlay;
  overlay.state = quillarySelectionFacts(state);
  overlay.onAction = [editor](QuillarySelectionAction action) { QCoro::Task<void> run = editor->_selectionAction(action); };
  overlay.onStyleChanged = [editor](QString token, QuillarySelectionStylePatch patch) {
    return editor->_changeSelectionStyle(std::move(token), patch);
  };
  overlay.onChangeStickyPaper = [editor] { QCoro::Task<void> run = editor->_changeStickyPaper(); };
  overlay.trackTransient = [editor](QWidget* content, bool dismiss) { return editor->_trackTransient(content, dismiss); };
  overlay.top = overlayTop();
  overlay.configuration = configuration;
  // A copy kept for setStatusBottom(), which sends it again with a new upper limit between engine
  // states. It has to be taken before the inputs are moved into the overlay below.
  overlayInputs_ = overlay;

  // With the dock at the top the palette starts below the header: the header's frame runs from 8
  // to 60, and 72 leaves a gap of 12. Without an offset the palette keeps its bottom position.
  const std::optional<double> topOffset = facts.topDock ? std::optional<double>(72) : std::nullopt;
  // The dock position is not part of the key because setInsets() passes it to the layer that is
  // already there.
  if (tools_ && toolsKey_ == key) {
    if (selection_) selection_->setInputs(std::move(overlay));
    tools_->setInsets(0, topOffset);
    return;
  }
  // A palette made again takes over the look its predecessor drew, so its shape moves on.
  std::optional<QuillaryShapeLook> drawn;
  if (tools_ && tools_->palette() && tools_->isVisible()) drawn = tools_->palette()->shapeLook();
  // The drawn look has to be read before this, since it belongs to the palette that is deleted
  // here together with its layer.
  if (tools_) delete tools_.data();
  toolsKey_ = key;

  QuillaryToolPalette::Inputs palette;
  palette.preferences = &editor->toolPreferences();
  palette.onToolPressed = [editor](QuillaryTool tool) { QCoro::Task<void> press = editor->_toolPressed(tool); };
  palette.onStyleChanged = [editor](QuillaryTool tool, QuillaryToolStylePatch patch) {
    QuillaryToolPreferences* preferences = &editor->toolPreferences();
    // A style patch needs no controller but still goes through `_run`, so it takes the same path
    // as the engine commands.
    QCoro::Task<void> run = editor->_run([preferences, tool, patch](QuillaryController&) -> QCoro::Task<void> {
      talvo::SharedTask<void> patched = preferences->patchStyle(tool, patch);
      co_await patched;
    });
  };
  palette.enabled = key.enabled;
  palette.drawnShape = drawn;
  palette.showSettings = key.showSettings;
  // A factory that the palette calls with the parent it wants. It works on copies of the values
  // from this build, and since the text mode is part of the key, a new mode arrives with a new
  // palette and a new factory.
  palette.textModePicker = [editor, key, configuration, mode = state.textInputMode](QWidget* parent) -> QWidget* {
    QuillaryTextModePicker::Inputs picker;
    picker.mode = mode;
    picker.onChanged = [editor](QuillaryTextInputMode chosen) {
      QCoro::Task<void> change = editor->_changeTextMode(chosen);
    };
    picker.pageTextSupported = key.pageText;
    picker.enabled = key.enabled;
    picker.configuration = configuration;
    return new QuillaryTextModePicker(std::move(picker), parent);
  };
  if (key.favorites) {
    palette.favorites = [editor, enabled = key.enabled, tools, configuration](QWidget* parent) -> QWidget* {
      QuillaryFavoriteTools::Inputs favorites;
      favorites.preferences = &editor->toolPreferences();
      favorites.ux = &editor->uxPreferences();
      favorites.onRecall = [editor](QuillaryToolFavorite favorite) {
        QCoro::Task<void> recall = editor->_recallFavorite(favorite);
      };
      favorites.onManage = [editor] { QCoro::Task<void> manage = editor->_manageFavorites(); };
      favorites.enabled = enabled;
      favorites.tools = tools;
      favorites.configuration = configuration;
      return new QuillaryFavoriteTools(std::move(favorites), parent);
    };
  }
  palette.onDrawingTool = [editor] {
    // The tool is looked up at the press, not when the palette is built, so it follows drawing
    // tools chosen in between.
    QCoro::Task<void> press = editor->_toolPressed(editor->toolPreferences().lastDrawingTool());
  };
  // Copied from the overlay inputs, so this has to stay ahead of the line that moves them into the
  // selection overlay.
  palette.onTransientRoute = overlay.trackTransient;
  palette.configuration = configuration;
  palette.tools = tools;
  palette.onMoreTools = [editor] { QCoro::Task<void> all = editor->_allTools(); };
  palette.onFavorites = [editor] { QCoro::Task<void> manage = editor->_manageFavorites(); };
  auto* made = new QuillaryToolPalette(std::move(palette));
  auto* selection = new QuillarySelectionOverlay(std::move(overlay));
  selection_ = selection;

  QuillaryFloatingTools::Inputs floating;
  floating.palette = made;
  floating.overlay = selection;
  floating.margin = 12;
  floating.bottomInset = 0;
  floating.topOffset = topOffset;
  floating.onMeasured = [editor](double height) { editor->_paletteMeasured(height); };
  tools_ = new QuillaryFloatingTools(std::move(floating), editor);
  tools_->setGeometry(pageArea());
  // The pointer mask is made of the geometry of these two widgets, so it has to follow when either
  // of them moves, resizes, shows or hides.
  made->installEventFilter(this);
  selection->installEventFilter(this);
  editor->_setPalette(made);
  tools_->show();
}

// Observes without consuming: the event goes on to its target. A search surface's Move or Resize
// does not call place(), which sets that geometry itself; only its LayoutRequest does.
bool QuillaryEditorComposition::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
      if (watched == searchSurface_) {
        // The results row comes and goes with the bar's own state.
        if (event->type() == QEvent::LayoutRequest) place();
      } else {
        maskTools();
      }
      // The status and the notices keep clear of the chrome wherever it moved.
      if (editor_->layers_) editor_->layers_->chromeMoved();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// The floating layer spans the page area, but only the palette and the selection panel may
// take the pointer: strokes elsewhere reach the page below.
void QuillaryEditorComposition::maskTools() {
  if (!tools_) return;
  QRegion region;
  if (QWidget* palette = tools_->palette(); palette && palette->isVisible()) region += palette->geometry();
  if (selection_ && selection_->isVisible() && !selection_->testAttribute(Qt::WA_TransparentForMouseEvents)) {
    // In Qt an empty mask means that the widget is not masked, so the overlay's whole rectangle
    // counts then. The result is moved by the overlay's position because the mask is in the
    // layer's coordinates.
    const QRegion own = selection_->mask().isEmpty() ? QRegion(selection_->rect()) : selection_->mask();
    region += own.translated(selection_->pos());
  }
  // Setting an empty region would remove the mask and let the layer take the pointer over the
  // whole page. One pixel outside the widget, at (-2, -2), keeps a mask in place that lets strokes
  // through everywhere.
  if (region.isEmpty()) region = QRegion(0, 0, 1, 1).translated(-2, -2);
  tools_->setMask(region);
}

void QuillaryEditorComposition::refreshEditingBars(const QuillaryEditorLayerFacts& facts) {
  const QuillaryState& state = editor_->engineState();
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  const QuillaryStrings strings = configuration.strings();
  showTools_->setVisible(!facts.blocked && !state.readOnlyPreview && facts.reading && !editor_->searching() &&
                         facts.ready && !state.textEditing && !state.imageCropping);
  if (auto* show = showTools_->findChild<QPushButton*>(QStringLiteral("quillary-show-tools"))) {
    show->setEnabled(facts.controlsEnabled);
    setTip(show, strings.text(QStringLiteral("Show drawing tools")));
  }
  paint(showTools_);

  cropBar_->setVisible(!facts.blocked && state.imageCropping && facts.ready);
  const char* cropTips[] = {"Cancel crop", "Reset crop", "Apply crop"};
  for (int i = 0; i < 3; ++i) {
    // The crop buttons follow the editor's busy state directly instead of the general
    // controlsEnabled fact that the other bars use.
    editingButtons_[i]->setEnabled(!editor_->busy());
    setTip(editingButtons_[i], strings.text(QString::fromLatin1(cropTips[i])));
  }
  paint(cropBar_);

  const bool editing = !facts.blocked && state.textEditing && facts.ready;
  textBar_->setVisible(editing);
  paint(textBar_);
  if (!editing) {
    // The toolbar is dropped with the end of the edit, and its key with it, so the next text edit
    // starts with a toolbar built from its own style.
    if (textToolbar_) delete textToolbar_.data();
    textToolbarKey_.reset();
    return;
  }
  const struct {
    const char* key;
    const char* label;
  } buttons[] = {{"quillary-text-cancel", "Cancel"}, {"quillary-text-paste", "Paste text"}, {"quillary-text-done", "Done"}};
  for (const auto& entry : buttons) {
    if (auto* button = textBar_->findChild<QPushButton*>(QString::fromLatin1(entry.key))) {
      button->setText(strings.text(QString::fromLatin1(entry.label)));
      button->setEnabled(facts.controlsEnabled);
    }
  }
  textPaste_->setVisible(state.supportsTextPaste);
  // The toolbar takes its style, language and enabled state when it is built, so a change in one
  // of them replaces it. A refresh that changes none of them, such as one for the undo state,
  // keeps the widget.
  const TextBarKey key{facts.controlsEnabled, configuration.strings().locale().name(), state.textStyle};
  if (textToolbar_ && textToolbarKey_ == key) return;
  textToolbarKey_ = key;
  QuillaryEditor* editor = editor_;
  QuillaryTextToolbar::Inputs toolbar;
  toolbar.style = state.textStyle;
  toolbar.onStyle = [editor](QuillaryTextStylePatch patch) {
    runOn(editor, [patch](QuillaryController& c) { return c.formatText(patch); });
  };
  toolbar.onParagraph = [editor](QuillaryParagraphAction action) {
    runOn(editor, [action](QuillaryController& c) { return c.formatParagraph(action); });
  };
  toolbar.trackTransient = [editor](QWidget* content, bool dismiss) { return editor->_trackTransient(content, dismiss); };
  toolbar.enabled = facts.controlsEnabled;
  toolbar.configuration = configuration;
  if (textToolbar_) delete textToolbar_.data();
  auto* made = new QuillaryTextToolbar(std::move(toolbar), textBar_);
  made->setObjectName(QStringLiteral("quillary-text-toolbar"));
  // Index 0 puts the toolbar above the button row. The cast relies on buildEditingBars() having
  // given the text bar a QVBoxLayout.
  static_cast<QVBoxLayout*>(textBar_->layout())->insertWidget(0, made);
  textToolbar_ = made;
}

void QuillaryEditorComposition::refreshSidePanel(const QuillaryEditorLayerFacts& facts) {
  QuillaryController* controller = editor_->controller();
  // 0 is no panel, 1 the pages and 2 the notes. Notes need both their open flag and enough width:
  // with the flag set but wideNotes false the result is 1, and without a controller or a panel
  // width it is 0.
  const int kind = facts.sidePanelWidth > 0 && controller ? (editor_->notesPanelOpen() && facts.wideNotes ? 2 : 1) : 0;
  sidePanel_->setVisible(kind != 0);
  paint(sidePanel_);
  // The content is kept while its kind stays the same, so a refresh does not throw away the
  // navigator's own state. For kind 0 there is nothing to check, which is why it passes without
  // content.
  if (kind == sideKind_ && (kind == 0 || sideContent_)) return;
  if (sideContent_) delete sideContent_.data();
  sideKind_ = kind;
  if (kind == 0) return;
  QuillaryEditor* editor = editor_;
  const QuillaryChromeConfiguration configuration = editor->_configuration();
  auto describe = [editor](const std::exception_ptr& error) { return editor->_message(error); };
  QWidget* content = nullptr;
  if (kind == 2) {
    QuillaryNotesNavigator::Inputs notes;
    notes.controller = controller;
    notes.configuration = configuration;
    notes.describeError = describe;
    notes.onClose = [editor] {
      editor->_notesPanelOpen = false;
      editor->_rebuild();
    };
    // The notes navigator outlives many refreshes, so the configuration given above can grow old.
    // The change notifier and the provider let it fetch the current one when the host's inputs
    // change.
    notes.hostChanges = &editor->inputChanges();
    notes.configurationProvider = [editor]() -> std::optional<QuillaryChromeConfiguration> {
      return editor->_configuration();
    };
    content = new QuillaryNotesNavigator(std::move(notes), sidePanel_);
  } else {
    QuillaryPageNavigator::Inputs pages;
    pages.controller = controller;
    pages.uxPreferences = &editor->uxPreferences();
    pages.docked = true;
    pages.onPageChosen = [editor](int64_t page) -> QCoro::Task<void> {
      QCoro::Task<void> run = editor->_run([page](QuillaryController& c) { return c.goToPage(page); });
      // Waiting for the command lets the navigator's own task end after the page change has run,
      // not merely after it was started.
      co_await std::move(run);
    };
    pages.configuration = configuration;
    pages.describeError = describe;
    pages.trackTransient = [editor](QWidget* w, bool dismiss) { return editor->_trackTransient(w, dismiss); };
    content = new QuillaryPageNavigator(std::move(pages), sidePanel_);
  }
  content->setObjectName(kind == 2 ? QStringLiteral("quillary-side-notes") : QStringLiteral("quillary-side-pages"));
  sidePanel_->layout()->addWidget(content);
  sideContent_ = content;
}

void QuillaryEditorComposition::refreshSearchBar(const QuillaryEditorLayerFacts& facts) {
  QuillaryController* controller = editor_->controller();
  const bool shown = !facts.blocked && editor_->searching() && facts.ready && controller;
  searchSurface_->setVisible(shown);
  paint(searchSurface_);
  if (!shown) {
    if (searchBar_) delete searchBar_.data();
    // The editor's generation starts at 0, so -1 matches none of its values and the next showing
    // builds a new bar.
    searchGeneration_ = -1;
    return;
  }
  // Within one generation the bar stays, and with it what the reader has typed. A new generation
  // replaces it, so that the new initial query takes effect.
  if (searchBar_ && searchGeneration_ == editor_->searchGeneration()) return;
  if (searchBar_) delete searchBar_.data();
  QuillaryEditor* editor = editor_;
  QuillarySearchBar::Inputs inputs;
  inputs.controller = controller;
  inputs.configuration = editor->_configuration();
  inputs.message = [editor](const std::exception_ptr& error) { return editor->_message(error); };
  inputs.onClose = [editor] { QCoro::Task<void> close = editor->_closeSearch(); };
  inputs.initialQuery = editor->initialQuery();
  inputs.timers = editor->timers_;
  inputs.frames = &editor->frames_;
  searchBar_ = new QuillarySearchBar(std::move(inputs), searchSurface_);
  searchBar_->setObjectName(QStringLiteral("quillary-search-bar"));
  searchSurface_->layout()->addWidget(searchBar_);
  // Shown now, not when the layout gets round to it: a hidden bar counts for nothing in the
  // surface's height, which place() reads right after this.
  searchBar_->show();
  searchGeneration_ = editor_->searchGeneration();
}

void QuillaryEditorComposition::refreshBottomBar(const QuillaryEditorLayerFacts& facts) {
  const QuillaryState& state = editor_->engineState();
  const QuillaryStrings strings = editor_->_strings();
  const bool shown = !facts.blocked && !facts.reading && facts.ready && !state.textEditing && !state.imageCropping &&
                     !editor_->searching();
  history_->setVisible(shown);
  counterSurface_->setVisible(shown);
  // The fit button needs an area at least 600 wide: at 599 it is hidden and place() gives its spot
  // to the page counter.
  fitSurface_->setVisible(shown && area_.width() >= 600);
  for (QuillaryChromeSurface* surface : {history_, counterSurface_, fitSurface_}) paint(surface);
  undo_->setEnabled(facts.controlsEnabled && state.canUndo);
  redo_->setEnabled(facts.controlsEnabled && state.canRedo);
  fit_->setEnabled(facts.controlsEnabled);
  setTip(undo_, strings.text(QStringLiteral("Undo")));
  setTip(redo_, strings.text(QStringLiteral("Redo")));
  setTip(fit_, strings.text(QStringLiteral("Fit width")));
  // Set again, even unchanged, a style sheet repaints the counter.
  const QString counterStyle =
      QStringLiteral("color: %1;").arg(quillaryForeground(editor_->_configuration(), counter_).name());
  if (counter_->styleSheet() != counterStyle) counter_->setStyleSheet(counterStyle);
  refreshPageCounter();
}

// Needs nothing but the page notifier and the page count, so it can run on its own when just the
// page changed, without a full refresh. The comparison avoids relayouts for an unchanged text.
void QuillaryEditorComposition::refreshPageCounter() {
  const QString text = QStringLiteral("%1 / %2").arg(editor_->pageNotifier().value()).arg(editor_->engineState().pages);
  if (counter_->text() != text) counter_->setText(text);
}

void QuillaryEditorComposition::place() {
  // Until setGeometry() has delivered a real area there is nothing to lay out, and a refresh may
  // well come first.
  if (area_.isEmpty()) return;
  const QuillaryEditorLayerFacts now = facts();
  const int shadow = QuillaryChromeSurface::kShadow;
  const QRect page = pageArea();
  if (editor_->_nativeView->geometry() != page) editor_->_nativeView->setGeometry(page);
  if (textSelection_) textSelection_->setGeometry(page);
  if (tools_) {
    if (tools_->geometry() != page) tools_->setGeometry(page);
    maskTools();
  }
  const int w = area_.width(), h = area_.height();
  // Surfaces are placed by their visible frame; the shadow margin lies outside it.
  auto frame = [shadow](int x, int y, int width, int height) {
    return QRect(x - shadow, y - shadow, width + 2 * shadow, height + 2 * shadow);
  };
  const int bar = kBarHeight - 2 * shadow;
  header_->setGeometry(visual(frame(12, 8, std::max(0, w - 24), bar)));
  // Shares the header's origin and covers it while searching. It is at least one bar high and
  // grows with its content, for instance when the results row appears.
  searchSurface_->setGeometry(visual(frame(12, 8, std::max(0, w - 24), std::max(bar, searchSurface_->sizeHint().height() - 2 * shadow))));
  // Keeps the bottom bar clear of the palette. A palette 52 high gives 80: its margin of 12, its
  // height and a gap of 16. In an editor 800 high the bar then starts at 800 - 80 - 52 = 668. With
  // the dock at the top 16 pixels are enough.
  const int barBottom = now.topDock ? 16 : int(editor_->paletteHeight()) + 28;
  const int barTop = h - barBottom - bar;
  const int start = 12, end = w - 12 - now.sidePanelWidth;
  const int historyWidth = history_->sizeHint().width() - 2 * shadow;
  history_->setGeometry(visual(frame(start, barTop, historyWidth, bar)));
  const int fitWidth = bar;
  int counterEnd = end;
  // The counter moves aside for the fit button. In an area 1000 wide without a side panel, end is
  // 988, the button starts at 936 and the counter ends at 928; with the button hidden the counter
  // ends at 988.
  if (fitSurface_->isVisible()) {
    fitSurface_->setGeometry(visual(frame(end - fitWidth, barTop, fitWidth, bar)));
    counterEnd = end - fitWidth - 8;
  }
  // The 32 are the label's two side margins of 16. The minimum of 72 keeps the surface from
  // shrinking around short texts such as "1 / 9".
  const int counterWidth = std::max(72, counter_->sizeHint().width() + 32);
  counterSurface_->setGeometry(visual(frame(counterEnd - counterWidth, barTop, counterWidth, bar)));
  showTools_->setGeometry(visual(frame(w - 12 - bar, h - 16 - bar, bar, bar)));
  const int cropWidth = cropBar_->sizeHint().width() - 2 * shadow;
  cropBar_->setGeometry(visual(frame((w - cropWidth) / 2, h - 16 - bar, cropWidth, bar)));
  const int textHeight = std::max(52, textBar_->sizeHint().height() - 2 * shadow);
  textBar_->setGeometry(visual(frame(12, h - 8 - textHeight, std::max(0, w - 24), textHeight)));
  if (now.sidePanelWidth > 0) {
    // The panel's width includes a gap of 8 on either side. For 300 in an area 1000 wide the frame
    // is 284 wide and starts at 708, while the page ends at 700. The top of 72 leaves the header
    // free.
    const int width = now.sidePanelWidth - 16;
    sidePanel_->setGeometry(visual(frame(w - 8 - width, 72, width, std::max(0, h - 72 - 12))));
  }
}

}  // namespace quillary_vexa
