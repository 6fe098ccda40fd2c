/*
 * Runs a quiz and a flashcard round as state machines: the working data sits in private members,
 * and user actions change it and emit a fresh snapshot. Actions check the current state first, so
 * they do nothing while loading or after an error. A quiz stays in its ready state with free
 * movement between questions, while a flashcard round goes forward only and ends in a summary,
 * from which a new round can start.
 */
#include "state/practice_players.h"

#include "repository/quiz_repository.h"

#include <QRandomGenerator>

#include <algorithm>

namespace talvo {

// Counts the entries that hold an option, so an index stored without a value counts as unanswered.
int QuizPlayerReady::answeredCount() const {
  return static_cast<int>(std::count_if(
      answers.begin(), answers.end(), [](const auto& entry) { return entry.second.has_value(); }));
}

// Share of answered questions, whatever the current index: 3 answers among 4 questions give 0.75.
// The early return avoids dividing by zero.
double QuizPlayerReady::progress() const {
  if (questions.isEmpty()) return 0;
  return static_cast<double>(answeredCount()) / static_cast<double>(questions.size());
}

std::optional<qint64> QuizPlayerReady::selected() const {
  auto it = answers.find(index);
  return it == answers.end() ? std::nullopt : it->second;
}

// The answer decides before the position does: an answered question shows correct or wrong even
// while it is the current one. With index 2 and only question 0 answered, 0 is correct or wrong, 1
// is unanswered and 2 is current.
QGridState QuizPlayerReady::stateOf(int i) const {
  auto it = answers.find(i);
  if (it == answers.end() || !it->second) {
    return i == index ? QGridState::current : QGridState::unanswered;
  }
  // Keeps the lookup below within the list when an answer is stored under an index that has no
  // question.
  if (i < 0 || i >= questions.size()) return QGridState::wrong;
  return *it->second == questions[i].correctAnswer ? QGridState::correct : QGridState::wrong;
}

QuizPlayerCubit::QuizPlayerCubit()
    : Cubit(QuizPlayerLoading{}, QStringLiteral("QuizPlayerCubit")) {}

QCoro::Task<void> QuizPlayerCubit::load(qint64 quizId) {
  std::weak_ptr<int> alive = alive_;
  emitState(QuizPlayerLoading{});
  std::optional<QList<QuizQuestionModel>> questions;
  try {
    QCoro::Task<std::optional<QList<QuizQuestionModel>>> fetch = QuizRepository::fetchQuestions(quizId);
    questions = co_await std::move(fetch);
  } catch (...) {
    questions.reset();  // a reply with an unreadable question fails like a refused one
  }
  if (alive.expired() || isClosed()) co_return;
  if (!questions) {
    emitState(QuizPlayerError{QStringLiteral("Could not load questions")});
    co_return;
  }
  loadWith(std::move(*questions));
}

// Starts at the first question with no answers. An empty list becomes an error instead, so the
// ready state always has at least one question, which the index limits in next() and goTo() rely
// on.
void QuizPlayerCubit::loadWith(QList<QuizQuestionModel> questions) {
  if (questions.isEmpty()) {
    emitState(QuizPlayerError{QStringLiteral("This quiz has no questions yet")});
    return;
  }
  questions_ = std::move(questions);
  answers_.clear();
  index_ = 0;
  emitReady();
}

void QuizPlayerCubit::select(qint64 option) {
  const auto* ready = std::get_if<QuizPlayerReady>(&state());
  if (!ready || ready->revealed()) return;
  answers_[index_] = option;
  emitReady();
}

void QuizPlayerCubit::next() {
  if (!std::holds_alternative<QuizPlayerReady>(state())) return;
  // Stops at the last question: with 5 questions, index 4 stays 4. The ready state is still
  // emitted then.
  index_ = std::min(index_ + 1, static_cast<int>(questions_.size()) - 1);
  emitReady();
}

void QuizPlayerCubit::previous() {
  if (!std::holds_alternative<QuizPlayerReady>(state())) return;
  index_ = std::max(index_ - 1, 0);
  emitReady();
}

void QuizPlayerCubit::goTo(int index) {
  if (!std::holds_alternative<QuizPlayerReady>(state())) return;
  // std::clamp needs an upper bound not below the lower one; the ready check above ensures it, as
  // that state is never entered with an empty list.
  index_ = std::clamp(index, 0, static_cast<int>(questions_.size()) - 1);
  emitReady();
}

void QuizPlayerCubit::emitReady() { emitState(QuizPlayerReady{questions_, index_, answers_}); }

FlashcardPlayerCubit::FlashcardPlayerCubit()
    : Cubit(FlashcardPlayerLoading{}, QStringLiteral("FlashcardPlayerCubit")) {}

QCoro::Task<void> FlashcardPlayerCubit::load(qint64 deckId) {
  std::weak_ptr<int> alive = alive_;
  emitState(FlashcardPlayerLoading{});
  std::optional<QList<FlashcardModel>> cards;
  try {
    QCoro::Task<std::optional<QList<FlashcardModel>>> fetch = QuizRepository::fetchCards(deckId);
    cards = co_await std::move(fetch);
  } catch (...) {
    cards.reset();  // a reply with an unreadable card fails like a refused one
  }
  if (alive.expired() || isClosed()) co_return;
  if (!cards) {
    emitState(FlashcardPlayerError{});
    co_return;
  }
  // Set here because loadWith() fills the deck only when it is empty; without this line a second
  // load would leave restartAll() on the earlier deck.
  allCards_ = *cards;
  loadWith(std::move(*cards));
}

// Begins a round with the counters, the position and the unknown pile reset. The deck is
// remembered only if none is held yet, so a round over the unknown cards doesn't shrink what
// restartAll() plays. Shuffling touches the round's own copy and leaves the deck's order alone.
void FlashcardPlayerCubit::loadWith(QList<FlashcardModel> cards, bool shuffle) {
  if (allCards_.isEmpty()) allCards_ = cards;
  sessionCards_ = std::move(cards);
  if (shuffle) {
    std::shuffle(sessionCards_.begin(), sessionCards_.end(), *QRandomGenerator::global());
  }
  unknownCards_.clear();
  position_ = 0;
  knownCount_ = 0;
  flipped_ = false;
  if (sessionCards_.isEmpty()) {
    emitState(FlashcardPlayerError{});
    return;
  }
  emitCurrent();
}

// Needs a non-empty round and a valid position; loadWith() and advance() see to both before
// calling it.
void FlashcardPlayerCubit::emitCurrent() {
  emitState(FlashcardPlayerInProgress{sessionCards_[position_], position_,
                                      static_cast<int>(sessionCards_.size()), flipped_, knownCount_,
                                      static_cast<int>(unknownCards_.size())});
}

void FlashcardPlayerCubit::flip() {
  if (!std::holds_alternative<FlashcardPlayerInProgress>(state())) return;
  flipped_ = !flipped_;
  emitCurrent();
}

void FlashcardPlayerCubit::markKnown() {
  if (!std::holds_alternative<FlashcardPlayerInProgress>(state())) return;
  ++knownCount_;
  advance();
}

void FlashcardPlayerCubit::markUnknown() {
  if (!std::holds_alternative<FlashcardPlayerInProgress>(state())) return;
  unknownCards_.append(sessionCards_[position_]);
  advance();
}

void FlashcardPlayerCubit::advance() {
  // Moves on with the next card unflipped, or ends the round: with 3 cards, positions 0 and 1 move
  // on and position 2 leads to the summary. The position then stays on the last card, and the
  // summary state makes further flips and marks do nothing.
  if (position_ + 1 < sessionCards_.size()) {
    ++position_;
    flipped_ = false;
    emitCurrent();
    return;
  }
  emitState(
      FlashcardPlayerSummary{static_cast<int>(sessionCards_.size()), knownCount_, unknownCards_});
}

void FlashcardPlayerCubit::restartAll(bool shuffle) { loadWith(allCards_, shuffle); }

void FlashcardPlayerCubit::restartWithUnknown() {
  const auto* summary = std::get_if<FlashcardPlayerSummary>(&state());
  if (!summary || summary->unknownCards.isEmpty()) return;
  // The list is passed by value, so loadWith() works on its own copy while it clears the pile and
  // replaces the state that summary points into.
  loadWith(summary->unknownCards, false);
}

}  // namespace talvo
