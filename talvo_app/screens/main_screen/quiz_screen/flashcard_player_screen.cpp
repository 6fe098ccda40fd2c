/*
 * Runs a flashcard study session on screen: one card at a time that turns over on a tap and is
 * answered by a sideways swipe or a button, then a summary. The cubit holds the session state;
 * taps, swipes and buttons only call it, and the listener set up in the constructor answers a
 * state change with rebuild(). That method either turns the shown card in place or replaces the
 * whole page frame. Pointers to widgets inside the frame are therefore valid only until the next
 * full rebuild.
 */
#include "screens/main_screen/quiz_screen/flashcard_player_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "screens/main_screen/quiz_screen/quiz_rules.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "widgets/app_network_image.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

const vexa::ui::IconEntry* icon(const char16_t* name) { return vexa::ui::findIcon(QStringView(name)); }
// Shared by the answer buttons and by the mark painted behind a dragged card, so both show the
// same symbol for the same answer.
const char16_t* const kKnownIcon = u"checkCircle";
const char16_t* const kLearningIcon = u"retry";

// What tells two in-progress states of one card apart from a new card or pass.
QString cardKey(const FlashcardPlayerInProgress& state) {
  // The flipped flag is left out on purpose: turning a card over must keep the key equal, while an
  // answer or a new pass changes one of these numbers. Index 2 of 10 with 1 known, 1 unknown and
  // card id 57 gives "2-10-1-1-57".
  return QStringLiteral("%1-%2-%3-%4-%5")
      .arg(state.index).arg(state.total).arg(state.known).arg(state.unknown).arg(state.card.id);
}

// One face: the image (when given), the text (when given) and the hint, centred.
QWidget* cardFace(const std::optional<QString>& text, const std::optional<QString>& image,
                  const QString& hint, int areaHeight, const QString& key) {
  // A null and an empty text or image are treated alike, as absent. With neither, the face holds
  // only the hint between the two stretches.
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch(1);
  if (image && !image->isEmpty()) {
    AppNetworkImage::Fields fields;
    fields.url = *image;
    fields.fit = TalvoBoxFit::contain;
    // The picture takes 45% of the area within fixed limits: an area of 220 gives 99, while 460
    // would give 207 and is cut to 180, which leaves room for the text.
    const int height = std::clamp(int(areaHeight * 0.45), 80, 180);
    fields.height = height;
    fields.errorWidget = [](QWidget* parent) -> QWidget* {
      return new vexa::ui::IconView(u"brokenImage", 40, quiz::mutedColor(parent), parent);
    };
    auto* picture = new AppNetworkImage(fields, inner);
    picture->setFixedHeight(height);
    picture->setObjectName(QStringLiteral("face-image"));
    column->addWidget(picture);
    column->addSpacing(22);
  }
  if (text && !text->isEmpty()) {
    auto* label = quiz::label(*text, 22, 700, quiz::strongColor(inner), inner, Qt::AlignHCenter);
    label->setObjectName(QStringLiteral("face-text"));
    column->addWidget(label);
  }
  column->addSpacing(28);
  column->addWidget(quiz::label(hint, 12, 500, quiz::mutedColor(inner), inner, Qt::AlignHCenter));
  column->addStretch(1);
  // Runs after the labels and the picture have been added, since findChildren sees only what
  // exists by then. Without it a label or picture would be the target of the press instead of
  // letting it through to the widgets beneath.
  for (QWidget* w : inner->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A long answer scrolls inside the card; a press is left to the card below, which flips.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(key + QStringLiteral("-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Clears the scroll area, its viewport and the inner widget, which would otherwise paint their
  // own background over the card's surface.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(inner);
  auto* card = new TalvoCard(scroll, {});
  card->setObjectName(key);
  return card;
}

}  // namespace

// --- FlashcardSwipeArea ------------------------------------------------------------------------

FlashcardSwipeArea::FlashcardSwipeArea(QWidget* child, std::function<void(qreal)> onSwiped, QWidget* parent)
    : QWidget(parent), child_(child), onSwiped_(std::move(onSwiped)) {
  setObjectName(QStringLiteral("FlashcardSwipeArea"));
  // The child sits in no layout. This area sets its geometry itself, so that it can shift the
  // child sideways during a drag, and watches its mouse events through the filter.
  child_->setParent(this);
  child_->installEventFilter(this);
}

void FlashcardSwipeArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// The child keeps the full size of the area and is only moved by the current drag distance; an
// offset of 0 puts it back in place.
void FlashcardSwipeArea::place() { child_->setGeometry(rect().translated(int(offset_), 0)); }

// Ends a drag. The card returns to its place whether or not the distance counts, and a distance
// equal to the threshold already counts. The callback comes last, after the offset is reset,
// because it can lead to a rebuild that replaces the frame holding this area.
void FlashcardSwipeArea::swipeBy(qreal dx) {
  offset_ = 0;
  place();
  update();
  if (std::abs(dx) >= threshold() && onSwiped_) onSwiped_(dx);
}

// Tells a tap from a drag on the child. Returning false lets the child handle the event as usual;
// returning true keeps it from the child. Presses and small movements are passed on, so a tap
// still reaches the card, whereas the moves and the release of a drag are held back.
bool FlashcardSwipeArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched != child_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      pressed_ = true;
      dragging_ = false;
      // Global coordinates are needed because the child moves with the pointer: a position
      // relative to the child would change with each shift.
      pressedAt_ = mouse->globalPosition();
      return false;
    }
    case QEvent::MouseMove: {
      if (!pressed_) return false;
      const qreal dx = static_cast<QMouseEvent*>(event)->globalPosition().x() - pressedAt_.x();
      // Up to 8 pixels of movement still count as a tap. Once passed, the drag stays on until
      // release, even if the pointer returns to its start.
      if (!dragging_ && std::abs(dx) > 8) dragging_ = true;
      if (!dragging_) return false;
      offset_ = dx;
      place();
      update();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!pressed_) return false;
      pressed_ = false;
      if (!dragging_) return false;  // a tap: the card turns over
      // The flag is cleared before swipeBy(), which may run the callback. Pressing at x 300 and
      // releasing at 180 hands over -120.
      dragging_ = false;
      swipeBy(static_cast<QMouseEvent*>(event)->globalPosition().x() - pressedAt_.x());
      return true;
    }
    default:
      return false;
  }
}

void FlashcardSwipeArea::paintEvent(QPaintEvent*) {
  // At rest the child covers the whole area, so there is nothing to draw behind it.
  if (offset_ == 0) return;
  // Behind the card: the mark the swipe would give.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(talvoByBrightness(this, TalvoColors::primaryContainer, 0xFF2A2233));
  painter.drawRoundedRect(QRectF(rect()), 18, 18);
  // A threshold of 1 shows the mark from the first pixels of a drag, long before the swipe would
  // count. The layout direction is passed just as in swiped(), so the mark agrees with the answer
  // given on release.
  const FlashcardSwipe mark = flashcardSwipeFor(offset_, 1, layoutDirection());
  const QString name = QString::fromUtf16(mark == FlashcardSwipe::known ? kKnownIcon : kLearningIcon);
  const QPixmap glyph = vexa::ui::IconView(name, 34, quiz::strongColor(this)).grab();
  // A card dragged to the right uncovers the left edge, so the mark goes there; dragged to the
  // left, it goes to the right edge.
  const int x = offset_ > 0 ? 24 : width() - 24 - glyph.width() / int(glyph.devicePixelRatio());
  painter.drawPixmap(x, (height() - 34) / 2, glyph);
}

// --- FlashcardPlayerScreen ---------------------------------------------------------------------

FlashcardPlayerScreen::FlashcardPlayerScreen(FlashcardDeckSummaryModel deck, QWidget* parent)
    : QWidget(parent), deck_(std::move(deck)), cubit_(std::make_unique<FlashcardPlayerCubit>()) {
  setObjectName(QStringLiteral("FlashcardPlayerScreen"));
  layout_ = quiz::pageColumn(this);
  // Listening starts before load(), so that its state changes are seen. The direct rebuild() then
  // draws the state the cubit already has. Despite its name, state_ holds the subscription; the
  // session state is read from cubit_->state().
  state_ = cubit_->listen([this](const FlashcardPlayerState&) { rebuild(); });
  rebuild();
  detach(cubit_->load(deck_.id), QStringLiteral("flashcards"));
}

FlashcardPlayerScreen::~FlashcardPlayerScreen() {
  // Cancelled before the cubit closes, so that no state change calls rebuild() on a screen that is
  // being destroyed.
  state_.cancel();
  (void)cubit_->close();
}

void FlashcardPlayerScreen::swiped(qreal dx) {
  // Uses the area's own threshold, the one swipeBy() has already checked, and turns the direction
  // into the same calls the two answer buttons make.
  switch (flashcardSwipeFor(dx, swipe_ ? swipe_->threshold() : 1, layoutDirection())) {
    case FlashcardSwipe::known:
      cubit_->markKnown();
      break;
    case FlashcardSwipe::stillLearning:
      cubit_->markUnknown();
      break;
    case FlashcardSwipe::none:
      break;
  }
}

// Brings the page in line with the cubit's state. The short path needs an existing flip card and
// frame and an unchanged card key; anything else discards the frame and builds a new one.
void FlashcardPlayerScreen::rebuild() {
  const FlashcardPlayerState& state = cubit_->state();
  const auto* progress = std::get_if<FlashcardPlayerInProgress>(&state);
  // A turn of the shown card only turns it over.
  if (progress && flip_ && frame_ && shownCard_ == cardKey(*progress)) {
    flip_->setFlipped(progress->flipped);
    return;
  }
  // Read before the old bar goes away with its frame. studyBody() hands it to the new bar as its
  // starting value, so progress continues from what was shown instead of from zero.
  lastProgress_ = progress_ ? progress_->shownValue() : 0.0;
  quiz::replaceChild(layout_, frame_, nullptr);
  // These point into the frame just removed. They must be cleared before the body is built,
  // because studyBody() and summaryBody() set only the ones their page has and the rest must stay
  // null.
  flip_ = nullptr;
  swipe_ = nullptr;
  progress_ = nullptr;
  missed_ = restart_ = nullptr;
  position_.clear();
  shownCard_.clear();

  TalvoPageFrame::Fields fields;
  fields.title = deck_.name;
  fields.subtitle = quiz::text(QStringLiteral("flashcards"));
  TalvoIconButton::Fields shuffle;
  shuffle.icon = icon(u"retry");
  shuffle.tooltip = quiz::text(QStringLiteral("Shuffle"));
  shuffle.variant = TalvoIconButtonVariant::plain;
  const bool idle = std::holds_alternative<FlashcardPlayerLoading>(state) ||
                    std::holds_alternative<FlashcardPlayerError>(state);
  // While the deck is loading or has failed to load, the button is left without a handler, as
  // there are no cards to restart.
  if (!idle) shuffle.onPressed = [this] { cubit_->restartAll(true); };
  shuffle_ = new TalvoIconButton(shuffle);
  shuffle_->setObjectName(QStringLiteral("flashcards-shuffle"));
  fields.trailing = shuffle_;

  // Only a running session gets the bottom bar with the two answers; the other states fill the
  // body alone.
  if (progress) {
    fields.body = studyBody(*progress);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 12);
    row->setSpacing(12);
    TalvoButton::Fields learning;
    learning.label = quiz::text(QStringLiteral("Still learning"));
    learning.variant = TalvoButtonVariant::tonal;
    learning.icon = icon(kLearningIcon);
    learning.onPressed = [this] { cubit_->markUnknown(); };
    learning.expand = true;
    auto* learningButton = new TalvoButton(learning, bar);
    learningButton->setObjectName(QStringLiteral("flashcards-learning"));
    TalvoButton::Fields known;
    known.label = quiz::text(QStringLiteral("Got it"));
    known.icon = icon(kKnownIcon);
    known.onPressed = [this] { cubit_->markKnown(); };
    known.expand = true;
    auto* knownButton = new TalvoButton(known, bar);
    knownButton->setObjectName(QStringLiteral("flashcards-known"));
    row->addWidget(learningButton, 1);
    row->addWidget(knownButton, 1);
    fields.bottomBar = bar;
  } else if (const auto* summary = std::get_if<FlashcardPlayerSummary>(&state)) {
    fields.body = summaryBody(*summary);
  } else if (std::holds_alternative<FlashcardPlayerError>(state)) {
    TalvoErrorState::Fields error;
    error.title = quiz::text(QStringLiteral("practice_load_failed"));
    error.message = quiz::text(QStringLiteral("devices_retry_hint"));
    error.retryLabel = quiz::text(QStringLiteral("Try again"));
    // Repeats the load started by the constructor; its outcome arrives through the same listener.
    error.onRetry = [this] { detach(cubit_->load(deck_.id), QStringLiteral("flashcards retry")); };
    auto* panel = new TalvoErrorState(error);
    panel->setObjectName(QStringLiteral("flashcards-error"));
    fields.body = panel;
  } else {
    fields.body = quiz::loadingBox(QStringLiteral("flashcards-loading"));
  }
  quiz::replaceChild(layout_, frame_, new TalvoPageFrame(fields, this));
}

QWidget* FlashcardPlayerScreen::studyBody(const FlashcardPlayerInProgress& state) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  // Builds the page for one card and sets position_, shownCard_, progress_, flip_ and swipe_,
  // which rebuild() has just cleared.
  const int gutter = int(TalvoResponsive::pageGutter(this));
  column->setContentsMargins(gutter, 12, gutter, 12);
  column->setSpacing(12);
  position_ = quiz::position(state.index + 1, state.total);
  // Remembered so that the next rebuild() can tell a mere turn of this card from a change of card.
  shownCard_ = cardKey(state);
  auto* position = quiz::label(position_, 14, 600, quiz::mutedColor(this), body, Qt::AlignHCenter);
  position->setObjectName(QStringLiteral("flashcards-position"));
  column->addWidget(position);
  // Counts the current card as reached: the first of 12 shows 1/12 and the last shows a full bar.
  // An empty total gives 0 instead of a division by zero.
  progress_ = new QuizProgressBar(state.total > 0 ? qreal(state.index + 1) / state.total : 0.0, body,
                                  lastProgress_);
  column->addWidget(progress_);
  auto* counters = new QHBoxLayout;
  auto* known = quiz::label(QString::number(state.known) + QLatin1Char(' ') + quiz::text(QStringLiteral("known")), 13,
                            600, quiz::positiveColor(this), body);
  known->setObjectName(QStringLiteral("flashcards-known-count"));
  auto* missed = quiz::label(QString::number(state.unknown) + QLatin1Char(' ') +
                                 quiz::text(QStringLiteral("Still learning")),
                             13, 600, quiz::negativeColor(this), body, Qt::AlignTrailing);
  missed->setObjectName(QStringLiteral("flashcards-missed-count"));
  counters->addWidget(known, 1);
  counters->addWidget(missed, 1);
  column->addLayout(counters);
  // Takes off the space for the rest of the page in two steps, then limits the result. A window
  // 800 high gives 540, then 400; one of 500 gives 100, raised to 220; one of 1000 gives 600, cut
  // to 460.
  const int available = std::max(0, window() ? window()->height() - 260 : 600);
  const int areaHeight = std::clamp(available - 140, 220, 460);
  QWidget* front = cardFace(state.card.front, state.card.frontImage, quiz::text(QStringLiteral("Tap to flip")),
                            areaHeight, QStringLiteral("flashcard-front"));
  QWidget* back = cardFace(state.card.back, state.card.backImage, quiz::text(QStringLiteral("practice_flip_back")),
                           areaHeight, QStringLiteral("flashcard-back"));
  // A tap does not turn the card directly. It asks the cubit to flip, and the new state comes back
  // through rebuild(), which calls setFlipped(), so the cubit stays the one source of the card's
  // side.
  flip_ = new QuizFlipCard(front, back, [this] { cubit_->flip(); });
  // A rebuilt card must show the side the state says, not simply the front.
  flip_->setFlipped(state.flipped);
  swipe_ = new FlashcardSwipeArea(flip_, [this](qreal dx) { swiped(dx); }, body);
  // Names the shown card by index and id, for example "card-3-57".
  swipe_->setProperty("swipeKey", QStringLiteral("card-") + QString::number(state.index) + QLatin1Char('-') +
                                      QString::number(state.card.id));
  swipe_->setFixedHeight(areaHeight);
  column->addWidget(swipe_);
  column->addStretch(1);
  return new TalvoPageWidth(body, 840);
}

QWidget* FlashcardPlayerScreen::summaryBody(const FlashcardPlayerSummary& state) {
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new QuizScoreRing(state.known, state.total, inner), 0, Qt::AlignHCenter);
  column->addWidget(quiz::label(quiz::text(QStringLiteral("Session complete")), 20, 700, quiz::strongColor(this),
                                inner, Qt::AlignHCenter));
  auto* count = quiz::label(quiz::position(state.known, state.total) + QLatin1Char(' ') +
                                quiz::text(QStringLiteral("known")),
                            15, 500, quiz::mutedColor(this), inner, Qt::AlignHCenter);
  count->setObjectName(QStringLiteral("flashcards-summary-count"));
  column->addWidget(count);
  // Offered only when some cards were missed. Otherwise missed_ stays null, as rebuild() left it,
  // so code using it must check for that.
  if (!state.unknownCards.isEmpty()) {
    TalvoButton::Fields missed;
    missed.label = quiz::text(QStringLiteral("Study the ones you missed"));
    missed.expand = true;
    missed.onPressed = [this] { cubit_->restartWithUnknown(); };
    missed_ = new TalvoButton(missed, inner);
    missed_->setObjectName(QStringLiteral("flashcards-missed"));
    column->addWidget(missed_);
  }
  TalvoButton::Fields restart;
  restart.label = quiz::text(QStringLiteral("Restart deck"));
  restart.variant = TalvoButtonVariant::tonal;
  restart.expand = true;
  // Passes false where the shuffle button in the header passes true; both start the whole deck
  // again.
  restart.onPressed = [this] { cubit_->restartAll(false); };
  restart_ = new TalvoButton(restart, inner);
  restart_->setObjectName(QStringLiteral("flashcards-restart"));
  column->addWidget(restart_);
  TalvoButton::Fields done;
  done.label = quiz::text(QStringLiteral("Done"));
  done.variant = TalvoButtonVariant::ghost;
  done.expand = true;
  done.onPressed = [this] {
    // The navigator is looked up at the moment of the press, and without one the button does
    // nothing.
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  auto* doneButton = new TalvoButton(done, inner);
  doneButton->setObjectName(QStringLiteral("flashcards-done"));
  column->addWidget(doneButton);
  auto* card = new TalvoCard(inner, {});
  auto* body = new QWidget;
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->addWidget(new TalvoPageWidth(card, 600));
  outer->addStretch(1);
  return body;
}

}  // namespace talvo
