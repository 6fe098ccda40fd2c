/*
 * Builds the panels of the modal layer and shows them as routes on the root navigator. The show
 * functions wrap a child or a set of fields in a builder, push a dialog or sheet route with it and
 * return a task that ends with the route's result. Buttons inside a panel answer by closing the
 * route that holds them, and an invalid QVariant means that no answer was given. Panels compute
 * their own height for a width, since their content may sit in a scroll view, and the routes clamp
 * that height to the window.
 */
#include "design_system/app_dialogs.h"

#include "design_system/app_dialog_routes.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/result_completer.h"
#include "vexa/ui/text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

QColor brandOrDark(const QWidget* widget) { return talvoBrandText(widget); }

// The rounded, tinted square behind the header's icon. Its size comes from the icon plus a margin
// of 10 on each side, and a null icon falls back to "image".
class HeaderIconBox : public QWidget {
 public:
  HeaderIconBox(const vexa::ui::IconEntry* icon, const QColor& color, QWidget* parent)
      : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new vexa::ui::IconView(
        icon ? QString::fromLatin1(icon->name) : QStringLiteral("image"), 22, color, this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(12),
                talvoByBrightness(this, TalvoColors::tint, TalvoColors::tintDark));
  }
};

// Wraps content so that it scrolls vertically only and takes the width of the viewport. The scroll
// area owns the content from setWidget on, so callers may create it without a parent.
QScrollArea* scrollAround(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("talvo-modal-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this the scroll area and its content would paint their own background over the panel's
  // rounded surface.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(content);
  return scroll;
}

// The height a widget wants at a width, but not less than its minimum height. SheetPanel and
// AppDialogFrame add these up to find their own height.
int contentHeight(const QWidget* widget, int width) {
  const int wanted =
      widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max(wanted, widget->minimumHeight());
}

// The sheet's panel: handle, header and the child in a scroll view.
class SheetPanel : public QWidget {
 public:
  SheetPanel(AppDialogChild child, const vexa::ui::IconEntry* icon, QString title,
             QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("talvo-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(0);
    // Only reserves the space for the handle in the column; paintEvent draws the visible bar at
    // the same place.
    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("talvo-sheet-handle"));
    handle->setFixedSize(32, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    header_ = new AppModalHeader(std::move(title), icon, std::nullopt, this);
    column->addWidget(header_);
    // Has no parent here because scrollAround hands it to the scroll area.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 18);
    // The child is built with the holder as its parent. An empty builder gives an empty widget, so
    // child_ is not null for the height sum.
    child_ = child ? child(holder) : new QWidget(holder);
    holderLayout->addWidget(child_);
    scroll_ = scrollAround(holder, this);
    column->addWidget(scroll_, 1);
  }

  bool hasHeightForWidth() const override { return true; }
  // Adds what the column stacks: top margin 10, handle 4, header, child and bottom margin 18. The
  // child is measured directly because a scroll area's own hint does not give the full height of
  // its content. With a header of 70 and a child of 200 the panel wants 302.
  int heightForWidth(int width) const override {
    return 10 + 4 + contentHeight(header_, width) + contentHeight(child_, width) + 18;
  }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius{24, 24, 0, 0},
                talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
    // Matches the layout: 10 below the top and centred, so x is 284 in a sheet 600 wide.
    const QRectF handle(width() / 2.0 - 16, 10, 32, 4);
    fillRounded(painter, handle, TalvoBorderRadius::circular(4),
                talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
  }

 private:
  AppModalHeader* header_;
  QWidget* child_;
  QScrollArea* scroll_;
};

// Closes the route that holds the widget, not simply the topmost one. Does nothing when the widget
// is in no route, for example when a frame is used on its own.
void popOwnRoute(QWidget* widget, const QVariant& result) {
  if (vexa::ui::Route* route = vexa::ui::Route::of(widget)) route->close(result);
}

}  // namespace

AppModalHeader::AppModalHeader(QString title, const vexa::ui::IconEntry* icon,
                               std::optional<QColor> iconColor, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 14, 12, 14);
  row->setSpacing(0);
  row->addWidget(new HeaderIconBox(icon, iconColor.value_or(brandOrDark(this)), this));
  row->addSpacing(12);
  row->addWidget(new TalvoText(std::move(title), talvoStyle(18, 600, brandOrDark(this)), this), 1,
                 Qt::AlignVCenter);
  row->addSpacing(8);
  TalvoIconButton::Fields close;
  close.icon = vexa::ui::findIcon(u"close");
  // Closes with an invalid QVariant, which showConfirm and showInput turn into an empty optional.
  close.onPressed = [this] { popOwnRoute(this, QVariant()); };
  close.variant = TalvoIconButtonVariant::plain;
  close.size = 40;
  close.tooltip = AppDialogs::_text(QStringLiteral("close"));
  auto* button = new TalvoIconButton(std::move(close), this);
  button->setObjectName(QStringLiteral("talvo-modal-close"));
  row->addWidget(button);
}

// The buttons are in no layout; resizeEvent places them by hand, so heightForWidth must follow the
// same rules as resizeEvent.
AppDialogActions::AppDialogActions(Fields fields, QWidget* parent) : QWidget(parent) {
  TalvoButtonStyle primary = talvoPrimaryStyle(this);
  primary.minimumSize = QSize(44, 50);
  // Replaces only the background, so a dangerous action keeps the rest of the primary style.
  if (fields.confirmColor) primary.background = *fields.confirmColor;
  confirm_ = new TalvoStyledButton(fields.confirmLabel, primary, fields.onConfirm, this);
  confirm_->setObjectName(QStringLiteral("talvo-dialog-confirm"));
  cancel_ = new TalvoStyledButton(fields.cancelLabel, talvoLinkStyle(this), fields.onCancel, this);
  cancel_->setObjectName(QStringLiteral("talvo-dialog-cancel"));
}

// Text of size 16 may grow to 22 before the pair is stacked, so the limit is a text scale of
// 1.375: 1.25 gives 20 and stays side by side, 1.5 gives 24 and stacks.
bool AppDialogActions::stackedAt(int width) const {
  const qreal scale = vexa::ui::Environment::of(this).textScaleFactor();
  return width < 300 || 16 * scale > 22;
}

int AppDialogActions::heightForWidth(int width) const {
  if (stackedAt(width))
    return confirm_->heightForWidth(width) + 4 + cancel_->heightForWidth(width);
  // Takes off the gap of 12 and shares the rest, so a width of 392 gives two buttons of 190. The
  // taller one decides the height of the row.
  const int half = (width - 12) / 2;
  return std::max(confirm_->heightForWidth(half), cancel_->heightForWidth(half));
}

// 392 is the default frame width of 440 less the margins of 24 on both sides.
QSize AppDialogActions::sizeHint() const { return {392, heightForWidth(392)}; }
QSize AppDialogActions::minimumSizeHint() const { return {0, heightForWidth(392)}; }

void AppDialogActions::resizeEvent(QResizeEvent*) {
  const int w = width();
  if (stackedAt(w)) {
    const int confirmHeight = confirm_->heightForWidth(w);
    confirm_->setGeometry(0, 0, w, confirmHeight);
    cancel_->setGeometry(0, confirmHeight + 4, w, cancel_->heightForWidth(w));
    return;
  }
  const int half = (w - 12) / 2;
  const int h = height();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRect start(0, 0, half, h);
  // Measured from the right edge, so an odd leftover pixel goes into the gap: a width of 393 still
  // gives buttons of 190, with 13 between them.
  const QRect end(w - half, 0, half, h);
  // Cancel stands on the leading side and confirm on the trailing side, so the two swap in a
  // right-to-left layout.
  cancel_->setGeometry(rtl ? end : start);
  confirm_->setGeometry(rtl ? start : end);
}

// Stacks header, content and actions, with side margins of 24 around the last two. The content and
// actions passed in get their parent from the layouts here, so callers create them without one.
AppDialogFrame::AppDialogFrame(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("talvo-dialog-frame"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new AppModalHeader(fields_.title, fields_.icon, fields_.iconColor, this);
  column->addWidget(header_);
  content_ = fields_.content ? fields_.content : new QWidget;
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(24, 0, 24, 20);
  // Content that scrolls by itself should come with scrollContent false, or it ends up in two
  // nested scroll views.
  holderLayout->addWidget(fields_.scrollContent ? scrollAround(content_, holder) : content_);
  column->addWidget(holder, 1);
  actions_ = fields_.actions;
  if (actions_) {
    auto* actionHolder = new QWidget(this);
    auto* actionLayout = new QVBoxLayout(actionHolder);
    actionLayout->setContentsMargins(24, 0, 24, 20);
    actionLayout->addWidget(actions_);
    column->addWidget(actionHolder);
  }
}

// The width falls back to 440 and is capped at 560, and the height is then worked out for that
// width.
QSize AppDialogFrame::sizeHint() const {
  const int width = int(std::min<qreal>(fields_.width.value_or(440), 560));
  return {width, heightForWidth(width)};
}

// A given height is rounded and replaces the measured one. Otherwise the sum mirrors the
// constructor: 48 is the two side margins, and each 20 is a bottom margin. A header of 70, content
// of 100 and actions of 50 give 260. Either way the result stops at 720.
int AppDialogFrame::heightForWidth(int width) const {
  int height = 0;
  if (fields_.height) {
    height = int(std::round(*fields_.height));
  } else {
    height = contentHeight(header_, width) + contentHeight(content_, width - 48) + 20;
    if (actions_) height += contentHeight(actions_, width - 48) + 20;
  }
  return std::min(height, 720);
}

void AppDialogFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, rect(), TalvoBorderRadius::circular(24),
              talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
}

AppInputDialog::AppInputDialog(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* fieldHost = new QWidget;
  auto* fieldLayout = new QVBoxLayout(fieldHost);
  fieldLayout->setContentsMargins(0, 0, 0, 0);
  field_ = new TalvoTextField({}, fieldHost);
  fieldLayout->addWidget(field_);
  // Gives the field its label and callbacks, so field_ must already exist. The initial value is
  // set afterwards, when there is no error yet and onChanged has nothing to clear.
  rebuildField();
  if (fields_.initialValue) field_->controller()->setValue(*fields_.initialValue);
  AppDialogActions::Fields actions{fields_.cancelLabel, fields_.confirmLabel,
                                   [this] { popOwnRoute(this, QVariant()); },
                                   [this] { save(); }, std::nullopt};
  frame_ = new AppDialogFrame({fields_.title, fieldHost, new AppDialogActions(actions), fields_.icon,
                               fields_.iconColor, true, std::nullopt, std::nullopt},
                              this);
  layout->addWidget(frame_);
  // Giving focus to the dialog passes it on to the text input, so typing can start at once.
  setFocusProxy(field_->controller());
  field_->controller()->setFocus();
}

// Hands the field a full new set of fields, with the current errorText_ in it. Called again
// whenever the error appears or goes away; the typed text is not part of these fields.
void AppInputDialog::rebuildField() {
  TalvoTextField::Fields f;
  f.label = fields_.fieldLabel;
  f.hint = fields_.hintText;
  f.error = errorText_;
  f.action = TalvoTextAction::done;
  // The first edit after a failed save clears the error; later edits return early and rebuild
  // nothing.
  f.onChanged = [this](const QString&) {
    if (!errorText_) return;
    errorText_.reset();
    rebuildField();
  };
  f.onSubmitted = [this](const QString&) { save(); };
  field_->setFields(std::move(f));
  // The error line can change the field's height, so the layout is told to measure again.
  updateGeometry();
}

// Reached from both the confirm button and the keyboard's submit. "  Ann " closes the route with
// "Ann"; blank text keeps the dialog open and shows the error, so this path does not return an
// empty string.
void AppInputDialog::save() {
  const QString text = field_->controller()->text().trimmed();
  if (!text.isEmpty()) {
    popOwnRoute(this, text);
    return;
  }
  errorText_ = AppDialogs::_text(QStringLiteral("ui_name_required"));
  rebuildField();
}

QSize AppInputDialog::sizeHint() const { return frame_->sizeHint(); }

QString AppDialogs::_text(const QString& key) { return talvoUiText(key); }

QCoro::Task<QVariant> AppDialogs::_dialog(QWidget* context, AppDialogChild builder) {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(context);
  if (!navigator) {
    qWarning("AppDialogs: no navigator holds the context widget");
    // The caller still gets a task that completes, with the same invalid result as a dismissed
    // dialog, so awaiting it cannot hang.
    auto none = vexa::ui::ResultCompleter::create();
    none->complete(QVariant());
    return vexa::ui::ResultCompleter::wait(none);
  }
  return navigator->push(std::make_unique<AppDialogRoute>(std::move(builder)));
}

// Sizes the frame from the window at the time of the call. In a window of 1000 by 800 the default
// factor 0.75 asks for 600 high and 900 wide, and the frame then caps the width at 560. The factor
// is held between 0.2 and 0.95.
QCoro::Task<QVariant> AppDialogs::showContentDialog(QWidget* context, AppDialogChild child,
                                                    const vexa::ui::IconEntry* icon,
                                                    QString title, qreal heightFactor) {
  const QSize window = context ? context->window()->size() : QSize();
  const qreal height = window.height() * std::clamp(heightFactor, 0.2, 0.95);
  const qreal width = window.width() * 0.9;
  AppDialogChild frame = [child = std::move(child), icon, title = std::move(title), height,
                          width](QWidget* parent) -> QWidget* {
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = child ? child(holder) : new QWidget(holder);
    holderLayout->addWidget(content);
    // Not wrapped in a scroll view: the child gets a fixed height and does its own scrolling.
    return new AppDialogFrame({title, holder, nullptr, icon, std::nullopt, false, height, width},
                              parent);
  };
  return _dialog(context, std::move(frame));
}

QCoro::Task<QVariant> AppDialogs::showSheet(QWidget* context, AppDialogChild child,
                                            const vexa::ui::IconEntry* icon, QString title) {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(context);
  // Goes through _dialog only for its warning and its completed empty result; the empty builder is
  // not used, as the same lookup fails there too.
  if (!navigator) return _dialog(context, {});
  AppDialogChild panel = [child = std::move(child), icon,
                          title = std::move(title)](QWidget* parent) -> QWidget* {
    return new SheetPanel(child, icon, title, parent);
  };
  return navigator->push(std::make_unique<AppSheetRoute>(std::move(panel)));
}

QCoro::Task<std::optional<bool>> AppDialogs::showConfirm(QWidget* context, QString cancelLabel,
                                                         QString confirmLabel,
                                                         const vexa::ui::IconEntry* icon,
                                                         QString message, QString title,
                                                         bool isDangerous) {
  // Captures by value, because the builder is stored in the route and may run after the arguments
  // of this call are gone.
  AppDialogChild frame = [=](QWidget* parent) -> QWidget* {
    const QColor danger = QColor::fromRgba(TalvoColors::error);
    auto* text = new TalvoText(message, talvoStyle(15, 400, talvoMutedText(parent)));
    text->setObjectName(QStringLiteral("talvo-confirm-message"));
    // The callbacks stay null at first because they must close the route through the frame, which
    // is built just below and itself takes the actions.
    auto* actions = new AppDialogActions({cancelLabel, confirmLabel, nullptr, nullptr,
                                          isDangerous ? std::optional<QColor>(danger)
                                                      : std::nullopt});
    auto* built = new AppDialogFrame(
        {title, text, actions, icon,
         isDangerous ? danger : talvoBrandText(parent), true, std::nullopt, std::nullopt},
        parent);
    actions->cancelButton()->setOnPressed([built] { popOwnRoute(built, false); });
    actions->confirmButton()->setOnPressed([built] { popOwnRoute(built, true); });
    return built;
  };
  auto shown = _dialog(context, std::move(frame));
  const QVariant result = co_await std::move(shown);
  // The cancel button closes with false, which is a valid QVariant and comes back as false. Only a
  // close without a value ends here.
  if (!result.isValid() || result.isNull()) co_return std::nullopt;
  co_return result.toBool();
}

// A dangerous showConfirm with the delete icon; it passes the task on without awaiting it.
QCoro::Task<std::optional<bool>> AppDialogs::showDelete(QWidget* context, QString cancelLabel,
                                                        QString confirmLabel, QString message,
                                                        QString title) {
  return showConfirm(context, std::move(cancelLabel), std::move(confirmLabel),
                     vexa::ui::findIcon(u"delete"), std::move(message), std::move(title), true);
}

QCoro::Task<std::optional<QString>> AppDialogs::showInput(
    QWidget* context, QString cancelLabel, QString confirmLabel, const vexa::ui::IconEntry* icon,
    std::optional<QColor> iconColor, QString fieldLabel, QString title,
    std::optional<QString> hintText, std::optional<QString> initialValue) {
  // Filled by position in the order of the struct, where the confirm label comes before the cancel
  // label, the reverse of this function's parameters.
  AppInputDialog::Fields fields{title,     confirmLabel, cancelLabel, initialValue,
                                fieldLabel, hintText,     icon,        iconColor};
  AppDialogChild frame = [fields](QWidget* parent) -> QWidget* {
    return new AppInputDialog(fields, parent);
  };
  auto shown = _dialog(context, std::move(frame));
  const QVariant result = co_await std::move(shown);
  if (!result.isValid() || result.isNull()) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace talvo
