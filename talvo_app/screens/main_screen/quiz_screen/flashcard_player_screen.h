#pragma once

// The flashcard player: one card at a time, turned over by a tap, sorted as known or still
// learning with the buttons or by swiping it towards the end or the start edge; a summary
// after the last card offers the missed cards only, the whole deck again, or leaving.

#include "models/practice_summary_models.h"
#include "state/practice_players.h"
#include "utils/listener_list.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace talvo {

class QuizFlipCard;
class QuizProgressBar;
class TalvoButton;
class TalvoIconButton;

// Lets its child be dragged sideways; a drag past a third of the width reports its direction.
class FlashcardSwipeArea : public QWidget {
  Q_OBJECT

 public:
  FlashcardSwipeArea(QWidget* child, std::function<void(qreal dx)> onSwiped, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  qreal threshold() const { return width() / 3.0; }
  qreal offset() const { return offset_; }
  // Feeds a whole drag of `dx` pixels, as a pointer would.
  void swipeBy(qreal dx);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  QWidget* child_;
  std::function<void(qreal)> onSwiped_;
  qreal offset_ = 0;
  QPointF pressedAt_;
  bool pressed_ = false;
  bool dragging_ = false;
};

class FlashcardPlayerScreen : public QWidget {
  Q_OBJECT

 public:
  explicit FlashcardPlayerScreen(FlashcardDeckSummaryModel deck, QWidget* parent = nullptr);
  ~FlashcardPlayerScreen() override;

  FlashcardPlayerCubit& cubit() const { return *cubit_; }
  QuizFlipCard* flipCard() const { return flip_; }
  FlashcardSwipeArea* swipeArea() const { return swipe_; }
  QuizProgressBar* progressBar() const { return progress_; }
  TalvoIconButton* shuffleButton() const { return shuffle_; }
  QString positionText() const { return position_; }
  // The summary's missed-cards button, or null when it is not shown.
  TalvoButton* missedButton() const { return missed_; }
  TalvoButton* restartButton() const { return restart_; }
  void swiped(qreal dx);

 private:
  void rebuild();
  QWidget* studyBody(const FlashcardPlayerInProgress& state);
  QWidget* summaryBody(const FlashcardPlayerSummary& state);

  FlashcardDeckSummaryModel deck_;
  std::unique_ptr<FlashcardPlayerCubit> cubit_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* frame_ = nullptr;
  QuizFlipCard* flip_ = nullptr;
  FlashcardSwipeArea* swipe_ = nullptr;
  QuizProgressBar* progress_ = nullptr;
  TalvoIconButton* shuffle_ = nullptr;
  TalvoButton* missed_ = nullptr;
  TalvoButton* restart_ = nullptr;
  QString position_;
  QString shownCard_;
  qreal lastProgress_ = 0;
  Subscription state_;
};

}  // namespace talvo
