// The one way the editor opens a chrome panel over the page, its standard body and rows, and
// the toolbar settings panel.

#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/responsive_editor_chrome.h"
#include "model/localization.h"
#include "model/ux_preferences.h"
#include "model/tool_preferences.h"
#include "utils/exceptions.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillary_vexa {
namespace {

// A chrome panel's dialog route: a light barrier, the adaptive panel placed by its own rules,
// fading in while it slides up from 2.5 % of its height.
class ChromePanelRoute : public vexa::ui::ModalRoute {
 public:
  using PanelMaker = std::function<QuillaryAdaptivePanel*()>;
  using Wrapper = std::function<QWidget*(QWidget* panel)>;

  // The build lambda captures this while makePanel_ and wrap_ are not yet set, so the base class
  // must not call it before the constructor has finished.
  ChromePanelRoute(PanelMaker makePanel, Wrapper wrap, int durationMs)
      : ModalRoute([this](QWidget* parent) { return build(parent); },
                   vexa::ui::BarrierOptions{QColor(0, 0, 0, 31), true, {}},
                   vexa::ui::RouteSettings{QStringLiteral("quillary-chrome-panel"), {}}),
        makePanel_(std::move(makePanel)),
        wrap_(std::move(wrap)),
        durationMs_(durationMs) {}

  vexa::ui::RouteTransition transition() const override { return vexa::ui::RouteTransition::fade; }
  int transitionDurationMs() const override { return durationMs_; }

 protected:
  // The panel's own frame is widened by the shadow margin on each side, so the shadow has room
  // inside the route's content. The result is empty before build() has run or once the panel is
  // gone.
  QRect contentGeometry(const QRect& area, const QWidget*) const override {
    if (!panel_) return {};
    const int margin = QuillaryAdaptivePanel::kShadowMargin;
    return panel_->placement(area.size()).frame.toAlignedRect().adjusted(-margin, -margin, margin, margin);
  }
  // The offset shrinks to nothing as t goes from 0 to 1. For a settled height of 400 it is 10
  // pixels at t = 0, 5 at t = 0.5 and 0 at t = 1.
  QPoint contentOffset(qreal t, const QRect& settled) const override {
    return QPoint(0, qRound((1.0 - t) * 0.025 * settled.height()));
  }

 private:
  // panel_ keeps the inner panel even when a wrapper is shown, because contentGeometry() asks the
  // panel, not the wrapper, where it belongs.
  QWidget* build(QWidget* parent) {
    panel_ = makePanel_();
    QWidget* shown = wrap_ ? wrap_(panel_) : panel_.data();
    shown->setParent(parent);
    return shown;
  }

  PanelMaker makePanel_;
  Wrapper wrap_;
  int durationMs_;
  QPointer<QuillaryAdaptivePanel> panel_;
};

// A panel row: the symbol, the text, rounded 12, side margins 4.
class PanelAction : public QPushButton {
 public:
  PanelAction(const QString& text, QWidget* icon, QColor foreground, bool enabled)
      : enabled_(enabled) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(48);
    setEnabled(enabled);
    setAccessibleName(text);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 12px;"
                                 " text-align: left; margin: 0 4px; }"
                                 "QPushButton:hover { background: rgba(0,0,0,14); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(16);
    icon->setParent(this);
    // The icon and the label let mouse events through, so a click on either lands on the button
    // beneath them.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* label = new QLabel(text, this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor shown = foreground;
    // A style sheet colour does not follow the widget's disabled state, so the fade is put into
    // the colour itself and written with its alpha.
    if (!enabled) shown.setAlphaF(0.38);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(shown.name(QColor::HexArgb)));
    row->addWidget(label, 1);
  }

 private:
  bool enabled_;
};

QCoro::Task<void> awaitFocus(QuillaryController* controller) {
  QCoro::Task<void> focus = controller->focusChrome();
  co_await std::move(focus);
}

}  // namespace

// Focuses the chrome, pushes the panel's route and finishes when that route closes.
// _presentingChrome stays set for the whole time, so a second call meanwhile returns at once; each
// way out with the editor still mounted has to clear it, or no panel could open again.
QCoro::Task<void> QuillaryEditor::_presentChrome(PanelBuilder builder, std::optional<QRectF> anchor,
                                                 bool scrollable) {
  if (_presentingChrome || !mounted_.isMounted() || _blocked() || _leaving) co_return;
  const talvo::MountedToken alive = mounted_.token();
  _presentingChrome = true;
  if (_controller) {
    std::exception_ptr failure;
    try {
      QCoro::Task<void> focus = awaitFocus(_controller);
      co_await std::move(focus);
    } catch (...) {
      failure = std::current_exception();
    }
    // The token comes before any member, since the editor may have been destroyed during the wait.
    if (!alive) co_return;
    if (failure) {
      _presentingChrome = false;
      _reportFailure(failure, QuillaryEditorFailurePhase::command);
      _error = failure;
      _rebuild();
      co_return;
    }
  }
  if (!alive) co_return;
  // The focus request may have taken a while, so the conditions checked on entry are checked again
  // before anything is shown.
  if (_blocked() || _leaving || _closed) {
    _presentingChrome = false;
    co_return;
  }
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
  if (!navigator) {
    // The flag is cleared before the throw, so a later call is not turned away.
    _presentingChrome = false;
    throw talvo::StateError(QStringLiteral("No navigator holds the editor"));
  }
  const QuillaryChromeConfiguration configuration = _configuration();
  const int duration = static_cast<int>(configuration.animationDuration(this).count());
  QuillaryAdaptivePanel::Inputs inputs{std::move(builder), configuration, anchor, 380, scrollable,
                                       &_chromeRefresh, QPointer<QObject>(this)};
  QPointer<QuillaryEditor> self(this);
  auto makePanel = [inputs]() { return new QuillaryAdaptivePanel(inputs); };
  // The wrapper runs when the route builds its content, not here, so it reaches the editor through
  // a guarded pointer and falls back to the bare panel if the editor is gone.
  auto wrap = [self](QWidget* panel) -> QWidget* { return self ? self->_trackTransient(panel, true) : panel; };
  auto route = std::make_unique<ChromePanelRoute>(std::move(makePanel), std::move(wrap), duration);
  // The pointer is taken before push() receives the route. It lets the destructor remove a panel
  // that is still open, and the clean-up below find this entry again.
  QPointer<vexa::ui::Route> held(route.get());
  _presentedChromeRoutes.push_back(held);
  std::exception_ptr failure;
  try {
    QCoro::Task<QVariant> shown = navigator->push(std::move(route));
    co_await std::move(shown);
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive) {
    // Entries whose route has already been destroyed are swept out along with this one.
    std::erase_if(_presentedChromeRoutes, [&held](const QPointer<vexa::ui::Route>& route) {
      return route.isNull() || route == held;
    });
    _presentingChrome = false;
  }
  if (failure) std::rethrow_exception(failure);
}

// Several rebuilds within one frame lead to a single refresh of the open panel. The counter's
// value has no meaning of its own; raising it by one is what makes it a change.
void QuillaryEditor::_scheduleChromeRefresh() {
  if (_chromeRefreshScheduled) return;
  _chromeRefreshScheduled = true;
  _afterFrame([this] {
    _chromeRefreshScheduled = false;
    // The panel may have closed between the request and the end of the frame.
    if (_presentingChrome) _chromeRefresh.setValue(_chromeRefresh.value() + 1);
  });
  frames_.requestFrame();
}

QWidget* QuillaryEditor::_panelList(const QString& title, QWidget* context, const std::vector<QWidget*>& rows) {
  auto* body = new QWidget(context);
  body->setObjectName(QStringLiteral("quillary-panel-list"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QPointer<QWidget> where(body);
  // The route is looked up from the body at the moment of the click, so the list can be built
  // before it belongs to any route. The guarded pointer covers a body that has been destroyed by
  // then.
  column->addWidget(new QuillaryPanelHeading(title, _configuration(), [where] {
    if (!where) return;
    if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close();
  }, body));
  for (QWidget* row : rows) {
    row->setParent(body);
    column->addWidget(row);
  }
  // The stretch takes up spare height, which keeps the rows together at the top.
  column->addStretch(1);
  return body;
}

QWidget* QuillaryEditor::_panelAction(const QString& text, QuillaryIconSymbol symbol, std::function<void()> onTap,
                                      bool enabled) {
  const QuillaryChromeConfiguration configuration = _configuration();
  const QColor foreground = configuration.foregroundColor() ? QColor::fromRgba(*configuration.foregroundColor())
                                                            : palette().color(QPalette::WindowText);
  auto* row = new PanelAction(text, configuration.symbolIcon(symbol, foreground, 24), foreground, enabled);
  QObject::connect(row, &QPushButton::clicked, row, [onTap, enabled] {
    if (enabled && onTap) onTap();
  });
  return row;
}

// The rectangle is in the navigator's coordinates, or the window's if there is no navigator. A
// palette that is missing, hidden or empty gives no rectangle, so callers must cope without an
// anchor.
std::optional<QRectF> QuillaryEditor::_dockRect() const {
  QWidget* palette = _paletteKey.data();
  if (!palette || !palette->isVisible() || palette->size().isEmpty()) return std::nullopt;
  QWidget* space = vexa::ui::Navigator::rootOf(this);
  if (!space) space = window();
  const QPoint topLeft = palette->mapTo(space, QPoint(0, 0));
  return QRectF(topLeft, QSizeF(palette->size()));
}

}  // namespace quillary_vexa
