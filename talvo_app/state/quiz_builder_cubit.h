#pragma once

#include "models/quiz_models.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvo {

// Where a custom quiz takes its questions from; the name is what the request sends.
enum class QuizBuilderSource { content, saved, mistakes };
QString enumName(QuizBuilderSource source);  // "content", "saved", "mistakes"

// Ids in the order they were first selected, each once: the request sends them in that order.
class InsertionOrderedIds {
 public:
  bool contains(qint64 id) const;
  // Adds the id at the end, or removes it when present.
  void toggle(qint64 id);
  const std::vector<qint64>& values() const { return ids_; }
  bool empty() const { return ids_.empty(); }
  bool operator==(const InsertionOrderedIds&) const = default;

 private:
  std::vector<qint64> ids_;
};

struct QuizBuilderState {
  QuizBuilderSource source = QuizBuilderSource::content;
  InsertionOrderedIds selectedCategoryIds;
  InsertionOrderedIds selectedQuizIds;
  int count = 10;  // 0 means every question
  bool building = false;
  bool loadingCategories = false;
  QList<QuizCategoryModel> categories;

  struct Changes {
    std::optional<QuizBuilderSource> source;
    std::optional<InsertionOrderedIds> selectedCategoryIds;
    std::optional<InsertionOrderedIds> selectedQuizIds;
    std::optional<int> count;
    std::optional<bool> building;
    std::optional<bool> loadingCategories;
    std::optional<QList<QuizCategoryModel>> categories;
  };
  QuizBuilderState copyWith(const Changes& changes) const;
};

// The custom quiz builder of one page.
class QuizBuilderCubit : public Cubit<QuizBuilderState, AlwaysNew> {
 public:
  struct Calls {
    // Default QuizRepository::buildCustomSession and QuizRepository::fetchCategories.
    std::function<QCoro::Task<std::optional<QList<QuizQuestionModel>>>(
        QString source, std::vector<qint64> categoryIds, std::vector<qint64> quizIds,
        std::optional<qint64> count)>
        buildCustomSession;
    std::function<QCoro::Task<std::optional<QList<QuizCategoryModel>>>()> fetchCategories;
  };
  explicit QuizBuilderCubit(Calls calls = {});

  // A failed load keeps the categories shown before.
  QCoro::Task<void> loadCategories();
  void setSource(QuizBuilderSource source);
  void toggleCategory(qint64 id);
  void toggleQuiz(qint64 id);
  // Only 0 (all), 10, 20 and 50; anything else is ignored.
  void setCount(int count);
  // Category and quiz ids go only with the content source.
  QCoro::Task<std::optional<QList<QuizQuestionModel>>> build();

 private:
  Calls calls_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
