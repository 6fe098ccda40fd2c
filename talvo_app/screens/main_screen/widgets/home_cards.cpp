/*
 * Builds the cards of the home page: a banner carousel with its dots, a resume card for a book in
 * progress, shortcut tiles and module cards. The carousel owns the page state: a swipe or its
 * timer changes the current index, tells the dots, and runs a slide whose value places the cards
 * on each change. Its slide and timer exist only from the first show on, so earlier page changes
 * are placed without motion. The other cards are built once in their constructors from the model
 * they are given, and paint their own background or hand it to a StudySurface.
 */
#include "screens/main_screen/widgets/home_cards.h"

#include "design_system/talvo_curves.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_skeleton.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/ui_timers.h"
#include "widgets/app_network_image.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace talvo {
namespace {

constexpr qreal kBannerAspect = 2.67;
constexpr auto kAdvanceEvery = std::chrono::seconds(8);
constexpr auto kSlide = std::chrono::milliseconds(300);
constexpr auto kDots = std::chrono::milliseconds(120);
constexpr QRgb kDotOn = 0xFFE75936;
constexpr QRgb kDotOff = 0xFFE6E3EC;
constexpr QRgb kPrimary = 0xFF291338;
constexpr QRgb kLightPurple = 0xFFD4C2E3;
constexpr QRgb kGreen = 0xFF7DE0A3;
constexpr QRgb kTrack = 0xFF6B3E8E;
constexpr QRgb kCoral = 0xFFFF9270;
constexpr int kDragToTurn = 48;

// The resume card's progress bar, told to assistive tools by its label.
class ProgressBar final : public QWidget {
 public:
  ProgressBar(qreal value, QWidget* parent) : QWidget(parent), value_(value) {
    setFixedHeight(4);
    setAccessibleName(study::text(QStringLiteral("study_position")));
  }

 protected:
  // Paints the full track first and the fill over it, so the part not reached stays visible. With
  // a width of 200 and a value of 0.25 the fill is 50 wide, at 0 to 50, or at 150 to 200 in a
  // right-to-left layout. The value is not clamped here; the resume card passes one between 0 and
  // 1.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto radius = TalvoBorderRadius::circular(3);
    fillRounded(painter, rect(), radius, QColor::fromRgba(kTrack));
    QRectF filled = rect();
    filled.setWidth(width() * value_);
    if (layoutDirection() == Qt::RightToLeft) filled.moveRight(width());
    // An empty bar draws no fill at all.
    if (value_ > 0) fillRounded(painter, filled, radius, QColor::fromRgba(kCoral));
  }

 private:
  qreal value_;
};

// The resume card's filled button; the card takes its taps.
class ContinueButton final : public QWidget {
 public:
  explicit ContinueButton(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(study::label(study::text(QStringLiteral("study_continue")), 14, 600,
                                QColor::fromRgba(kPrimary), this),
                   0, Qt::AlignVCenter);
    row->addWidget(new vexa::ui::IconView(char32_t(15226), 18, QColor::fromRgba(kPrimary), this), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(10), Qt::white);
  }
};

}  // namespace

// The order of the two replacements does not matter: "{page}" ends in a brace, so it cannot match
// inside "{pages}". A template of "{page} / {pages}" with 3 and 10 gives "3 / 10", and a template
// without a marker is left as it is.
QString studyPageOf(int page, int pages) {
  QString text = study::text(QStringLiteral("study_page_of"));
  text.replace(QStringLiteral("{page}"), QString::number(page));
  text.replace(QStringLiteral("{pages}"), QString::number(pages));
  return text;
}

// --- BannerCardWidget ------------------------------------------------------------------------

BannerCardWidget::BannerCardWidget(const BannerModel& banner, QWidget* parent)
    : QWidget(parent), banner_(banner) {
  setObjectName(QStringLiteral("banner-card"));
  AppNetworkImage::Fields fields;
  fields.url = banner.image;
  fields.fit = TalvoBoxFit::cover;
  // No layout holds the picture; resizeEvent gives it its place and its rounded clip.
  image_ = new AppNetworkImage(std::move(fields), this);
}

// The mask is fixed in pixels, so it has to be rebuilt for every new size, or the picture would
// keep the corners of the old one.
void BannerCardWidget::resizeEvent(QResizeEvent*) {
  image_->setGeometry(rect());
  QPainterPath path = roundedPath(QRectF(rect()), TalvoBorderRadius::circular(20));
  image_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void BannerCardWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A soft shadow below the picture.
  QColor shadow = QColor::fromRgba(0x0D1A1A2E);
  for (int i = 0; i < 6; ++i) {
    QColor ring = shadow;
    ring.setAlphaF(shadow.alphaF() * (6 - i) / 6.0);
    fillRounded(painter, QRectF(rect()).adjusted(i, 4 + i, -i, 0), TalvoBorderRadius::circular(20), ring);
  }
}

// --- BannerDots ------------------------------------------------------------------------------

BannerDots::BannerDots(int count, QWidget* parent) : QWidget(parent), count_(count) {
  setObjectName(QStringLiteral("banner-dots"));
  setFixedHeight(7);
}

// The dot that was current is remembered so that it can shrink while the new one grows. Passing
// the index that is already current, as the carousel does on its first show, makes both ends equal
// and no width changes.
void BannerDots::setCurrent(int index, bool animate) {
  previous_ = current_;
  current_ = index;
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { update(); });
  }
  // Rewinding first makes the widths start from the previous dot; without it a finished motion
  // would already stand at 1 and there would be nothing to animate.
  motion_->jumpTo(0);
  if (animate) {
    motion_->animateTo(1, kDots, TalvoCurves::standard);
  } else {
    motion_->jumpTo(1);
  }
  update();
}

// Blends from the width before the change to the width after it. With t at 0.5 the old dot goes
// from 22 to 14.5 and the new one from 7 to 14.5, so the sum of all widths stays the same
// throughout. Before the first setCurrent there is no motion and t counts as 1, which shows the
// end state.
qreal BannerDots::dotWidth(int index) const {
  const qreal t = motion_ ? motion_->value() : 1.0;
  auto target = [&](int dot) { return dot == current_ ? 22.0 : 7.0; };
  auto before = [&](int dot) { return dot == previous_ ? 22.0 : 7.0; };
  return before(index) + (target(index) - before(index)) * t;
}

// Each dot takes 7 plus a gap of 4, and the long one 15 more: three dots need 48.
QSize BannerDots::sizeHint() const { return {count_ * 11 + 15, 7}; }

void BannerDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal total = 0;
  // Each dot counts with the gap that follows it, just as x advances below.
  for (int i = 0; i < count_; ++i) total += dotWidth(i) + 4;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  qreal x = (width() - total) / 2;
  for (int i = 0; i < count_; ++i) {
    const qreal w = dotWidth(i);
    // Right to left, the same x is measured from the right edge, so the first dot is the
    // rightmost.
    QRectF dot(rtl ? width() - x - w : x, 0, w, 7);
    const QColor on = QColor::fromRgba(kDotOn), off = QColor::fromRgba(kDotOff);
    // The colour follows the width rather than the index: 7 wide gives 0 and the off colour, 22
    // gives 1 and the on colour, 14.5 the middle. That keeps growth and tint in step.
    const qreal t = (w - 7) / 15;
    QColor color = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                    off.greenF() + (on.greenF() - off.greenF()) * t,
                                    off.blueF() + (on.blueF() - off.blueF()) * t);
    fillRounded(painter, dot, TalvoBorderRadius::circular(3.5), color);
    x += w + 4;
  }
}

// --- HomeBannerCarousel ----------------------------------------------------------------------

HomeBannerCarousel::HomeBannerCarousel(QList<BannerModel> banners, QWidget* parent)
    : QWidget(parent), banners_(std::move(banners)), viewport_(new QWidget(this)) {
  setObjectName(QStringLiteral("home-banner-carousel"));
  // The cards are children of the viewport, not of the carousel, so the viewport's mask clips them
  // while they slide in and out.
  for (const BannerModel& banner : banners_) cards_.push_back(new BannerCardWidget(banner, viewport_));
  if (several()) dots_ = new BannerDots(int(banners_.size()), this);
  // Not Fixed: a fixed policy would cap the height at the size hint's instead of the width's.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Defined here because the header only forward-declares UiTimer, and the unique_ptr needs the
// complete type to delete it.
HomeBannerCarousel::~HomeBannerCarousel() = default;

// The width over the aspect, rounded: 400 gives 150.
int HomeBannerCarousel::viewHeight(int width) const { return int(std::lround(width / kBannerAspect)); }

// The 12 is the gap and the 7 the height of the dots, and resizeEvent places them by the same
// numbers, so change both together. A width of 400 gives 169 with dots and 150 without.
int HomeBannerCarousel::heightForWidth(int width) const {
  return viewHeight(width) + (dots_ ? 12 + 7 : 0);
}

QSize HomeBannerCarousel::sizeHint() const {
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

// Sets up the motion on the first show only; started_ keeps later shows from making a second
// controller. The slide is put at 1, its rest position, before it is connected, so setting it up
// does not place any cards.
bool HomeBannerCarousel::event(QEvent* event) {
  if (event->type() == QEvent::Show && !started_) {
    started_ = true;
    slide_ = new MotionController(motionTimersOf(this), this);
    slide_->jumpTo(1);
    connect(slide_, &MotionController::changed, this, [this] { placeCards(); });
    if (dots_) dots_->setCurrent(0, false);
    scheduleAdvance();
  }
  return QWidget::event(event);
}

// Arms one shot at a time, dropping a pending one first so that two waits never run together. The
// callback may use slide_ without a check, because this is called only once the first show has
// created it.
void HomeBannerCarousel::scheduleAdvance() {
  advance_.reset();
  if (!several()) return;
  advance_ = motionTimersOf(this).singleShot(kAdvanceEvery, [this] {
    // Under reduced motion the page stays put but the wait is armed again, so the setting is read
    // anew every 8 seconds and turning resumes once it is off.
    if (!reducedMotionFor(this)) {
      from_ = current_;
      direction_ = 1;
      current_ = (current_ + 1) % int(banners_.size());
      if (dots_) dots_->setCurrent(current_, true);
      slide_->jumpTo(0);
      slide_->animateTo(1, kSlide, TalvoCurves::standard);
      placeCards();
    }
    scheduleAdvance();
  });
}

// Takes an index one step outside the range and wraps it. With three banners, -1 becomes 2 and 3
// becomes 0. Does nothing for fewer than two banners or for the page already shown.
void HomeBannerCarousel::showBanner(int index) {
  if (banners_.isEmpty()) return;
  const int count = int(banners_.size());
  if (!several()) return;
  // The remainder of a negative number is negative in C++, hence the added count before the second
  // remainder.
  const int target = ((index % count) + count) % count;
  if (target == current_) return;
  from_ = current_;
  // Compares the index before wrapping, so going from the last banner to the first still slides
  // forward: 3 is greater than 2 although the target is 0.
  direction_ = index > current_ ? 1 : -1;
  current_ = target;
  const bool reduced = reducedMotionFor(this);
  if (dots_) dots_->setCurrent(current_, !reduced);
  if (slide_) {
    // At 1 the new card is in place at once; at 0 it starts a full width away and the animation
    // brings it in.
    slide_->jumpTo(reduced ? 1 : 0);
    if (!reduced) slide_->animateTo(1, kSlide, TalvoCurves::standard);
  }
  placeCards();
  // A page change by the user restarts the wait for the next automatic one.
  if (started_) scheduleAdvance();
}

// The viewport must have its new size before placeCards, which reads the width and height from it.
void HomeBannerCarousel::resizeEvent(QResizeEvent*) {
  const int h = viewHeight(width());
  viewport_->setGeometry(0, 0, width(), h);
  QPainterPath path = roundedPath(QRectF(0, 0, width(), h), TalvoBorderRadius::circular(20));
  viewport_->setMask(QRegion(path.toFillPolygon().toPolygon()));
  if (dots_) dots_->setGeometry(0, h + 12, width(), 7);
  placeCards();
}

// Shows at most two cards, the arriving and the leaving one, and hides the rest. For a width of
// 400, moving forward at t 0.25, the arriving card is at 300 and the leaving one at -100, so they
// stay edge to edge. Moving backward, or a right-to-left layout, flips the sign. At t 1 the
// arriving card is at 0 and the leaving one is hidden.
void HomeBannerCarousel::placeCards() {
  const int w = viewport_->width(), h = viewport_->height();
  const qreal t = slide_ ? slide_->value() : 1.0;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int sign = rtl ? -1 : 1;
  for (int i = 0; i < int(cards_.size()); ++i) {
    BannerCardWidget* card = cards_[size_t(i)];
    if (i == current_) {
      const int x = int(std::lround((1 - t) * w * direction_ * sign));
      card->setGeometry(x, 0, w, h);
      card->show();
    } else if (i == from_ && t < 1) {
      const int x = int(std::lround(-t * w * direction_ * sign));
      card->setGeometry(x, 0, w, h);
      card->show();
    } else {
      card->hide();
    }
  }
}

// Accepting the press keeps it from going on to the parent, so the release that ends the swipe
// comes here.
void HomeBannerCarousel::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->position().toPoint();
  event->accept();
}

// The swipe is judged only on release, by its horizontal distance. Left to right, a drag of 48 or
// more to the left turns to the next banner and one to the right to the previous; anything shorter
// does nothing. Right to left the distance is negated, so the meaning of the sides swaps.
void HomeBannerCarousel::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressedAt_) return;
  int dx = event->position().toPoint().x() - pressedAt_->x();
  pressedAt_.reset();
  if (layoutDirection() == Qt::RightToLeft) dx = -dx;
  if (dx <= -kDragToTurn) showBanner(current_ + 1);
  if (dx >= kDragToTurn) showBanner(current_ - 1);
}

// --- StudyResumeCard -------------------------------------------------------------------------

StudyResumeCard::StudyResumeCard(const StudyRecentEntry& entry, std::function<void()> onResume,
                                 bool downloaded, QWidget* parent)
    : TalvoTapArea(parent) {
  setObjectName(QStringLiteral("study-resume-card"));
  setTappable(true);
  setOnTap(std::move(onResume));
  setAccessibleRole(QAccessible::Button);
  // Page 30 of 120 gives 0.25. No page count gives 0 instead of a division by zero, and a page
  // beyond the count gives a full bar.
  progress_ = entry.pages > 0 ? std::clamp(qreal(entry.page) / entry.pages, 0.0, 1.0) : 0.0;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  row->addWidget(new StudyBookCover(entry.book, 78, 108, this), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->addWidget(study::label(entry.book.name, 15, 600, Qt::white, this, 2));
  // The pointer stays null when the line is left out, and showsDescription reports just that;
  // downloaded_ works the same way.
  if (!entry.book.description.isEmpty()) {
    description_ = study::label(entry.book.description, 13, 400, QColor::fromRgba(kLightPurple), this, 1);
    column->addWidget(description_);
  }
  if (downloaded) {
    downloaded_ = new QWidget(this);
    auto* mark = new QHBoxLayout(downloaded_);
    mark->setContentsMargins(0, 0, 0, 0);
    mark->setSpacing(6);
    mark->addWidget(new vexa::ui::IconView(char32_t(15783), 15, QColor::fromRgba(kGreen), downloaded_));
    mark->addWidget(study::label(study::text(QStringLiteral("books_offline_ready")), 12, 600, Qt::white,
                                 downloaded_));
    mark->addStretch(1);
    column->addWidget(downloaded_);
  }
  // The text takes the page numbers as they come, while the bar uses the clamped share.
  pageText_ = studyPageOf(entry.page, entry.pages);
  column->addWidget(study::label(pageText_, 12, 400, Qt::white, this));
  column->addWidget(new ProgressBar(progress_, this));
  column->addStretch(1);
  column->addWidget(new ContinueButton(this));
  row->addLayout(column, 1);
  // Comes last, when all children exist, so that a tap on a label or on the continue button
  // reaches the card.
  passTapsThrough(this);
}

void StudyResumeCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = roundedPath(rect(), TalvoBorderRadius::circular(20));
  painter.fillPath(path, QColor::fromRgba(kPrimary));
  paintHighlight(painter, path, QColor(255, 255, 255, 40));
}

// --- StudyUtilityTile ------------------------------------------------------------------------

namespace {
// The content is made without a parent because it is an argument to the tile's base constructor,
// when the tile itself is not yet a widget that could own it.
QWidget* utilityContent(char32_t icon, const QString& title, const QString& subtitle) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new vexa::ui::IconView(icon, 24, study::strongColor(content), content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(study::label(title, 13, 600, study::strongColor(content), content, 1));
  texts->addWidget(study::label(subtitle, 11, 600, study::mutedColor(content), content, 1));
  row->addLayout(texts, 1);
  row->addWidget(study::chevron(content));
  return content;
}
}  // namespace

StudyUtilityTile::StudyUtilityTile(char32_t icon, const QString& title, const QString& subtitle,
                                   std::function<void()> onTap, QWidget* parent)
    : StudySurface(utilityContent(icon, title, subtitle), {12, 14, 12, 14}, std::move(onTap), {},
                   parent),
      title_(title),
      subtitle_(subtitle) {
  setObjectName(QStringLiteral("study-utility-tile"));
}

// --- ModuleCardWidget ------------------------------------------------------------------------

ModuleCardWidget::ModuleCardWidget(int position, std::optional<ModuleModel> module, QWidget* parent)
    : QWidget(parent), module_(std::move(module)) {
  setObjectName(QStringLiteral("module-card"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a module the card is only a loading block, and the early return leaves emblem_ and
  // subjectCount_ null. Everything below may therefore read module_ freely.
  if (!module_) {
    TalvoSkeleton::Fields fields;
    fields.height = 86;
    fields.radius = TalvoBorderRadius::circular(24);
    layout->addWidget(new TalvoSkeleton(fields, this));
    return;
  }
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  if (!module_->coverImage.isEmpty()) {
    const char32_t icon = studySubjectIcon(module_->name);
    AppNetworkImage::Fields fields;
    fields.url = module_->coverImage;
    fields.width = 34;
    fields.height = 40;
    fields.fit = TalvoBoxFit::contain;
    // The icon is captured by value because the picture may call this after the constructor has
    // returned.
    fields.errorWidget = [icon](QWidget* p) {
      return new vexa::ui::IconView(icon, 24, QColor::fromRgba(kTrack), p);
    };
    auto* cover = new AppNetworkImage(std::move(fields), content);
    cover->setFixedSize(34, 40);
    // Built once for 34 by 40, which holds because the cover's size is fixed to the same numbers.
    QPainterPath path = roundedPath(QRectF(0, 0, 34, 40), TalvoBorderRadius::circular(9));
    cover->setMask(QRegion(path.toFillPolygon().toPolygon()));
    row->addWidget(cover);
  } else {
    // Even positions get the warm colours and odd ones the cool, so neighbours in the sequence
    // alternate.
    emblem_ = new StudyModuleEmblem(module_->name, position % 2 == 0, 36, content);
    row->addWidget(emblem_);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addStretch(1);
  texts->addWidget(study::label(module_->name, 13, 600, study::strongColor(content), content, 2));
  if (!module_->subjects.isEmpty()) {
    subjectCount_ =
        study::label(study::count(QStringLiteral("module_subject_count"), module_->subjects.size()),
                     11, 600, study::mutedColor(content), content);
    texts->addWidget(subjectCount_);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // Given neither a tap nor a long-press action, the surface is inert and leaves its children's
  // mouse handling alone.
  layout->addWidget(new StudySurface(content, {12, 12, 12, 12}, {}, {}, this));
}

}  // namespace talvo
