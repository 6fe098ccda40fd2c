// The toolbar settings panel: where the tool dock sits and whether only a stylus writes.

#include "controller/controller.h"
#include "editor/editor.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quillary_vexa {
namespace {

// A switch that never flips itself: it shows `on` as given and reports a press as the wish
// for the other value.
class PanelSwitch : public QAbstractButton {
 public:
  // The button is never made checkable, so a click only emits clicked() and on_ keeps the value
  // given here; showing the other value takes a new widget. The accessible name is set beside the
  // text, which this class paints itself.
  PanelSwitch(const QString& text, bool on, QColor accent, QColor foreground, QWidget* parent = nullptr)
      : QAbstractButton(parent), on_(on), accent_(accent), foreground_(foreground) {
    setText(text);
    setAccessibleName(text);
    setProperty("on", on);
    setMinimumHeight(52);
    setFocusPolicy(Qt::StrongFocus);
  }
  bool on() const { return on_; }
  QSize sizeHint() const override { return QSize(240, 52); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out left to right, then mirrored in a right-to-left row: the text at the start, the
    // switch at the end, "on" towards the end.
    const Qt::LayoutDirection direction = layoutDirection();
    // A painter starts in the application's direction, not the widget's: "leading" below
    // means the right edge only once it is told.
    painter.setLayoutDirection(direction);
    // Flips a rectangle about the middle of the row. In a right-to-left row 300 wide, the track at
    // x 232 to 284 moves to 300 - 284 = 16, so the 16 pixel margin is kept on the other side.
    const auto mirrored = [this, direction](const QRectF& r) {
      return direction == Qt::RightToLeft ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    const QRectF track(width() - 16 - 52, height() / 2.0 - 16, 52, 32);
    painter.setPen(foreground_);
    // The text starts at 20 and ends 8 pixels before the track: in a row 300 wide the track is at
    // 232, so the text is 204 wide and ends at 224. Longer labels wrap inside that width.
    painter.drawText(mirrored(QRectF(20, 0, track.left() - 28, height())),
                     Qt::AlignVCenter | Qt::AlignLeading | Qt::TextWordWrap, text());
    QColor off = foreground_;
    off.setAlphaF(0.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? accent_ : off);
    painter.drawRoundedRect(mirrored(track), 16, 16);
    painter.setBrush(Qt::white);
    const double knob = 24;
    // A 24 pixel knob in a 32 pixel high track leaves 4 pixels on each side. With the track at 232
    // to 284 the knob starts at 256 when on and at 236 when off, before mirroring.
    const double x = on_ ? track.right() - 4 - knob : track.left() + 4;
    painter.drawEllipse(mirrored(QRectF(x, track.top() + 4, knob, knob)));
  }

 private:
  bool on_;
  QColor accent_;
  QColor foreground_;
};

// The preference is written only after the controller's task has finished, so a call that throws
// leaves it as it was. The editor can be destroyed during the wait, hence the guarded pointer,
// tested after the co_await. The controller is held by plain reference and has to outlive the
// task.
QCoro::Task<void> sendStylusOnly(QuillaryController& controller, bool stylusOnly, QPointer<QuillaryEditor> editor) {
  QCoro::Task<void> send = controller.setStylusOnly(stylusOnly);
  co_await std::move(send);
  if (editor && !editor->_blocked()) editor->uxPreferences().setStylusOnly(stylusOnly);
}

// Finds the route from a widget inside it, so the widget must still exist when this is called. A
// widget without a route is left alone.
void closePanelOf(QWidget* widget) {
  if (vexa::ui::Route* route = vexa::ui::Route::of(widget)) route->close();
}

}  // namespace

// The rows are built from the editor's state when the builder runs, not when this method is
// called, so the builder checks again that the editor exists. With both conditions below false the
// panel has its title and no rows.
QCoro::Task<void> QuillaryEditor::_toolbarSettings() {
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    QuillaryEditor* editor = self.data();
    const QuillaryStrings strings = editor->_strings();
    const QuillaryChromeConfiguration configuration = editor->_configuration();
    const bool readOnly = editor->_state.readOnlyPreview;
    std::vector<QWidget*> rows;
    if (!readOnly && !editor->_preferences->reading()) {
      const QString text = strings.text(editor->_topDock() ? QStringLiteral("Move tools to bottom")
                                                           : QStringLiteral("Move tools to top"));
      QPointer<QWidget> where(context);
      // The dock moves first and the panel closes after it. The context is held by a guarded
      // pointer in case the move has already destroyed it.
      QWidget* move = editor->_panelAction(text, QuillaryIconSymbol::tools, [self, where] {
        if (self) self->_toggleDock();
        if (where) closePanelOf(where);
      });
      move->setObjectName(QStringLiteral("toolbar-move-tools"));
      rows.push_back(move);
    }
    if (!readOnly && editor->_state.supportsStylusOnly) {
      const QColor foreground = configuration.foregroundColor()
                                    ? QColor::fromRgba(*configuration.foregroundColor())
                                    : editor->palette().color(QPalette::WindowText);
      auto* stylus = new PanelSwitch(strings.text(QStringLiteral("Write with stylus only")),
                                     editor->_state.stylusOnly, QColor::fromRgba(configuration.accentColor()),
                                     foreground);
      stylus->setObjectName(QStringLiteral("toolbar-stylus-only"));
      // The wish is fixed when the row is built: a switch drawn off sends true, even if the state
      // changes while the panel is open. A press closes the panel, so the next opening builds a
      // switch from the current state.
      const bool wanted = !editor->_state.stylusOnly;
      QObject::connect(stylus, &QAbstractButton::clicked, stylus, [self, stylus, wanted] {
        closePanelOf(stylus);
        if (self) self->_setStylusOnly(wanted);
      });
      rows.push_back(stylus);
    }
    QWidget* body = editor->_panelList(strings.text(QStringLiteral("Toolbar settings")), context, rows);
    body->setObjectName(QStringLiteral("toolbar-settings"));
    return body;
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder));
  co_await std::move(shown);
}

// Uses the same _topDock() test that picks the row's label, so "Move tools to bottom" goes with a
// change to bottom.
void QuillaryEditor::_toggleDock() {
  _ux->setDock(_topDock() ? QuillaryDockPosition::bottom : QuillaryDockPosition::top);
}

void QuillaryEditor::_setStylusOnly(bool stylusOnly) {
  QPointer<QuillaryEditor> self(this);
  // The lambda only calls the coroutine and is not one itself. The flag and the guarded pointer
  // are thus copied into the coroutine's frame as parameters, and stay valid after the lambda is
  // gone; captures of a coroutine lambda would not.
  Command command = [stylusOnly, self](QuillaryController& controller) {
    return sendStylusOnly(controller, stylusOnly, self);
  };
  // Nothing waits for the result here. A QCoro task runs on when its handle is dropped, so the
  // command is not cancelled as this method returns.
  QCoro::Task<void> run = _run(std::move(command));
}

}  // namespace quillary_vexa
