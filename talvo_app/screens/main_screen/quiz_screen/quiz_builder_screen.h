#pragma once

// The custom quiz builder: questions from chosen courses and quizzes, from the saved
// questions or from past mistakes, in a chosen number; the player replaces it on success.

#include "models/practice_summary_models.h"
#include "state/quiz_builder_cubit.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace talvo {

class TalvoButton;

// Two cards side by side from 760 of width (3 : 2, 24 apart), else stacked 20 apart.
class QuizBuilderSections : public QWidget {
  Q_OBJECT

 public:
  static bool sideBySideAt(int width) { return width >= 760; }
  QuizBuilderSections(QWidget* source, QWidget* count, QWidget* parent = nullptr);
  bool sideBySide() const { return sideBySide_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(int width);

  QBoxLayout* layout_;
  QWidget* source_;
  QWidget* count_;
  bool sideBySide_ = false;
};

class QuizBuilderScreen : public QWidget {
  Q_OBJECT

 public:
  explicit QuizBuilderScreen(QWidget* parent = nullptr);
  ~QuizBuilderScreen() override;

  QuizBuilderCubit& cubit() const { return *cubit_; }
  TalvoButton* startButton() const { return start_; }
  QuizBuilderSections* sections() const { return sections_; }
  bool fetching(qint64 courseId) const { return fetching_.contains(courseId); }
  bool fetchFailed(qint64 courseId) const { return failed_.contains(courseId); }
  std::optional<QString> emptyTitle() const { return emptyTitle_; }
  std::optional<QString> emptyMessage() const { return emptyMessage_; }

  // A course chip's tap, a quiz chip's tap, a source chip's tap and a count chip's tap, as
  // the chips built from `state` run them.
  void toggleCourse(qint64 courseId, const QuizBuilderState& state);
  void toggleQuiz(qint64 quizId, const QuizBuilderState& state);
  void selectSource(QuizBuilderSource source, const QuizBuilderState& state);
  void selectCount(int count, const QuizBuilderState& state);
  QCoro::Task<void> _loadQuizzes(qint64 courseId);
  QCoro::Task<void> _start(QuizBuilderState state);

 private:
  void rebuild();
  QWidget* contentBuilder(const QuizBuilderState& state, QWidget* parent);
  QWidget* reviewCopy(QuizBuilderSource source, QWidget* parent);
  QWidget* countSelector(const QuizBuilderState& state, QWidget* parent);

  std::unique_ptr<QuizBuilderCubit> cubit_;
  QHash<qint64, QList<QuizSummaryModel>> quizzes_;  // kept while the page lives
  QSet<qint64> fetching_;
  QSet<qint64> failed_;
  std::optional<QString> emptyTitle_;
  std::optional<QString> emptyMessage_;
  QVBoxLayout* column_ = nullptr;
  TalvoButton* start_ = nullptr;
  QuizBuilderSections* sections_ = nullptr;
  Subscription state_;
  Mounted mounted_;
};

}  // namespace talvo
