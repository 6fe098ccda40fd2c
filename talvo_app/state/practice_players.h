#pragma once

#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace talvo {

// A question's place in the player's grid.
enum class QGridState { current, unanswered, correct, wrong };

struct QuizPlayerLoading {};
struct QuizPlayerReady {
  QList<QuizQuestionModel> questions;
  int index = 0;
  std::map<int, std::optional<qint64>> answers;  // question index -> chosen option

  bool isLast() const { return index >= questions.size() - 1; }
  int answeredCount() const;
  double progress() const;  // 0 without questions
  std::optional<qint64> selected() const;
  // An answer is final: the current question shows its result once answered.
  bool revealed() const { return selected().has_value(); }
  QGridState stateOf(int i) const;
};
struct QuizPlayerError {
  QString message;
};
using QuizPlayerState = std::variant<QuizPlayerLoading, QuizPlayerReady, QuizPlayerError>;

// The quiz player of one page.
class QuizPlayerCubit : public Cubit<QuizPlayerState, AlwaysNew> {
 public:
  QuizPlayerCubit();

  QCoro::Task<void> load(qint64 quizId);
  void loadWith(QList<QuizQuestionModel> questions);
  // Ignored once the current question has an answer.
  void select(qint64 option);
  void next();
  void previous();
  // Clamped to the questions.
  void goTo(int index);

 private:
  void emitReady();

  QList<QuizQuestionModel> questions_;
  std::map<int, std::optional<qint64>> answers_;
  int index_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct FlashcardPlayerLoading {};
struct FlashcardPlayerInProgress {
  FlashcardModel card;
  int index = 0;
  int total = 0;
  bool flipped = false;
  int known = 0;    // cards marked known so far
  int unknown = 0;  // cards marked not known so far
};
struct FlashcardPlayerSummary {
  int total = 0;
  int known = 0;
  QList<FlashcardModel> unknownCards;
};
struct FlashcardPlayerError {};
using FlashcardPlayerState = std::variant<FlashcardPlayerLoading, FlashcardPlayerInProgress,
                                          FlashcardPlayerSummary, FlashcardPlayerError>;

// The flashcard player of one page: rounds over the deck, then over the cards not known.
class FlashcardPlayerCubit : public Cubit<FlashcardPlayerState, AlwaysNew> {
 public:
  FlashcardPlayerCubit();

  QCoro::Task<void> load(qint64 deckId);
  void loadWith(QList<FlashcardModel> cards, bool shuffle = false);
  void flip();
  void markKnown();
  void markUnknown();
  void restartAll(bool shuffle = false);
  // Only from a summary with unknown cards; the deck itself is kept for restartAll.
  void restartWithUnknown();

 private:
  void emitCurrent();
  void advance();

  QList<FlashcardModel> allCards_;
  QList<FlashcardModel> sessionCards_;
  QList<FlashcardModel> unknownCards_;
  int position_ = 0;
  int knownCount_ = 0;
  bool flipped_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
