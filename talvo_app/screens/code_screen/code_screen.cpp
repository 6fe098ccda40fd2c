/*
 * Shows the page where a course code is typed, and redeems it. The constructor creates the field
 * and the button bare, and rebuildControls fills both from busy_ and errorKey_; setState changes
 * those two and fills them again. Submitting the field and pressing the button lead to the same
 * _apply, which checks the text, locks the controls, redeems the code for the module and subject
 * held by the appbar cubit, and closes the route when that succeeds. The page may be destroyed
 * during that wait, so _apply asks a mounted token before touching it again.
 */
#include "screens/code_screen/code_screen.h"

#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "repository/commerce_repositories.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/message_cubit.h"
#include "state/navigator_cubit.h"
#include "theme/talvo_colors.h"
#include "utils/error_reporting.h"
#include "vexa/ui/asset_images.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/text_field.h"
#include "widgets/form_helpers.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {
namespace {

constexpr qreal kMaxWidth = 600;
constexpr int kIllustrationHeight = 150;
constexpr int kFallbackIcon = 72;

const vexa::ui::IconEntry* codeIcon() { return vexa::ui::findIcon(u"redeemCode"); }

// The page's picture, loaded once it is in a window (the bundle comes from its parents); the
// code icon in the brand colour when the bundle has no picture.
class CodeIllustration final : public QWidget {
 public:
  explicit CodeIllustration(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("code-screen-illustration"));
    setFixedHeight(kIllustrationHeight);
    fallback_ = new vexa::ui::IconView(u"redeemCode", kFallbackIcon,
                                       QColor::fromRgba(TalvoColors::brand), this);
    fallback_->setObjectName(QStringLiteral("code-screen-illustration-fallback"));
    // Hidden until the first show has settled whether there is a picture.
    fallback_->hide();
  }

 protected:
  void showEvent(QShowEvent*) override {
    // A show event comes each time the page reappears; the flag is set before the attempt, so a
    // missing picture isn't looked for again.
    if (loaded_) return;
    loaded_ = true;
    if (const vexa::AssetBundle* bundle = assetBundleOf(this))
      image_ = vexa::ui::assetImage(*bundle, QStringLiteral("assets/images/illustrations/coupon_code.png"));
    // No bundle and no picture both leave image_ null, and the icon steps in for either.
    fallback_->setVisible(image_.isNull());
    placeFallback();
  }
  // The icon is in no layout, so it has to be centred again by hand at each new size.
  void resizeEvent(QResizeEvent*) override { placeFallback(); }
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the picture inside the widget without distortion: 400 x 200 in a widget of 560 x 150
    // becomes 300 x 150, drawn from x = 130. QWidget:: is needed because the local `size` hides
    // the method here.
    const QSizeF size = QSizeF(image_.size()).scaled(QSizeF(QWidget::size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, 0), size), image_);
  }

 private:
  void placeFallback() {
    // At 560 x 150 the 72-pixel icon lands at x = 244, y = 39.
    fallback_->setGeometry((width() - kFallbackIcon) / 2, (height() - kFallbackIcon) / 2,
                           kFallbackIcon, kFallbackIcon);
  }

  QImage image_;
  bool loaded_ = false;
  vexa::ui::IconView* fallback_ = nullptr;
};

}  // namespace

CodeScreen::CodeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("code-screen"));
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 24, 20, 24);
  column->setSpacing(16);
  column->addWidget(new CodeIllustration(body));

  auto* heading = new TalvoText(talvoUiText(QStringLiteral("course_code_heading")),
                                talvoStyle(20, 700, talvoBrandText(body)), body, Qt::AlignHCenter);
  heading->setObjectName(QStringLiteral("code-screen-heading"));
  column->addWidget(heading);
  auto* subtitle = new TalvoText(talvoUiText(QStringLiteral("course_code_subtitle")),
                                 talvoStyle(14, 400, talvoMutedText(body)), body, Qt::AlignHCenter);
  column->addWidget(subtitle);

  field_ = new TalvoTextField(TalvoTextField::Fields{}, body);
  field_->setObjectName(QStringLiteral("code-screen-field"));
  column->addWidget(field_);

  button_ = new TalvoButton(TalvoButton::Fields{}, body);
  button_->setObjectName(QStringLiteral("code-screen-apply"));
  column->addWidget(button_);
  // Takes the spare height, so the controls stay together at the top of a tall window.
  column->addStretch(1);
  // Has to come after both controls exist, since it dereferences field_ and button_.
  rebuildControls();

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("code-screen-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so text wraps; the horizontal bar can then stay off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* centred = new TalvoPageWidth(body, kMaxWidth);
  talvoScrollContent(scroll, centred);

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("course_code_title"));
  frame.body = scroll;
  frame.maxWidth = kMaxWidth;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(std::move(frame), this));
}

// Turns the tokens handed out by mounted_ false, so an _apply still waiting leaves the destroyed
// page alone.
CodeScreen::~CodeScreen() { mounted_.unmount(); }

// Both values are replaced together: a caller that wants to keep one passes its current value, and
// an empty key removes the error.
void CodeScreen::setState(bool busy, const QString& errorKey) {
  busy_ = busy;
  errorKey_ = errorKey;
  rebuildControls();
}

void CodeScreen::rebuildControls() {
  TalvoTextField::Fields fields;
  fields.label = talvoUiText(QStringLiteral("course_code_title"));
  fields.hint = talvoUiText(QStringLiteral("Enter the code"));
  if (!errorKey_.isEmpty()) fields.error = talvoUiText(errorKey_);
  fields.prefixIcon = codeIcon();
  fields.action = TalvoTextAction::done;
  fields.enabled = !busy_;
  // The callbacks are held by child widgets and may start a task, so they hold a guarded pointer
  // that turns null once the page is gone.
  QPointer<CodeScreen> self(this);
  fields.onChanged = [self](const QString&) {
    // The first edit after an error clears it; with no error showing, typing causes no rebuild.
    if (self && !self->errorKey_.isEmpty()) self->setState(self->busy_, QString());
  };
  fields.onSubmitted = [self](const QString&) {
    // A callback can't await, so the task is handed to detach under a name.
    if (self) detach(self->_apply(), QStringLiteral("course code"));
  };
  field_->setFields(std::move(fields));
  // A code reads left to right whatever the app's language; it is typed, never corrected.
  // The field sets its font and hints again on every rebuild, so they follow it.
  vexa::ui::TextField* input = field_->controller();
  input->setLayoutDirection(Qt::LeftToRight);
  input->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase);
  QFont font = input->font();
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  input->setFont(font);

  TalvoButton::Fields button;
  button.label = talvoUiText(QStringLiteral("Apply Code"));
  button.variant = TalvoButtonVariant::primary;
  button.size = TalvoButtonSize::large;
  button.expand = true;
  button.busy = busy_;
  button.onPressed = [self] {
    if (self) detach(self->_apply(), QStringLiteral("course code"));
  };
  button_->setFields(std::move(button));
}

QCoro::Task<void> CodeScreen::_apply() {
  // A second press or submit during a running request ends here. busy_ is set before the first
  // co_await, so no other event can slip in between.
  if (busy_) co_return;
  // Spaces around a pasted code are dropped, and a text of spaces alone counts as empty.
  const QString code = field_->controller()->text().trimmed();
  if (code.isEmpty()) {
    setState(false, QStringLiteral("please_enter_code"));
    field_->controller()->setFocus(Qt::OtherFocusReason);
    co_return;
  }
  field_->controller()->clearFocus();
  AppbarCubit& appbar = AppBloc::appbarCubit();
  // Both ids are copied before the wait, so the request keeps the values of the moment of pressing
  // even if the appbar moves on.
  const QString moduleId = QString::number(appbar.moduleId());
  const QString subjectId = QString::number(appbar.subjectId());
  setState(true, QString());

  // Taken while the page surely exists; after the co_await, `this` may be used only if the token
  // still holds.
  const MountedToken mounted = mounted_.token();
  try {
    // Named, not temporaries of the awaited call: the compiler destroys those twice.
    std::function<QCoro::Task<bool>()> redeem = [code, moduleId, subjectId] {
      return OrderRepository::useCoupon(code, moduleId, subjectId);
    };
    std::function<QCoro::Task<void>()> reload = [] { return AppBloc::homeCubit().onLoad(); };
    auto redeeming = redeemCouponAndRefresh(std::move(redeem), std::move(reload));
    // The coroutine is suspended here while the code is redeemed, and the page can be closed in
    // that time.
    const bool redeemed = co_await std::move(redeeming);
    // A false result skips the closing without a message from here, and the controls are released
    // below.
    if (mounted && redeemed) {
      if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close();
    }
  } catch (...) {
    // An exception of whatever type ends here; the toast is shown only while the page is still
    // there.
    if (mounted) {
      AppBloc::messageCubit().onShow(talvoUiText(QStringLiteral("course_code_failed")),
                                     ToastKind::error);
    }
  }
  // Reached after success and failure alike to unlock the controls. `mounted` is tested first
  // because errorKey_ is itself a member of the page.
  if (mounted) setState(false, errorKey_);
}

}  // namespace talvo
