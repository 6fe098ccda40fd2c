/*
 * Turns the editor's state into widgets laid over its page. refresh() reads that state, decides
 * which layers are visible, rebuilds the status content when its key has changed, and ends in
 * place(), which lays everything out inside the last area given to setGeometry(). inputsChanged()
 * raises a generation number, so the next refresh asks the host for its views again. Placement
 * works in both directions: the composition's chrome edges set the top of the status panel, whose
 * bottom edge is reported back for the chrome to keep below.
 */
#include "editor/editor_layers.h"

#include "chrome/editor_chrome.h"
#include "chrome/loading.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/editor_composition.h"
#include "model/localization.h"
#include "vexa/ui/child_stack.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/toasts.h"
#include "vexa/ui/toolkit_strings.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace quillary_vexa {
namespace {

// Fully opaque. The plain cover uses it unchanged, the busy cover at 80% opacity, so that the page
// still shows through.
constexpr QRgb kCoverColor = 0xFFF0F2F6;

// A box of one colour over the whole editor; it takes the pointer events that reach it.
class ColorBox : public QWidget {
 public:
  ColorBox(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}
  void setColor(QColor color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
  }

 private:
  QColor color_;
};

// The chrome surface: a rounded, outlined box in the configuration's surface colour.
class ChromeSurface : public QWidget {
 public:
  explicit ChromeSurface(QWidget* parent) : QWidget(parent) {}
  void setColors(QColor fill, QColor outline) {
    fill_ = fill;
    outline_ = outline;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = QuillaryChromeConfiguration::surfaceRadius;
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel outline inside the widget: in a box 100 wide the path
    // runs from 0.5 to 99.5, so the pen covers exactly 0 to 100 and no edge is cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill_);
    painter.setPen(QPen(outline_, 1));
    painter.drawPath(path);
  }

 private:
  // These colours are painted until setColors() is called.
  QColor fill_ = Qt::white;
  QColor outline_ = QColor(0, 0, 0, 15);
};

// The spinner of the busy cover while the editor is ready (leaving); still under reduced motion.
class Spinner : public QWidget {
 public:
  // One turn takes a second and repeats without end. Constructing the spinner doesn't start it;
  // showEvent() does.
  explicit Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    setFixedSize(36, 36);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      angle_ = value.toDouble();
      update();
    });
  }
  void setColor(QColor color) { color_ = color; }

 protected:
  // The animation runs only while the spinner is shown, so a hidden cover causes no repaints.
  // Under reduced motion it isn't started, and the arc is drawn at its current angle.
  void showEvent(QShowEvent*) override {
    if (!vexa::ui::Environment::of(this).reducedMotion()) turn_->start();
  }
  void hideEvent(QHideEvent*) override { turn_->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock, so the minus
    // sign makes the turn clockwise. At 90 degrees the start is -1440, which is six o'clock. The
    // span of 270 degrees leaves a quarter open, and the inset of 4 leaves room for the 4-wide
    // pen.
    painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), int(-angle_ * 16), 270 * 16);
  }

 private:
  QVariantAnimation* turn_;
  QColor color_ = QColor(0x29, 0x5C, 0xDB);
  double angle_ = 0;
};

// A colour that is set keeps its own alpha; the fallback is used only when none is set.
QColor colorOr(const std::optional<quint32>& color, QColor fallback) {
  return color ? QColor::fromRgba(*color) : fallback;
}

// Without a progress holder from the host, the indicator gets a localized label and no host value.
QuillaryLoadingProgress openingProgress(const QuillaryEditor& editor) {
  if (const auto& holder = editor.inputs().progress) return holder->value();
  return QuillaryLoadingProgress{editor._strings().text(QStringLiteral("Opening document…"))};
}

}  // namespace

// Builds each layer once; later calls only show, hide, move and fill them. Which ones are visible
// is left to refresh().
QuillaryEditorLayers::QuillaryEditorLayers(QuillaryEditor* editor) : QObject(editor), editor_(editor) {
  plainCover_ = new ColorBox(QColor::fromRgba(kCoverColor), editor);
  plainCover_->setObjectName(QStringLiteral("quillaryPlainCover"));

  QColor busy = QColor::fromRgba(kCoverColor);
  busy.setAlphaF(0.8);
  busyCover_ = new ColorBox(busy, editor);
  busyCover_->setObjectName(QStringLiteral("quillaryBusyCover"));
  auto* busyLayout = new QVBoxLayout(busyCover_);
  busyLayout->setAlignment(Qt::AlignCenter);
  // The member is a plain QWidget pointer because Spinner is known only in this source file, so
  // the colour is set through the local variable.
  auto* spinner = new Spinner(busyCover_);
  spinner->setColor(QColor::fromRgba(editor->inputs().configuration.accentColor()));
  spinner_ = spinner;
  spinner_->setObjectName(QStringLiteral("quillaryBusySpinner"));
  // Spinner and indicator share one centred layout. refreshBusyCover() shows one of the two, and
  // the hidden one takes no room.
  busyLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  const QuillaryChromeConfiguration& configuration = editor->inputs().configuration;
  indicator_ = new QuillaryLoadingIndicator(
      openingProgress(*editor), QColor::fromRgba(configuration.accentColor()),
      colorOr(configuration.foregroundColor(), editor->palette().color(QPalette::WindowText)),
      busyCover_);
  indicator_->setObjectName(QStringLiteral("quillaryOpeningProgress"));
  indicator_->setMaximumWidth(360);
  indicator_->setMinimumWidth(240);
  busyLayout->addWidget(indicator_, 0, Qt::AlignCenter);

  auto* panel = new ChromeSurface(editor);
  statusPanel_ = panel;
  statusPanel_->setObjectName(QStringLiteral("quillaryStatusPanel"));
  auto* panelLayout = new QVBoxLayout(statusPanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  statusScroll_ = new QScrollArea(statusPanel_);
  statusScroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the panel, so long messages wrap and scroll vertically, with
  // no horizontal bar needed.
  statusScroll_->setWidgetResizable(true);
  statusScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statusScroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  panelLayout->addWidget(statusScroll_);

  blockedLayer_ = new ColorBox(editor->palette().color(QPalette::Window), editor);
  blockedLayer_->setObjectName(QStringLiteral("quillaryBlockedLayer"));
  // The failure box and the back button's surface are children of the blocked layer, so they
  // disappear with it.
  closeFailure_ = new ChromeSurface(blockedLayer_);
  closeFailure_->setObjectName(QStringLiteral("quillaryBlockedCloseFailure"));
  auto* failureLayout = new QVBoxLayout(closeFailure_);
  failureLayout->setContentsMargins(16, 12, 16, 12);
  closeFailureText_ = new QLabel(closeFailure_);
  closeFailureText_->setWordWrap(true);
  failureLayout->addWidget(closeFailureText_);
  backSurface_ = new ChromeSurface(blockedLayer_);
  back_ = backButton(backSurface_, QStringLiteral("quillaryBlockedBack"));
  noticeArea_ = new QWidget(editor);
  noticeArea_->setObjectName(QStringLiteral("quillaryNoticeArea"));
  noticeArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noticeArea_->setFocusPolicy(Qt::NoFocus);
  // It serves only as a rectangle for the toast host, so it starts beneath its siblings, and
  // stackLayers() doesn't raise it.
  noticeArea_->lower();

  followProgress();
}

// There is nothing to delete here: the editor is the parent of this object and of the layers, and
// Qt's ownership removes them.
QuillaryEditorLayers::~QuillaryEditorLayers() = default;

// Makes the button without text or icon; dressBackButton() adds those. The 44-pixel button and its
// margins of 4 fill the 52 by 52 surface set in place().
QToolButton* QuillaryEditorLayers::backButton(QWidget* surface, const QString& name) {
  auto* layout = new QHBoxLayout(surface);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* button = new QToolButton(surface);
  button->setObjectName(name);
  button->setFixedSize(44, 44);
  button->setAutoRaise(true);
  layout->addWidget(button);
  QObject::connect(button, &QToolButton::clicked, this, [this] {
    QCoro::Task<void> leave = editor_->_leave();
  });
  return button;
}

// Runs at each refresh while the editor is blocked, so the tooltip and accessible name follow the
// current language.
void QuillaryEditorLayers::dressBackButton(QToolButton* button, const QString& iconName) {
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  const QString backText = configuration.strings().text(QStringLiteral("Back"));
  button->setToolTip(backText);
  button->setAccessibleName(backText);
  // Looking the icon up by its object name keeps repeated refreshes from piling up icons on the
  // button.
  if (!button->findChild<QWidget*>(iconName)) {
    QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::back, std::nullopt, 23, button);
    icon->setObjectName(iconName);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the 24-pixel icon in the 44-pixel button: (44 - 24) / 2 = 10.
    icon->setGeometry(10, 10, 24, 24);
    // A child made after its parent is shown stays hidden until shown itself.
    icon->show();
  }
}

// Doesn't refresh anything but the progress by itself. The new generation no longer matches the
// one in statusKey_ or overlayGeneration_, so the next refresh() rebuilds what those guard.
void QuillaryEditorLayers::inputsChanged() {
  ++inputsGeneration_;
  followProgress();
}

void QuillaryEditorLayers::followProgress() {
  // The old subscription must end first, or a replaced holder could go on writing to the
  // indicator.
  progressListener_.cancel();
  indicator_->setProgress(openingProgress(*editor_));
  if (const auto& holder = editor_->inputs().progress) {
    // The callback holds the holder weakly, so the subscription doesn't keep alive an object that
    // belongs to the host.
    std::weak_ptr<QuillaryProgressHolder> weak = holder;
    progressListener_ = holder->addListener([this, weak] {
      if (auto held = weak.lock()) indicator_->setProgress(held->value());
    });
  }
}

void QuillaryEditorLayers::setGeometry(const QRect& area) {
  area_ = area;
  place();
}

void QuillaryEditorLayers::chromeMoved() { place(); }

// Takes a rectangle laid out for left-to-right and mirrors it within area_ when the editor runs
// right-to-left. In an area 800 wide starting at 0, a box at x 12 and 52 wide moves to x 736.
QRect QuillaryEditorLayers::visual(const QRect& rect) const {
  return QStyle::visualRect(editor_->layoutDirection(), area_, rect);
}

// Visibility has to be settled before place(), which skips hidden widgets. Being blocked overrides
// both covers; otherwise busy shows the busy cover, idle but not ready the plain one, and idle and
// ready neither.
void QuillaryEditorLayers::refresh() {
  const bool blocked = editor_->_blocked();
  plainCover_->setVisible(!blocked && !editor_->busy() && !editor_->ready());
  busyCover_->setVisible(!blocked && editor_->busy());
  refreshBusyCover();
  refreshStatusPanel();
  refreshBlockedLayer();
  place();
}

void QuillaryEditorLayers::stackLayers(vexa::ui::ChildStack& stack) const {
  // Bottom to top: covers, status panel, blocked layer.
  stack.raise(plainCover_);
  stack.raise(busyCover_);
  stack.raise(statusPanel_);
  stack.raise(blockedLayer_);
}

void QuillaryEditorLayers::refreshBusyCover() {
  // A ready editor that is busy shows the spinner; one still opening shows its progress.
  spinner_->setVisible(editor_->ready());
  indicator_->setVisible(!editor_->ready());
}

void QuillaryEditorLayers::refreshStatusPanel() {
  const QuillaryEditorInputs& inputs = editor_->inputs();
  // An error takes the panel over from the host's status view, and appears even when showStatus is
  // off.
  const bool failure = static_cast<bool>(editor_->error());
  const bool shown = !editor_->_blocked() && (failure || (inputs.status && inputs.showStatus));
  statusPanel_->setVisible(shown);
  // The key and the built content survive hiding, so a panel that returns with an equal key is
  // reused.
  if (!shown) return;
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  // The cast holds because the constructor makes this widget a ChromeSurface. Colours stay outside
  // the key, since changing them needs a repaint and no rebuild.
  static_cast<ChromeSurface*>(statusPanel_)
      ->setColors(colorOr(configuration.surfaceColor(), editor_->palette().color(QPalette::Base)),
                  colorOr(configuration.outlineColor(), QColor(0, 0, 0, 15)));
  StatusKey key;
  key.failure = failure;
  key.inputsGeneration = inputsGeneration_;
  if (failure) {
    key.error = editor_->error();
    key.message = editor_->_message(key.error);
    if (editor_->ready()) {
      // Once the editor is ready, a native error or a failed save offers saving again, disabled
      // while busy. Other errors can only be dismissed, which stays possible while busy.
      const bool retrySave = editor_->_nativeError() != nullptr ||
                             editor_->engineState().saveState == QLatin1String("failed");
      key.action = retrySave ? 2 : 1;
      key.actionEnabled = retrySave ? !editor_->busy() : true;
    } else if (inputs.retryOpening) {
      // Without the host's retryOpening the action stays 0 and the message stands alone.
      key.action = 3;
      key.actionEnabled = !editor_->busy() && !editor_->closed();
    }
    const double scale = vexa::ui::Environment::of(editor_).textScaleFactor();
    // The 24 is the 12-pixel margin on both sides, so the action sits beside the message from an
    // area width of 384. Text scale matters too: 1.5 gives 14 * 1.5 = 21 and still fits, 1.6 gives
    // 22.4 and stacks them.
    key.sideBySide = area_.width() - 24 >= 360 && 14 * scale <= 21;
  }
  // An equal key keeps the existing widgets, and with them focus and scroll position. Errors
  // compare by identity: two exceptions with the same text are different keys.
  if (statusBuilt_ && key == statusKey_) return;
  statusKey_ = key;
  statusBuilt_ = true;
  buildStatusContent(key);
}

void QuillaryEditorLayers::buildStatusContent(const StatusKey& key) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("quillaryStatusContent"));
  const QuillaryEditorInputs& inputs = editor_->inputs();
  if (!key.failure) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 8, 12, 8);
    // The host's factory is set here, because without a failure the panel is shown only if
    // inputs.status exists. It may return null, which leaves the content empty.
    QWidget* status = inputs.status(content);
    if (status) {
      status->setObjectName(status->objectName().isEmpty() ? QStringLiteral("quillaryHostStatus")
                                                          : status->objectName());
      layout->addWidget(status);
    }
    // The scroll area takes ownership of the content and deletes the previous one, so no pointer
    // into the old content may be kept.
    statusScroll_->setWidget(content);
    return;
  }
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  // The casts give both branches one type, which the conditional expression needs.
  QBoxLayout* layout = key.sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(content))
                                      : static_cast<QBoxLayout*>(new QVBoxLayout(content));
  layout->setContentsMargins(16, 8, 8, 8);
  auto* message = new QLabel(key.message, content);
  message->setObjectName(QStringLiteral("quillaryStatusMessage"));
  message->setWordWrap(true);
  QFont font = message->font();
  font.setPixelSize(13);
  message->setFont(font);
  message->setStyleSheet(QStringLiteral("color: %1;").arg(
      colorOr(configuration.foregroundColor(), editor_->palette().color(QPalette::WindowText)).name()));
  layout->addWidget(message, 1);
  QWidget* action = nullptr;
  if (key.action == 1) {
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("quillaryStatusClose"));
    close->setFixedSize(44, 44);
    close->setAutoRaise(true);
    close->setToolTip(vexa::ui::closeButtonTooltip(configuration.strings().locale()));
    close->setAccessibleName(close->toolTip());
    auto* icon = configuration.symbolIcon(QuillaryIconSymbol::close, std::nullopt, 23, close);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setGeometry(10, 10, 24, 24);
    QObject::connect(close, &QToolButton::clicked, this, [this] { editor_->_clearError(); });
    action = close;
  } else if (key.action == 2 || key.action == 3) {
    const bool save = key.action == 2;
    auto* button = new QPushButton(save ? configuration.retrySaveLabel()
                                        : configuration.retryOpeningLabel(),
                                   content);
    button->setObjectName(save ? QStringLiteral("quillaryRetrySave")
                               : QStringLiteral("quillaryRetryOpening"));
    button->setFlat(true);
    button->setEnabled(key.actionEnabled);
    button->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                              .arg(QColor::fromRgba(configuration.accentColor()).name()));
    if (save) {
      QObject::connect(button, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> run = editor_->_run(
            [](QuillaryController& controller) { return controller.save(); }, true, true);
      });
    } else {
      QObject::connect(button, &QPushButton::clicked, this, [this] {
        // The callback is read at the click, so _leave() receives the one the host has set by
        // then.
        QCoro::Task<void> leave = editor_->_leave(editor_->inputs().retryOpening);
      });
    }
    action = button;
  }
  if (action) layout->addWidget(action, 0, key.sideBySide ? Qt::AlignVCenter : Qt::AlignRight);
  statusScroll_->setWidget(content);
}

void QuillaryEditorLayers::refreshBlockedLayer() {
  const QuillaryEditorInputs& inputs = editor_->inputs();
  const bool blocked = editor_->_blocked();
  blockedLayer_->setVisible(blocked);
  if (!blocked) {
    if (overlay_) delete overlay_.data();
    // Real generations start at 0, so -1 matches none and the next block builds a new overlay.
    overlayGeneration_ = -1;
    return;
  }
  if (overlayGeneration_ != inputsGeneration_) {
    if (overlay_) delete overlay_.data();
    overlay_ = inputs.blockingOverlay(blockedLayer_);
    if (overlay_) overlay_->show();
    // Recorded even when the host returned null, so it isn't asked again until its inputs change.
    overlayGeneration_ = inputsGeneration_;
  }
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  closeFailure_->setVisible(editor_->closeFailed());
  closeFailureText_->setText(configuration.blockedCloseFailureLabel());
  back_->setEnabled(!editor_->busy() || editor_->openingMayBeLeft());
  dressBackButton(back_, QStringLiteral("quillaryBackIcon"));
  // Keeps the host's overlay beneath the close failure and the back button, which must stay
  // reachable.
  if (overlay_) overlay_->lower();
}

void QuillaryEditorLayers::place() {
  const QRect whole = area_;
  plainCover_->setGeometry(whole);
  busyCover_->setGeometry(whole);
  blockedLayer_->setGeometry(whole);
  // The overlay is a child of the blocked layer, so its coordinates start at 0,0 and not at the
  // corner of area_.
  if (overlay_) overlay_->setGeometry(QRect(QPoint(0, 0), whole.size()));
  const int width = std::max(0, whole.width() - 24);
  if (statusPanel_->isVisible()) {
    QWidget* content = statusScroll_->widget();
    // heightForWidth() gives -1 when the content's height doesn't depend on its width; the size
    // hint is used then.
    const int wanted = content ? content->heightForWidth(width) : 0;
    // A box layout's height for a width can fall below its items' minimum heights (the host's
    // buttons): taking the larger keeps the panel from scrolling by a few pixels.
    const int minimum = content ? content->minimumSizeHint().height() : 0;
    const int natural =
        std::max(wanted > 0 ? wanted : (content ? content->sizeHint().height() : 0), minimum);
    // The panel takes at most a quarter of the area and scrolls beyond that. In a height of 800
    // the cap is 200: content of 120 gives 122, content of 300 gives 200.
    const int height = std::max(std::min(natural + 2, int(whole.height() * 0.25)), 0);
    // Below the header, and below whatever else hangs there: the search bar's results, a dock
    // moved to the top. The selection's context panel keeps below the status in turn.
    QuillaryEditorComposition& chrome = editor_->composition();
    // A header edge at 50 leaves the top at 64; an edge at 90 moves it to 98.
    const int top = std::max(64, chrome.underHeaderBottom() + 8);
    statusPanel_->setGeometry(visual(QRect(12, top, width, height)));
    chrome.setStatusBottom(top + height);
  } else {
    // Zero releases the room, so the chrome doesn't stay below a panel that is hidden.
    editor_->composition().setStatusBottom(0);
  }
  if (closeFailure_->isVisible()) {
    closeFailure_->setGeometry(
        visual(QRect(12, 64, width, closeFailure_->heightForWidth(width) > 0
                                          ? closeFailure_->heightForWidth(width)
                                          : closeFailure_->sizeHint().height())));
  }
  // Ends at y 60, just above the close failure, which starts at 64.
  backSurface_->setGeometry(visual(QRect(12, 8, 52, 52)));
  placeNoticeArea();
}

void QuillaryEditorLayers::placeNoticeArea() {
  const QuillaryEditorComposition& chrome = editor_->composition();
  const QRect page = chrome.pageArea();
  const int top = std::max(page.top(), std::max(60, chrome.underHeaderBottom()));
  // QRect::bottom() is the last row inside the rectangle, hence the added 1. A page from 0 with
  // height 600, header edge 50 and bottom chrome at 540 gives notices from 60 to 540, 480 high.
  // When the chrome edges cross, the height becomes 0 and the area is hidden.
  const int bottom = std::min(page.bottom() + 1, chrome.bottomChromeTop());
  const QRect notices(page.left(), top, page.width(), std::max(0, bottom - top));
  if (noticeArea_->geometry() != notices) noticeArea_->setGeometry(notices);
  const bool shown =
      editor_->isVisible() && !editor_->_blocked() && editor_->ready() && !notices.isEmpty();
  noticeArea_->setVisible(shown);
  if (!shown) return;
  vexa::ui::ToastHost& host = vexa::ui::ToastHost::of(editor_);
  // The toast host is told only when it still uses another area.
  if (host.contentArea() != noticeArea_) host.setContentArea(noticeArea_);
}

}  // namespace quillary_vexa
