/*
 * Builds the pieces the practice pages share: small helpers for text, colours, columns and
 * pictures, and three hand-painted widgets. The progress bar, the score ring and the flip card
 * each own a MotionController whose changed signal asks for a repaint, and painting reads the
 * current position back from it, so shape and number move together. The bar and the ring begin
 * moving when first shown, the card when setFlipped() is called. While the card turns, pictures
 * stand in for its two live child widgets, and settle() brings one of them back at the end.
 */
#include "screens/main_screen/quiz_screen/quiz_widgets.h"

#include "design_system/talvo_assets.h"
#include "design_system/talvo_curves.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_text.h"
#include "screens/main_screen/quiz_screen/quiz_rules.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"

#include "vexa/ui/asset_images.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Quick at first and gentle at the end; the bar and the ring use it. The flip card takes the other
// curve, which is slow at both ends.
constexpr TalvoCurve kEaseOutCubic{0.33, 1, 0.68, 1};
constexpr TalvoCurve kEaseInOutCubic{0.645, 0.045, 0.355, 1};

// The unfilled track of both the bar and the ring. It is asked for at each paint, so a change of
// brightness shows at the next repaint.
QColor tintedSurface(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::primaryContainer, 0xFF2A2233);
}
QColor primary(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::brand, TalvoColors::inversePrimary);
}

}  // namespace

namespace quiz {

QString text(const QString& key) { return talvoUiText(key); }

// The placeholders are filled in after the lookup, so a translation may put them in either order.
// With the pattern unchanged, position(2, 5) gives "2 / 5". The first number inserted holds no
// braces, so the second replace cannot hit it.
QString position(int current, int total) {
  // Two numbers round a slash read backwards in a right-to-left line ("3 / 1"): the language
  // words it.
  return text(QStringLiteral("{n} / {total}"))
      .replace(QStringLiteral("{n}"), QString::number(current))
      .replace(QStringLiteral("{total}"), QString::number(total));
}

QWidget* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent,
               Qt::Alignment alignment, int maxLines) {
  auto* label = new TalvoText(text, talvoStyle(size, weight, color), parent, alignment);
  // 0, the default, leaves the label's own line limit untouched.
  if (maxLines > 0) label->setMaxLines(maxLines);
  return label;
}

QColor strongColor(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::ink, TalvoColors::brandDarkText);
}
QColor mutedColor(const QWidget* widget) { return talvoMutedText(widget); }
QColor positiveColor(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::positive, TalvoColors::positiveDark);
}
QColor negativeColor(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::negative, TalvoColors::negativeDark);
}

// The page must not have a layout yet: the column installs itself as the page's layout, and a page
// can fetch it again later through layout(). A plain child widget paints its Window colour only
// with auto-fill on, hence the first line.
QVBoxLayout* pageColumn(QWidget* page) {
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Theme::of(page).scaffoldBackground);
  page->setPalette(palette);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  return column;
}

// `shown` is a reference to the caller's own pointer, so it names the new child when this returns,
// or null when `next` is null and the column stays empty. The old child is deleted from the event
// loop because the call may come from one of its own handlers, such as a button inside it.
void replaceChild(QVBoxLayout* column, QWidget*& shown, QWidget* next) {
  if (shown) {
    column->removeWidget(shown);
    shown->hide();
    shown->setParent(nullptr);
    shown->deleteLater();
  }
  shown = next;
  if (next) column->addWidget(next);
}

QWidget* loadingBox(const QString& key, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(key);
  auto* column = new QVBoxLayout(box);
  column->addWidget(new TalvoProgressIndicator(36, {}, box), 0, Qt::AlignCenter);
  return box;
}

// Taking index 0 until null comes back empties the layout without skipping items as the rest move
// up. takeAt() hands over ownership of the item, and deleting a widget's item does not delete the
// widget, so both are dealt with. A nested layout is emptied first and then deleted as the item it
// is.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

QWidget* assetPicture(const QString& key, int height, QWidget* parent) {
  const vexa::AssetBundle* bundle = assetBundleOf(parent);
  if (!bundle) return nullptr;
  const QImage image = vexa::ui::assetImage(*bundle, key);
  if (image.isNull() || image.height() <= 0) return nullptr;
  auto* view = new QLabel(parent);
  const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
  // Scaled in device pixels and then marked with the ratio, so it stays sharp: a height of 120 at
  // ratio 2 makes a picture 240 pixels high that still takes up 120 in the layout.
  QPixmap picture = QPixmap::fromImage(image.scaledToHeight(int(height * ratio), Qt::SmoothTransformation));
  picture.setDevicePixelRatio(ratio);
  view->setPixmap(picture);
  view->setFixedHeight(height);
  view->setAlignment(Qt::AlignCenter);
  return view;
}

}  // namespace quiz

// --- QuizProgressBar ---------------------------------------------------------------------------

QuizProgressBar::QuizProgressBar(qreal value, QWidget* parent, qreal from)
    : QWidget(parent), value_(std::clamp(value, 0.0, 1.0)), from_(std::clamp(from, 0.0, 1.0)) {
  setObjectName(QStringLiteral("QuizProgressBar"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  motion_ = new MotionController(motionTimersOf(parent ? parent : this), this);
  // Placed at the start value before the signal is connected, so the first animation sets out from
  // `from`.
  motion_->jumpTo(from_);
  connect(motion_, &MotionController::changed, this, [this] { update(); });
}

void QuizProgressBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event each time it reappears; started_ keeps the bar from replaying its
  // first move.
  if (!started_) start();
}

// started_ is set first because shownValue() reads it to decide whether the controller's position
// counts yet.
void QuizProgressBar::start() {
  started_ = true;
  if (reducedMotionFor(this)) {
    motion_->jumpTo(value_);
  } else {
    motion_->animateTo(value_, std::chrono::milliseconds(220), kEaseOutCubic);
  }
  update();
}

// Before the first show only the target is stored, and showEvent() then starts the move towards
// it. Later calls head for the new target at once.
void QuizProgressBar::setValue(qreal value) {
  value_ = std::clamp(value, 0.0, 1.0);
  if (!started_ && !isVisible()) return;  // the first show starts from 0
  start();
}

qreal QuizProgressBar::shownValue() const {
  // Before the first show nothing has moved yet; with motion off the value is there at once.
  if (!started_) return reducedMotionFor(this) ? value_ : from_;
  return motion_->isAnimating() ? motion_->value() : motion_->raw();
}

QString QuizProgressBar::percentText() const {
  return QString::number(practicePercent(shownValue())) + QLatin1Char('%');
}

QSize QuizProgressBar::sizeHint() const { return {200, 22}; }

void QuizProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString percent = percentText();
  QFont font = talvoStyle(12, 600, quiz::mutedColor(this)).font();
  painter.setFont(font);
  // Measured for the widest text, so the bar keeps its length while the number grows from "9%" to
  // "100%".
  const int textWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("100%")) + 2;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // With a width of 200 and a text width of 32 the bar is 156 wide, starting at 0, or at 44 right
  // to left. The lower bound of 0 covers a widget narrower than its text.
  const int barWidth = std::max(0, width() - textWidth - 12);
  const QRectF bar(rtl ? textWidth + 12 : 0, (height() - 6) / 2.0, barWidth, 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tintedSurface(this));
  painter.drawRoundedRect(bar, 5, 5);
  const qreal filled = bar.width() * shownValue();
  QRectF fill = bar;
  fill.setWidth(filled);
  // Right to left the fill keeps its width but hangs from the right end, so it grows leftwards.
  if (rtl) fill.moveRight(bar.right());
  painter.setBrush(primary(this));
  if (filled > 0) painter.drawRoundedRect(fill, 3, 3);
  painter.setPen(quiz::mutedColor(this));
  const QRectF textBox(rtl ? 0 : width() - textWidth, 0, textWidth, height());
  painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), percent);
}

// --- QuizScoreRing -----------------------------------------------------------------------------

QuizScoreRing::QuizScoreRing(int score, int total, QWidget* parent)
    : QWidget(parent), score_(score), total_(total) {
  setObjectName(QStringLiteral("QuizScoreRing"));
  setFixedSize(144, 144);
  // The same string is painted under the percentage, so what a screen reader says matches what is
  // seen.
  setAccessibleName(quiz::position(score, total));
  motion_ = new MotionController(motionTimersOf(parent ? parent : this), this);
  connect(motion_, &MotionController::changed, this, [this] { update(); });
}

// An empty run gives 0 instead of dividing by zero; 3 of 4 gives 0.75, and a score above the total
// stays at 1.
qreal QuizScoreRing::ratio() const {
  if (total_ <= 0) return 0;
  return std::clamp(qreal(score_) / qreal(total_), 0.0, 1.0);
}

void QuizScoreRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Nothing to play when the ring already rests at its ratio, for instance when it is shown again
  // or the score is 0.
  if (motion_->raw() == ratio() && !motion_->isAnimating()) return;
  if (reducedMotionFor(this)) {
    motion_->jumpTo(ratio());
  } else {
    motion_->animateTo(ratio(), std::chrono::milliseconds(420), kEaseOutCubic);
  }
}

qreal QuizScoreRing::shownRatio() const {
  if (reducedMotionFor(this)) return ratio();
  return motion_->isAnimating() ? motion_->value() : motion_->raw();
}

QString QuizScoreRing::percentText() const {
  return QString::number(practicePercent(shownRatio())) + QLatin1Char('%');
}

void QuizScoreRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is 8 wide and centred on the outline, so an inset of 4 keeps the whole stroke inside:
  // the circle is 136 across.
  const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
  QPen track(tintedSurface(this), 8, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(track);
  painter.drawEllipse(ring);
  const qreal shown = shownRatio();
  if (shown > 0) {
    QPen value(primary(this), 8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(value);
    // From twelve o'clock, clockwise (Qt counts sixteenths of a degree, anticlockwise).
    painter.drawArc(ring, 90 * 16, -int(shown * 360 * 16));
  }
  QFont big = talvoStyle(30, 700, quiz::strongColor(this)).font();
  const QString percent = percentText();
  // This leaves 100 of the 136 for the text. The percentage font loses a point at a time until it
  // fits that width or is down to 8 points.
  const QRectF inner = ring.adjusted(18, 18, -18, -18);
  // Scaled down to fit.
  while (QFontMetricsF(big).horizontalAdvance(percent) > inner.width() && big.pointSizeF() > 8)
    big.setPointSizeF(big.pointSizeF() - 1);
  painter.setFont(big);
  painter.setPen(quiz::strongColor(this));
  const qreal bigHeight = QFontMetricsF(big).height();
  // The percentage box ends 6 below the centre, exactly where the smaller line's box begins, so
  // the two never overlap whatever size the loop chose.
  painter.drawText(QRectF(inner.left(), rect().center().y() - bigHeight + 6, inner.width(), bigHeight),
                   Qt::AlignCenter, percent);
  QFont small = talvoStyle(13, 500, quiz::mutedColor(this)).font();
  painter.setFont(small);
  painter.setPen(quiz::mutedColor(this));
  painter.drawText(QRectF(inner.left(), rect().center().y() + 6, inner.width(),
                          QFontMetricsF(small).height()),
                   Qt::AlignCenter, accessibleName());
}

// --- QuizFlipCard ------------------------------------------------------------------------------

QuizFlipCard::QuizFlipCard(QWidget* front, QWidget* back, std::function<void()> onFlip,
                           QWidget* parent)
    : QWidget(parent), front_(front), back_(back), onFlip_(std::move(onFlip)) {
  setObjectName(QStringLiteral("QuizFlipCard"));
  setCursor(Qt::PointingHandCursor);
  // The card becomes the parent of both faces and deletes them with itself. Neither may be null,
  // as they are used unchecked throughout.
  front_->setParent(this);
  back_->setParent(this);
  back_->hide();
  motion_ = new MotionController(motionTimersOf(parent ? parent : this), this);
  connect(motion_, &MotionController::changed, this, [this] { update(); });
  connect(motion_, &MotionController::finished, this, [this] { settle(); });
}

qreal QuizFlipCard::turn() const {
  return motion_->isAnimating() ? motion_->value() : motion_->raw();
}

// A call for the side already at rest is ignored, but one during a turn always sets the target
// again, so a card can be sent back halfway.
void QuizFlipCard::setFlipped(bool flipped) {
  if (flipped == flipped_ && !motion_->isAnimating()) return;
  flipped_ = flipped;
  const qreal target = flipped ? 1.0 : 0.0;
  if (reducedMotionFor(this)) {
    motion_->jumpTo(target);
    // Called directly so that the right face is live as soon as this returns, without relying on
    // the finished signal.
    settle();
    return;
  }
  // The pictures are taken before the faces are hidden. grab() also renders a hidden widget, so
  // the face that is out of sight gets its picture too.
  frontPicture_ = front_->grab();
  backPicture_ = back_->grab();
  front_->hide();
  back_->hide();
  motion_->animateTo(target, std::chrono::milliseconds(260), kEaseInOutCubic);
  update();
}

// Empty pictures are the sign for paintEvent() to draw nothing, so they are dropped as the live
// face returns. Which face that is follows from turn(): at 1 the back, at 0 the front.
void QuizFlipCard::settle() {
  frontPicture_ = {};
  backPicture_ = {};
  front_->setVisible(!showsBack());
  back_->setVisible(showsBack());
  update();
}

// The hidden face is sized as well, so both pictures match the card when a turn begins.
void QuizFlipCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  front_->setGeometry(rect());
  back_->setGeometry(rect());
}

// Only a release inside the card counts, so dragging off it cancels the tap. The card does not
// turn itself: onFlip_ tells the owner, who calls setFlipped().
void QuizFlipCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onFlip_)
    onFlip_();
}

void QuizFlipCard::paintEvent(QPaintEvent*) {
  if (frontPicture_.isNull() && backPicture_.isNull()) return;  // the live face draws itself
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The faces change over just past 0.5, where the card has turned 90 degrees and stands edge on,
  // so the swap is not noticed. From there the back picture needs the extra half turn, or it would
  // read mirrored.
  const bool back = showsBack();
  painter.setTransform(quizFlipTransform(turn(), QRectF(rect()).center(), back));
  painter.drawPixmap(rect(), back ? backPicture_ : frontPicture_);
}

}  // namespace talvo
