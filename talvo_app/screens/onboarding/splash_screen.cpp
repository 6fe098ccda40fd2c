/*
 * Shows a centred logo, a spinner and a footer line, with no input to handle. The spinner creates
 * its motion controller on first show and repaints on each change the controller reports; the
 * splash page only lays out its children and fills the background behind them.
 */
#include "screens/onboarding/splash_screen.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_spinner.h"
#include "design_system/talvo_text.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/talvo_auth_logo.h"
#include "theme/talvo_colors.h"

#include <QDate>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

AuthSpinner::AuthSpinner(int size, QColor color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
  setFixedSize(size, size);
  setAccessibleName(QStringLiteral("progress"));
}

void AuthSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Made on first show rather than in the constructor, and kept for later shows. As a child of the
  // spinner it is deleted with it.
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { update(); });
  }
  // A widget can be shown many times; a loop already running is not started again.
  if (!reducedMotionFor(this) && !motion_->isAnimating())
    motion_->repeatLoop(std::chrono::milliseconds(1000));
}

void AuthSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 1.5 on each side leaves 19 by 19 of a spinner of size 22. Before the first show
  // there is no controller, so a fixed 0.15 stands in for its value.
  paintSpinner(painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), color_, 2.5,
               motion_ ? motion_->raw() : 0.15);
}

const QString& SplashScreen::footerKey() {
  // The year is also part of the translation key, so a process running past New Year keeps both
  // the old key and the old text.
  static const QString key =
      QStringLiteral("@ Talvo ") + QString::number(QDate::currentDate().year());
  return key;
}

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splash-screen"));
  const QWidget* context = parent ? parent : this;
  auto* scroll = new QScrollArea(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  // This stretch and the one after the footer share the spare height, which keeps the group in the
  // middle.
  column->addStretch();
  column->addWidget(new TalvoAuthLogo(190, content), 0, Qt::AlignHCenter);
  column->addSpacing(28);
  column->addWidget(new AuthSpinner(22, talvoBrandText(context), content), 0, Qt::AlignHCenter);
  column->addSpacing(28);
  auto* footer = new TalvoText(authText(footerKey()), talvoStyle(13, 400, talvoMutedText(context)),
                               content, Qt::AlignHCenter);
  footer->setObjectName(QStringLiteral("splash-footer"));
  column->addWidget(footer);
  column->addStretch();
  authTransparentScroll(scroll, content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

void SplashScreen::paintEvent(QPaintEvent*) {
  // The background follows the brightness at each paint, while the spinner and footer colours are
  // taken once, in the constructor.
  QPainter(this).fillRect(rect(),
                          talvoByBrightness(this, TalvoColors::page, TalvoColors::pageDark));
}

}  // namespace talvo
