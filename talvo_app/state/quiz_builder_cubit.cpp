/*
 * Keeps the choices for a custom quiz and sends them off as a build request. The state itself is
 * the only store: setters and loads describe their difference as a set of changes, copyWith()
 * merges it into the current state, and the result is emitted. The built questions are returned to
 * the caller of build() and don't become part of the state.
 */
#include "state/quiz_builder_cubit.h"

#include "repository/quiz_repository.h"

#include <algorithm>

namespace talvo {

QString enumName(QuizBuilderSource source) {
  switch (source) {
    case QuizBuilderSource::content:
      return QStringLiteral("content");
    case QuizBuilderSource::saved:
      return QStringLiteral("saved");
    case QuizBuilderSource::mistakes:
      return QStringLiteral("mistakes");
  }
  // Reached only by a value outside the enumerators; the switch covers all three.
  return {};
}

bool InsertionOrderedIds::contains(qint64 id) const {
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

// An id that is removed and selected again goes to the end: toggling 5, 7, 5, 5 gives [5], [5, 7],
// [7], [7, 5].
void InsertionOrderedIds::toggle(qint64 id) {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) {
    ids_.push_back(id);
  } else {
    ids_.erase(it);
  }
}

// An unset change keeps the present value, while a set one wins even if it is 0, false or an empty
// list. So a count of 0 replaces 10, but changes without a count leave 10 in place. A new state
// field must be added here too, or each copy falls back to its default.
QuizBuilderState QuizBuilderState::copyWith(const Changes& c) const {
  QuizBuilderState next;
  next.source = c.source.value_or(source);
  next.selectedCategoryIds = c.selectedCategoryIds.value_or(selectedCategoryIds);
  next.selectedQuizIds = c.selectedQuizIds.value_or(selectedQuizIds);
  next.count = c.count.value_or(count);
  next.building = c.building.value_or(building);
  next.loadingCategories = c.loadingCategories.value_or(loadingCategories);
  next.categories = c.categories.value_or(categories);
  return next;
}

namespace {

QuizBuilderState::Changes loadingChange(bool loading) {
  QuizBuilderState::Changes changes;
  changes.loadingCategories = loading;
  return changes;
}

QuizBuilderState::Changes buildingChange(bool building) {
  QuizBuilderState::Changes changes;
  changes.building = building;
  return changes;
}

}  // namespace

QuizBuilderCubit::QuizBuilderCubit(Calls calls)
    : Cubit(QuizBuilderState{}, QStringLiteral("QuizBuilderCubit")), calls_(std::move(calls)) {
  if (!calls_.buildCustomSession) {
    calls_.buildCustomSession = [](QString source, std::vector<qint64> categories,
                                   std::vector<qint64> quizzes, std::optional<qint64> count) {
      return QuizRepository::buildCustomSession(std::move(source), std::move(categories),
                                                std::move(quizzes), count);
    };
  }
  if (!calls_.fetchCategories) calls_.fetchCategories = &QuizRepository::fetchCategories;
}

QCoro::Task<void> QuizBuilderCubit::loadCategories() {
  std::weak_ptr<int> alive = alive_;
  emitState(state().copyWith(loadingChange(true)));
  std::optional<QList<QuizCategoryModel>> categories = co_await calls_.fetchCategories();
  if (alive.expired() || isClosed()) co_return;
  QuizBuilderState::Changes changes = loadingChange(false);
  // Left unset when the answer is missing, so copyWith() keeps the categories already there and
  // only the loading flag changes.
  if (categories) changes.categories = std::move(*categories);
  // Reads the state again after the wait, so selections made while the categories were loading
  // survive.
  emitState(state().copyWith(changes));
}

void QuizBuilderCubit::setSource(QuizBuilderSource source) {
  QuizBuilderState::Changes changes;
  changes.source = source;
  emitState(state().copyWith(changes));
}

void QuizBuilderCubit::toggleCategory(qint64 id) {
  QuizBuilderState::Changes changes;
  changes.selectedCategoryIds = state().selectedCategoryIds;
  // Toggles the copy held in the changes; the current state stays as it is until the emit.
  changes.selectedCategoryIds->toggle(id);
  emitState(state().copyWith(changes));
}

void QuizBuilderCubit::toggleQuiz(qint64 id) {
  QuizBuilderState::Changes changes;
  changes.selectedQuizIds = state().selectedQuizIds;
  changes.selectedQuizIds->toggle(id);
  emitState(state().copyWith(changes));
}

void QuizBuilderCubit::setCount(int count) {
  if (count != 0 && count != 10 && count != 20 && count != 50) return;
  QuizBuilderState::Changes changes;
  changes.count = count;
  emitState(state().copyWith(changes));
}

QCoro::Task<std::optional<QList<QuizQuestionModel>>> QuizBuilderCubit::build() {
  std::weak_ptr<int> alive = alive_;
  emitState(state().copyWith(buildingChange(true)));
  const QuizBuilderState request = state();
  std::vector<qint64> categoryIds;
  std::vector<qint64> quizIds;
  // For the other sources both lists go out empty. The selections stay in the state and count
  // again once content is chosen.
  if (request.source == QuizBuilderSource::content) {
    categoryIds = request.selectedCategoryIds.values();
    quizIds = request.selectedQuizIds.values();
  }
  // The count always goes along; 0 asks for every question.
  const std::optional<qint64> count = request.count;
  QCoro::Task<std::optional<QList<QuizQuestionModel>>> call = calls_.buildCustomSession(
      enumName(request.source), std::move(categoryIds), std::move(quizIds), count);
  std::optional<QList<QuizQuestionModel>> questions = co_await std::move(call);
  // The questions live in the coroutine frame, so the caller still gets them when the holder is
  // gone or closed; only the emit that ends the building flag is left out.
  if (alive.expired()) co_return questions;
  if (!isClosed()) emitState(state().copyWith(buildingChange(false)));
  co_return questions;
}

}  // namespace talvo
