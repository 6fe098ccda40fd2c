/*
 * Loads quiz categories, one category's detail and the bookmarked questions, and turns each answer
 * into a loading, success or error state. Each load emits loading first, awaits its call, and then
 * treats an empty optional and a thrown exception alike as the error state. Bookmark removal works
 * the other way round: it shows the shortened list before the server has answered.
 */
#include "state/practice_cubits.h"

#include "repository/quiz_repository.h"

namespace talvo {

QuizCategoriesCubit::QuizCategoriesCubit(Calls calls)
    : Cubit(QuizCategoriesLoading{}, QStringLiteral("QuizCategoriesCubit")),
      calls_(std::move(calls)) {
  if (!calls_.fetchCategories) calls_.fetchCategories = &QuizRepository::fetchCategories;
}

QCoro::Task<void> QuizCategoriesCubit::onLoad() {
  // The holder can be destroyed while this coroutine is suspended. The weak pointer lives in the
  // coroutine frame, so it can still be asked afterwards without touching the object.
  std::weak_ptr<int> alive = alive_;
  emitState(QuizCategoriesLoading{});
  if (calls_.flushPendingAttempts) {
    SharedTask<void> flush = calls_.flushPendingAttempts();
    try {
      co_await flush;
    } catch (...) {
      // Attempts that could not be sent stay queued; the categories still load.
    }
    // The next step reads calls_, a member, so a holder that went away during the flush must stop
    // here.
    if (alive.expired()) co_return;
  }
  std::optional<QList<QuizCategoryModel>> categories;
  try {
    QCoro::Task<std::optional<QList<QuizCategoryModel>>> fetch = calls_.fetchCategories();
    categories = co_await std::move(fetch);
  } catch (...) {
    // A reply with an element that cannot be read fails like a refused one.
    categories.reset();
  }
  // The expiry test has to come first, because isClosed() itself needs a living holder.
  if (alive.expired() || isClosed()) co_return;
  if (categories) {
    emitState(QuizCategoriesSuccess{std::move(*categories)});
  } else {
    emitState(QuizCategoriesError{});
  }
}

QuizCategoryCubit::QuizCategoryCubit()
    : Cubit(QuizCategoryLoading{}, QStringLiteral("QuizCategoryCubit")) {}

QCoro::Task<void> QuizCategoryCubit::onLoad(qint64 categoryId) {
  std::weak_ptr<int> alive = alive_;
  emitState(QuizCategoryLoading{});
  std::optional<QuizCategoryDetailModel> detail;
  try {
    QCoro::Task<std::optional<QuizCategoryDetailModel>> fetch =
        QuizRepository::fetchCategoryDetail(categoryId);
    detail = co_await std::move(fetch);
  } catch (...) {
    detail.reset();  // an unreadable reply is the error state
  }
  if (alive.expired() || isClosed()) co_return;
  if (detail) {
    emitState(QuizCategorySuccess{std::move(*detail)});
  } else {
    emitState(QuizCategoryError{});
  }
}

SavedQuestionsCubit::SavedQuestionsCubit(Calls calls)
    : Cubit(SavedLoading{}, QStringLiteral("SavedQuestionsCubit")), calls_(std::move(calls)) {
  if (!calls_.fetchBookmarks) calls_.fetchBookmarks = &QuizRepository::fetchBookmarks;
  if (!calls_.toggleBookmark) calls_.toggleBookmark = &QuizRepository::toggleBookmark;
}

QCoro::Task<void> SavedQuestionsCubit::onLoad() {
  std::weak_ptr<int> alive = alive_;
  emitState(SavedLoading{});
  std::optional<QList<QuizQuestionModel>> questions;
  try {
    QCoro::Task<std::optional<QList<QuizQuestionModel>>> fetch = calls_.fetchBookmarks();
    questions = co_await std::move(fetch);
  } catch (...) {
    questions.reset();  // an unreadable reply is the error state
  }
  if (alive.expired() || isClosed()) co_return;
  if (questions) {
    emitState(SavedSuccess{std::move(*questions)});
  } else {
    emitState(SavedError{});
  }
}

QCoro::Task<void> SavedQuestionsCubit::removeBookmark(qint64 questionId) {
  const auto* saved = std::get_if<SavedSuccess>(&state());
  if (!saved) co_return;
  // Copied before the emit below, since saved points into the state which that emit replaces. The
  // copy also serves as the list to put back.
  QList<QuizQuestionModel> before = saved->questions;
  QList<QuizQuestionModel> after = before;
  after.removeIf([questionId](const QuizQuestionModel& q) { return q.id == questionId; });
  emitState(SavedSuccess{std::move(after)});
  std::weak_ptr<int> alive = alive_;
  std::optional<bool> toggled = co_await calls_.toggleBookmark(questionId);
  if (alive.expired() || isClosed()) co_return;
  // Only a missing answer restores the list; an answered true or false both leave the question
  // removed.
  if (!toggled) emitState(SavedSuccess{std::move(before)});
}

}  // namespace talvo
