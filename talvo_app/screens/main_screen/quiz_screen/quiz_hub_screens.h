#pragma once

// The practice hub (the shell's practice page: the courses with their counts and locks) and
// the course page (its quizzes and decks in two tabs, and unlocking by a code).

#include "models/quiz_models.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vexa::ui {
class RefreshIndicator;
}

namespace talvo {

class QuizCategoryCubit;
class TalvoButton;
class TalvoTextField;

// Pushes a state-keeping page on the app's root navigator and completes when its route ends
// (popped or replaced); at once when there is no root navigator.
QCoro::Task<void> pushPracticePage(std::function<QWidget*(QWidget* parent)> page);

// "3 quizzes · 1 flashcard decks".
QString practiceCountsLine(const QuizCategoryModel& course);
// "150 EGP".
QString practicePriceLine(double price);

class QuizCategoryCard : public QWidget {
  Q_OBJECT

 public:
  QuizCategoryCard(QuizCategoryModel course, std::function<void()> onTap, QWidget* parent = nullptr);
  const QuizCategoryModel& course() const { return course_; }
  // The status line's label: available, the price or locked.
  QString statusText() const { return status_; }
  void tap();

 private:
  QuizCategoryModel course_;
  std::function<void()> onTap_;
  QString status_;
};

class QuizTabScreen : public QWidget {
  Q_OBJECT

 public:
  explicit QuizTabScreen(QWidget* parent = nullptr);
  ~QuizTabScreen() override;

  QList<QuizCategoryCard*> cards() const;
  vexa::ui::RefreshIndicator* refresher() const { return refresh_; }
  void openCategory(qint64 id);

 private:
  void rebuild();

  QVBoxLayout* list_ = nullptr;
  vexa::ui::RefreshIndicator* refresh_ = nullptr;
  Subscription categories_;
};

// The unlock sheet's content: a code field and the redeem button.
class QuizUnlockSheet : public QWidget {
  Q_OBJECT

 public:
  // `close(true)` closes the dialog or sheet holding it after a successful redeem.
  QuizUnlockSheet(QuizCategoryModel course, std::function<void(bool)> close,
                  QWidget* parent = nullptr);
  ~QuizUnlockSheet() override;

  TalvoTextField* field() const { return field_; }
  TalvoButton* button() const { return button_; }
  bool busy() const { return busy_; }
  std::optional<QString> errorText() const { return error_; }
  QCoro::Task<void> redeem();

 private:
  void apply();

  QuizCategoryModel course_;
  std::function<void(bool)> close_;
  TalvoTextField* field_ = nullptr;
  TalvoButton* button_ = nullptr;
  bool busy_ = false;
  std::optional<QString> error_;
  Mounted mounted_;
};

class QuizCategoryScreen : public QWidget {
  Q_OBJECT

 public:
  explicit QuizCategoryScreen(qint64 categoryId, QWidget* parent = nullptr);
  ~QuizCategoryScreen() override;

  qint64 categoryId() const { return categoryId_; }
  QuizCategoryCubit& cubit() const { return *cubit_; }
  int tab() const { return tab_; }
  void selectTab(int tab);
  int loads() const { return loads_; }

  QCoro::Task<void> reload();
  QCoro::Task<void> _openQuiz(QuizSummaryModel quiz);
  QCoro::Task<void> _openDeck(FlashcardDeckSummaryModel deck);
  QCoro::Task<void> _unlock(QuizCategoryModel course);

 private:
  void rebuild();

  qint64 categoryId_;
  std::unique_ptr<QuizCategoryCubit> cubit_;
  int tab_ = 0;
  int loads_ = 0;
  QVBoxLayout* layout_ = nullptr;
  QWidget* frame_ = nullptr;
  Subscription state_;
  Mounted mounted_;
};

}  // namespace talvo
