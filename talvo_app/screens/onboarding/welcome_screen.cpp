/*
 * Shows three intro pages between a header with a skip button and a footer with three bars and the
 * main button. The main button and a drag across the pages ask the page controller for another
 * page; its pageChanged signal then leads to setIndex, which moves the stored index, the bars and
 * the button's label together. A page tells its illustration the window's height, and the
 * illustration loads its picture once, as soon as it can reach an asset bundle. Skipping, or
 * pressing the main button on the last page, reports the finished intro to the application cubit.
 */
#include "screens/onboarding/welcome_screen.h"

#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/talvo_auth_logo.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"

#include <vexa/ui/asset_images.h>
#include <vexa/ui/page_view.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvo {

// The count of three is repeated in the page view, the indicator's bars, its spoken label and the
// last-index checks (2) in setIndex, goTo and _next, so a change in the number of pages must reach
// all of them.
const IntroPage kIntroPages[3] = {
    {"onboarding_1.png", "assets/images/welcome1.jpeg", "intro_books_title", "intro_books_body"},
    {"onboarding_2.png", "assets/images/welcome2.png", "intro_notes_title", "intro_notes_body"},
    {"onboarding_3.png", "assets/images/welcome3.png", "intro_practice_title",
     "intro_practice_body"},
};

namespace {
// Least horizontal travel, in widget pixels, that eventFilter takes for a page turn; exactly 48
// counts.
constexpr int kSwipeDistance = 48;
}

qreal introIllustrationHeight(qreal availableHeight) {
  // The limits take over below about 292 and above 625. A height of 500 gives 240, a height of 720
  // would give 345.6 and is cut to 300, and a height of 200 would give 96 and is raised to 140.
  return std::clamp(availableHeight * 0.48, 140.0, 300.0);
}

// ---- illustration

IntroIllustration::IntroIllustration(QString asset, QString fallback, QWidget* parent)
    : QWidget(parent), asset_(std::move(asset)), fallback_(std::move(fallback)) {
  // Decoration: the page's title says what it shows.
  setAccessibleName(QString());
  // The height is set by setFixedHeight once the picture is known; only the width follows the
  // layout.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Loads the picture on first need. The query methods and paintEvent all call this, so whichever
// comes first with a bundle in reach does the loading; until then each call returns without effect
// and a later one tries again.
void IntroIllustration::resolve() {
  if (resolved_) return;
  const vexa::AssetBundle* bundle = assetBundleOf(this);
  if (!bundle) return;  // not placed under the root view yet
  // Set before pictureHeight is called below, because that calls resolve again; the flag ends the
  // recursion. It also means a failed load is not repeated.
  resolved_ = true;
  image_ = vexa::ui::assetImage(*bundle, asset_);
  if (image_.isNull()) {
    // Records that the main picture failed, whether or not the fallback loads. With both
    // unreadable the widget keeps the fallback's height of 180 and paints nothing.
    fallbackShown_ = true;
    image_ = vexa::ui::assetImage(*bundle, fallback_);
  }
  setFixedHeight(int(std::round(pictureHeight())));
  update();
}

bool IntroIllustration::showsFallback() {
  resolve();
  return fallbackShown_;
}

qreal IntroIllustration::pictureHeight() {
  resolve();
  // The fallback's height is fixed and ignores the window. For the main picture, an available
  // height still at 0 gives the lower limit of 140.
  return fallbackShown_ ? kIntroFallbackHeight : introIllustrationHeight(available_);
}

void IntroIllustration::setAvailableHeight(qreal height) {
  // Stored first, since pictureHeight may trigger the load, which already computes a height from
  // it.
  available_ = height;
  setFixedHeight(int(std::round(pictureHeight())));
}

void IntroIllustration::paintEvent(QPaintEvent*) {
  resolve();
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fits the whole picture inside the widget without distortion and centres it. A 600 by 400
  // picture in an 852 by 300 widget is drawn at 450 by 300, starting at x = 201.
  const QSizeF drawn = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2),
                           drawn),
                    image_);
}

// ---- indicator

namespace {
constexpr qreal kBarHeight = 5, kBarLong = 26, kBarShort = 8, kBarGap = 6;
}

IntroPageIndicator::IntroPageIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("intro-indicator"));
  setPage(0);
}

// Sets the accessible label before the early return, so the constructor's setPage(0) still gives
// the first page its label although the page does not change.
void IntroPageIndicator::setPage(int page) {
  QString label = authText(QStringLiteral("intro_page_count"));
  label.replace(QStringLiteral("{n}"), QString::number(page + 1));
  label.replace(QStringLiteral("{total}"), QString::number(3));
  setAccessibleName(label);
  if (page == page_) return;
  // Kept as the start of the animation: barWidth blends from the widths for this page to those for
  // the new one.
  from_ = page_;
  page_ = page;
  if (!motion_) {
    // Made here, once the indicator sits where its timers are provided.
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { update(); });
  }
  if (reducedMotionFor(this)) {
    // Without motion the progress goes straight to its end, so the bars take their final widths at
    // once.
    motion_->jumpTo(1);
  } else {
    // The controller is reused, so its progress has to return to 0 before each run.
    motion_->jumpTo(0);
    motion_->animateTo(1, std::chrono::milliseconds(200));
  }
  update();
}

// Blends a bar's width between the page left and the page entered. Halfway from page 0 to page 1,
// bar 0 is 26 - 9 = 17 wide, bar 1 is 8 + 9 = 17 and bar 2 stays 8. Before the first change there
// is no controller and the progress counts as 1.
qreal IntroPageIndicator::barWidth(int bar) const {
  const auto target = [&](int current) { return bar == current ? kBarLong : kBarShort; };
  const qreal t = motion_ ? motion_->value() : 1.0;
  return target(from_) + (target(page_) - target(from_)) * t;
}

QSize IntroPageIndicator::sizeHint() const {
  // One long bar, two short ones and two gaps: 26 + 16 + 12 = 54 wide. The sum holds during an
  // animation too, as one bar gains what the other loses.
  return QSize(int(kBarLong + 2 * kBarShort + 2 * kBarGap), int(kBarHeight));
}

void IntroPageIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal total = 2 * kBarGap;
  for (int i = 0; i < 3; ++i) total += barWidth(i);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  qreal x = (width() - total) / 2;
  const qreal y = (height() - kBarHeight) / 2;
  for (int k = 0; k < 3; ++k) {
    // Positions run from left to right; in a right-to-left layout the leftmost one holds bar 2, so
    // page 0 sits at the right.
    const int i = rtl ? 2 - k : k;
    const qreal w = barWidth(i);
    // The colour follows the new page at once; only the widths are animated.
    const QColor color = i == page_ ? talvoBrandText(this)
                                    : talvoByBrightness(this, TalvoColors::line,
                                                        TalvoColors::lineDark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(x, y, w, kBarHeight), kBarHeight / 2, kBarHeight / 2);
    x += w + kBarGap;
  }
}

// ---- screen

namespace {

// An intro page's content; tells its illustration the window's height on every resize.
class IntroPageWidget final : public QWidget {
 public:
  IntroPageWidget(const IntroPage& page, const QWidget* context, QWidget* parent)
      : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 8);
    column->setSpacing(0);
    // Together with the stretch at the end this centres the content vertically when the page is
    // taller than it needs.
    column->addStretch();
    illustration = new IntroIllustration(
        QStringLiteral("assets/images/illustrations/") + QString::fromLatin1(page.illustration),
        QString::fromLatin1(page.fallback), content);
    illustration->setObjectName(QStringLiteral("intro-illustration"));
    column->addWidget(illustration);
    column->addSpacing(24);
    auto* title = new TalvoText(authText(QString::fromLatin1(page.title)),
                                authTitleStyle(context), content, Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("intro-title"));
    column->addWidget(title);
    column->addSpacing(12);
    auto* body = new TalvoText(authText(QString::fromLatin1(page.body)), authBodyStyle(context),
                               nullptr, Qt::AlignHCenter);
    body->setObjectName(QStringLiteral("intro-body"));
    column->addWidget(new TalvoPageWidth(body, 480));
    column->addStretch();
    authTransparentScroll(scroll, new TalvoPageWidth(content, 720));
    layout->addWidget(scroll);
  }

  IntroIllustration* illustration;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Uses the window's height, not the page's own, so the header and footer do not shrink the
    // picture.
    illustration->setAvailableHeight(window()->height());
  }
};

}  // namespace

WelcomeScreen::WelcomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("welcome-screen"));
  // Styles are looked up through the parent when there is one. The page builder below keeps this
  // pointer too, so it must stay valid for as long as pages can be built.
  const QWidget* context = parent ? parent : this;
  // The button callbacks hold this guarded pointer, which turns null when the screen is destroyed.
  QPointer<WelcomeScreen> self(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 16, 0, 24);
  column->setSpacing(12);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->addWidget(new TalvoAuthLogo(116, header), 0, Qt::AlignVCenter);
  headerRow->addStretch();
  skip_ = new TalvoStyledButton(authText(QStringLiteral("skip")), talvoLinkStyle(context),
                                [self] {
                                  if (self) self->_finish();
                                },
                                header);
  skip_->setObjectName(QStringLiteral("intro-skip"));
  headerRow->addWidget(skip_, 0, Qt::AlignVCenter);
  auto* headerBand = new QWidget;
  auto* headerBandLayout = new QVBoxLayout(headerBand);
  headerBandLayout->setContentsMargins(24, 0, 24, 0);
  headerBandLayout->addWidget(new TalvoPageWidth(header, 840));
  column->addWidget(headerBand);

  controller_ = new vexa::ui::PageController(0, this);
  vexa::ui::PageView::Builder build = [context](int page, QWidget* parent) -> QWidget* {
    return new IntroPageWidget(kIntroPages[page], context, parent);
  };
  pages_ = new vexa::ui::PageView(3, std::move(build), controller_, this);
  pages_->setObjectName(QStringLiteral("intro-pages"));
  // The filter watches mouse events without consuming them, so the page view still receives them.
  pages_->installEventFilter(this);
  // setIndex uses indicator_ and main_, which are created further down, so the controller must not
  // report a page change before the constructor is through.
  connect(controller_, &vexa::ui::PageController::pageChanged, this,
          [this](int page) { setIndex(page); });
  column->addWidget(pages_, 1);

  auto* footer = new QWidget;
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(0, 0, 0, 0);
  footerColumn->setSpacing(20);
  indicator_ = new IntroPageIndicator(footer);
  footerColumn->addWidget(indicator_, 0, Qt::AlignHCenter);
  TalvoButton::Fields main;
  main.label = authText(QStringLiteral("next"));
  main.expand = true;
  main.onPressed = [self] {
    if (self) self->_next();
  };
  main_ = new TalvoButton(main, footer);
  main_->setObjectName(QStringLiteral("intro-main"));
  footerColumn->addWidget(main_);
  auto* footerBand = new QWidget;
  auto* footerBandLayout = new QVBoxLayout(footerBand);
  footerBandLayout->setContentsMargins(24, 0, 24, 0);
  footerBandLayout->addWidget(new TalvoPageWidth(footer, 520));
  column->addWidget(footerBand);
}

void WelcomeScreen::setIndex(int index) {
  index_ = index;
  indicator_->setPage(index);
  // Changes a copy of the present fields, so the callback and the expand setting survive the new
  // label.
  TalvoButton::Fields main = main_->fields();
  main.label = authText(index == 2 ? QStringLiteral("start") : QStringLiteral("next"));
  main_->setFields(main);
}

void WelcomeScreen::goTo(int index) {
  // Drags past either end arrive here as -1 or 3 and are dropped. index_ is not touched here; it
  // follows the controller's signal.
  if (index < 0 || index > 2 || index == index_) return;
  if (reducedMotionFor(this)) {
    controller_->jumpToPage(index);
  } else {
    controller_->animateToPage(index, 260);
  }
}

void WelcomeScreen::_next() {
  if (index_ >= 2) {
    _finish();
    return;
  }
  goTo(index_ + 1);
}

bool WelcomeScreen::eventFilter(QObject* watched, QEvent* event) {
  // A horizontal drag across the pages turns them, as a swipe does; the reading direction
  // decides which way is forward.
  if (watched == pages_) {
    if (event->type() == QEvent::MouseButtonPress) {
      dragStart_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && dragStart_) {
      // A release counts only after a recorded press, and the start is cleared at once so that one
      // press turns at most one page.
      const QPoint moved = static_cast<QMouseEvent*>(event)->position().toPoint() - *dragStart_;
      dragStart_.reset();
      const int dx = moved.x();
      // The drag must be long enough and more horizontal than vertical. With dx = -60 and dy = 20
      // a left-to-right layout goes forward; with dy = 70 nothing happens.
      if (std::abs(dx) >= kSwipeDistance && std::abs(dx) > std::abs(moved.y())) {
        const bool forward = layoutDirection() == Qt::RightToLeft ? dx > 0 : dx < 0;
        goTo(index_ + (forward ? 1 : -1));
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WelcomeScreen::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(),
                          talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
}

// Called by the skip button and, on the last page, through _next. The screen does not navigate by
// itself here.
void WelcomeScreen::_finish() { (void)AppBloc::applicationCubit().onCompletedIntro(); }

}  // namespace talvo
