/*
 * Keeps the shell's top bar in step with three app-wide state holders. The constructor lays out
 * the row, subscribes to the app bar, cart and user cubits, then runs the three rebuild methods
 * once for the starting state. The redeem and profile buttons are replaced inside slot widgets,
 * while the cart button stays and only its badge changes. Taps leave through static functions that
 * select a shell page or push a screen on the app navigator, so they hold no pointer to the bar.
 */
#include "screens/main_screen/my_app_bar.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_responsive.h"
#include "screens/auth/talvo_auth_logo.h"
#include "screens/main_screen/shell_rules.h"
#include "screens/main_screen/pages/placeholder_pages.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QPainter>

namespace talvo {

// --- ShellIconButton -------------------------------------------------------------------------

ShellIconButton::ShellIconButton(char32_t icon, int iconSize, const QString& tooltip,
                                 std::function<void()> onTap, QWidget* parent)
    : TalvoTapArea(parent), icon_(icon), iconSize_(iconSize) {
  // The size is fixed at the 40 by 40 that sizeHint() reports, and the avatar layout in
  // rebuildProfile() counts on it. The tooltip doubles as the accessible name, as the button shows
  // only an icon.
  setFixedSize(40, 40);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setAccessibleRole(QAccessible::Button);
  setCursor(Qt::PointingHandCursor);
  setTappable(true);
  setOnTap(std::move(onTap));
}

// Repaints only when the count changes. A count of zero or less is stored as it is, and
// badgeText() turns it into the empty text that makes paintEvent() skip the badge.
void ShellIconButton::setBadge(int count) {
  if (count == badge_) return;
  badge_ = count;
  update();
}

void ShellIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  paintHighlight(painter, circle, talvoByBrightness(this, TalvoColors::tint, TalvoColors::tintDark));
  const QColor color = talvoBrandText(this);
  // Without a matching icon, a registry or a rendered image the icon is left out, but the badge
  // below is still painted. The profile button passes icon 0 and size 0 and shows a child widget
  // instead.
  if (const vexa::ui::IconEntry* entry = vexa::ui::findIcon(icon_)) {
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      const QImage image =
          icons->render(*entry, iconSize_, color, layoutDirection(), devicePixelRatioF());
      const QPointF at((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0);
      if (!image.isNull()) painter.drawImage(at, image);
    }
  }
  const QString badge = badgeText();
  if (badge.isEmpty()) return;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  TalvoTextBlock block{badge, talvoStyle(10, 600, Qt::white), Qt::AlignHCenter, 1.0,
                       layoutDirection(), 1};
  // The badge is a pill at least 16 wide, centred on the icon's trailing edge. With a 22 pixel
  // icon in the 40 pixel button the icon spans 9 to 31, so a 16 wide badge covers 23 to 39, or 1
  // to 17 when the layout runs right to left.
  const qreal w = std::max<qreal>(16, block.naturalWidth() + 8);
  const qreal iconRight = (width() + iconSize_) / 2.0, iconLeft = (width() - iconSize_) / 2.0;
  const QRectF box(rtl ? iconLeft - w / 2 : iconRight - w / 2, 3, w, 16);
  fillRounded(painter, box, TalvoBorderRadius::circular(8), QColor::fromRgba(TalvoColors::error));
  block.paint(painter, box.adjusted(0, (16 - block.heightFor(w)) / 2, 0, 0));
}

// --- MyAppBar --------------------------------------------------------------------------------

MyAppBar::MyAppBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MyAppBar"));
  // Read from the parent when there is one, since the bar itself has not been laid out yet. The
  // margins are set only here, so a later resize does not change them.
  const int gutter = int(TalvoResponsive::pageGutter(parent ? parent : this));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(gutter, 4, gutter, 4);
  row_->setSpacing(4);
  auto* logo = new TalvoAuthLogo(104, this);
  logo->setObjectName(QStringLiteral("app-bar-logo"));
  logo->setAccessibleName(QStringLiteral("Talvo"));
  row_->addWidget(logo, 0, Qt::AlignVCenter);
  row_->addStretch(1);
  // The slot holds the button's place between the stretch and the cart, so rebuildRedeem() can add
  // and remove it without working out an index in the row.
  redeemSlot_ = new QWidget(this);
  new QHBoxLayout(redeemSlot_);
  redeemSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  row_->addWidget(redeemSlot_);
  cart_ = new ShellIconButton(char32_t(18159), 22, study::text(QStringLiteral("cart")),
                              [] { _select(kCartPage); }, this);
  cart_->setObjectName(QStringLiteral("app-bar-cart"));
  row_->addWidget(cart_);
  inbox_ = new ShellIconButton(char32_t(17550), 23, study::text(QStringLiteral("Notifications")),
                               &MyAppBar::onPressNotification, this);
  inbox_->setObjectName(QStringLiteral("app-bar-inbox"));
  row_->addWidget(inbox_);
  profileSlot_ = new QWidget(this);
  new QHBoxLayout(profileSlot_);
  profileSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  row_->addWidget(profileSlot_);

  // The listeners capture this and rebuildCart() uses cart_, so they come after the widgets are
  // built. The direct calls below fill the bar from the state already held.
  appbar_ = AppBloc::appbarCubit().listen([this](AppbarState) { rebuildRedeem(); });
  cartSub_ = AppBloc::cartCubit().listen([this](const CartState&) { rebuildCart(); });
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { rebuildProfile(); });
  rebuildRedeem();
  rebuildCart();
  rebuildProfile();
}

MyAppBar::~MyAppBar() {
  // The cubits belong to the app and can outlive the bar; without these calls a later change would
  // run a listener on a destroyed widget.
  appbar_.cancel();
  cartSub_.cancel();
  user_.cancel();
}

void MyAppBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::of(this).scaffoldBackground);
}

// Brings the button in line with the cubit: present in any state but init. When presence already
// matches, the existing button is kept, so a move from one open state to another does not recreate
// it.
void MyAppBar::rebuildRedeem() {
  const bool open = AppBloc::appbarCubit().state() != AppbarState::init;
  if (open == (redeem_ != nullptr)) return;
  if (redeem_) {
    study::discard(redeem_);
    redeem_ = nullptr;
  }
  if (open) {
    auto* button = new ShellIconButton(char32_t(15999), 21, study::text(QStringLiteral("study_redeem")),
                                       &MyAppBar::onPressCodeBtn, redeemSlot_);
    button->setObjectName(QStringLiteral("app-bar-redeem"));
    redeemSlot_->layout()->addWidget(button);
    redeem_ = button;
  }
}

void MyAppBar::rebuildCart() { cart_->setBadge(cartQuantityBadge(AppBloc::cartCubit().items())); }

// Makes a new button on every user change, because the avatar is a child widget built for one
// picture. No user, or a user without an avatar, gives an empty avatar string.
void MyAppBar::rebuildProfile() {
  study::discard(profile_);
  const auto& user = AppBloc::userCubit().state();
  const QString avatar = user && user->avatar ? *user->avatar : QString();
  auto* button = new ShellIconButton(0, 0, study::text(QStringLiteral("profile")),
                                     [] { _select(kProfilePage); }, profileSlot_);
  button->setObjectName(QStringLiteral("app-bar-profile"));
  auto* layout = new QHBoxLayout(button);
  // Margins of 3 around the 34 pixel picture add up to the button's 40. The picture ignores the
  // mouse so that presses reach the button under it.
  layout->setContentsMargins(3, 3, 3, 3);
  QWidget* picture = makeProfileAvatarWidget(avatar, 34, button);
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(picture);
  profileSlot_->layout()->addWidget(button);
  profile_ = button;
}

void MyAppBar::onPressCodeBtn() {
  detach(pushOnAppNavigator(&makeCodeScreen), QStringLiteral("app bar code"));
}

void MyAppBar::onPressNotification() {
  detach(pushOnAppNavigator(&makeNotificationScreen), QStringLiteral("app bar inbox"));
}

void MyAppBar::_select(int page) { selectShellPage(page); }

}  // namespace talvo
