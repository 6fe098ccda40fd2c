#pragma once

#include "models/quiz_models.h"
#include "utils/cubit.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace talvo {

// The loading practice holders: a missing answer is their error state (the repository has
// already shown the toast). Each emission is new, as every state is its own event.

struct QuizCategoriesLoading {};
struct QuizCategoriesSuccess {
  QList<QuizCategoryModel> categories;
};
struct QuizCategoriesError {};
using QuizCategoriesState =
    std::variant<QuizCategoriesLoading, QuizCategoriesSuccess, QuizCategoriesError>;

class QuizCategoriesCubit : public Cubit<QuizCategoriesState, AlwaysNew> {
 public:
  struct Calls {
    // Resends the attempts queued while offline; defaults to nothing to send.
    std::function<SharedTask<void>()> flushPendingAttempts;
    // Defaults to QuizRepository::fetchCategories.
    std::function<QCoro::Task<std::optional<QList<QuizCategoryModel>>>()> fetchCategories;
  };
  explicit QuizCategoriesCubit(Calls calls = {});

  // The queued attempts go first, so the categories' scores include them.
  QCoro::Task<void> onLoad();

 private:
  Calls calls_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct QuizCategoryLoading {};
struct QuizCategorySuccess {
  QuizCategoryDetailModel detail;
};
struct QuizCategoryError {};
using QuizCategoryState = std::variant<QuizCategoryLoading, QuizCategorySuccess, QuizCategoryError>;

// One category's quizzes and decks; its page makes and closes it.
class QuizCategoryCubit : public Cubit<QuizCategoryState, AlwaysNew> {
 public:
  QuizCategoryCubit();
  QCoro::Task<void> onLoad(qint64 categoryId);

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct SavedLoading {};
struct SavedSuccess {
  QList<QuizQuestionModel> questions;
};
struct SavedError {};
using SavedQuestionsState = std::variant<SavedLoading, SavedSuccess, SavedError>;

class SavedQuestionsCubit : public Cubit<SavedQuestionsState, AlwaysNew> {
 public:
  struct Calls {
    // Default QuizRepository::fetchBookmarks and QuizRepository::toggleBookmark.
    std::function<QCoro::Task<std::optional<QList<QuizQuestionModel>>>()> fetchBookmarks;
    std::function<QCoro::Task<std::optional<bool>>(qint64 questionId)> toggleBookmark;
  };
  explicit SavedQuestionsCubit(Calls calls = {});

  QCoro::Task<void> onLoad();
  // Drops the question at once; a removal the server refuses brings the list back as it was.
  QCoro::Task<void> removeBookmark(qint64 questionId);

 private:
  Calls calls_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
