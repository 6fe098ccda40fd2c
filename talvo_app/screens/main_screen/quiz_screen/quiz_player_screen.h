#pragma once

// The quiz player: one question at a time, the first answer final and shown right or wrong
// at once, free movement (buttons, arrow keys, the question grid), bookmarks, and finishing
// into the results. Its route refuses ordinary pops and asks before leaving.

#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "screens/main_screen/quiz_screen/quiz_rules.h"
#include "state/practice_players.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vexa::ui {
class Route;
}

namespace talvo {

class AiExplanationCard;
class QuizProgressBar;
class TalvoButton;
class TalvoSurface;

// One option of the current question.
class QuizOptionCard : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    int number = 1;
    QString text;
    QuizOptionVisual visual = QuizOptionVisual::idle;
    std::function<void()> onTap;  // none once the question is answered
  };
  explicit QuizOptionCard(Fields fields, QWidget* parent = nullptr);
  const Fields& fields() const { return fields_; }
  void tap();

 private:
  Fields fields_;
};

// The grid of every question of the run, numbered from 1.
class QuestionGridSheet : public QWidget {
  Q_OBJECT

 public:
  QuestionGridSheet(int questionCount, int currentIndex, std::function<QGridState(int)> stateOf,
                    std::function<void(int)> onSelect, QWidget* parent = nullptr);
  // The chip of a position: its object name is "question-chip-<n>" and it carries the
  // properties "gridState" (the QGridState as int) and "current".
  QWidget* chip(int position) const;
};

// A question's picture on a black page, fitted and zoomable (wheel, 1 to 4 times), dragged to
// pan; the close button at the top end corner pops the page.
class QuizFullScreenImage : public QWidget {
  Q_OBJECT

 public:
  explicit QuizFullScreenImage(QString url, QWidget* parent = nullptr);
  qreal zoom() const { return zoom_; }
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeClose();
  QImage image_;
  qreal zoom_ = 1;
  QPointF pan_;
  QPointF dragFrom_;
  QWidget* close_ = nullptr;
};

class QuizPlayerScreen : public QWidget {
  Q_OBJECT

 public:
  struct Args {
    std::optional<QuizSummaryModel> quiz;                // fetched from the server
    std::optional<QList<QuizQuestionModel>> questions;  // a list already in hand
    QString heading;
  };
  static Args forQuiz(QuizSummaryModel quiz);
  static Args forList(QList<QuizQuestionModel> questions, QString heading);

  explicit QuizPlayerScreen(Args args, QWidget* parent = nullptr);
  ~QuizPlayerScreen() override;

  QuizPlayerCubit& cubit() const { return *cubit_; }
  QString title() const;
  bool isBookmarked(const QuizQuestionModel& question) const;
  bool confirmingExit() const { return confirmingExit_; }

  // An arrow key as the window delivers it; true when it moved (or tried to move) the run.
  bool handleKey(int key);
  void retryLoad();
  QCoro::Task<void> toggleBookmark();
  QCoro::Task<void> confirmExit();
  QCoro::Task<void> openGrid();
  QCoro::Task<void> openReport();
  void finish();

  QList<QuizOptionCard*> optionCards() const;
  TalvoButton* previousButton() const { return previous_; }
  TalvoButton* primaryButton() const { return primary_; }
  QWidget* bookmarkButton() const { return bookmark_; }
  QWidget* reportButton() const { return report_; }
  // The explanation card of the revealed current question, if any.
  AiExplanationCard* explanationCard() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildReady(const QuizPlayerReady& ready);
  void attachRoute();

  Args args_;
  std::unique_ptr<QuizPlayerCubit> cubit_;
  bool confirmingExit_ = false;
  QSet<qint64> bookmarkBusy_;
  QHash<qint64, bool> bookmarks_;  // flags changed in this run, by question id
  qreal lastProgress_ = 0;
  int shownIndex_ = -1;  // the question the body was last built for
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* options_ = nullptr;
  TalvoButton* previous_ = nullptr;
  TalvoButton* primary_ = nullptr;
  QWidget* bookmark_ = nullptr;
  QWidget* report_ = nullptr;
  // The current question's card outlives rebuilds of that question; another question has its own.
  QPointer<AiExplanationCard> explainCard_;
  int explainIndex_ = -1;
  QPointer<vexa::ui::Route> route_;
  Subscription state_;
  Mounted mounted_;
};

}  // namespace talvo
