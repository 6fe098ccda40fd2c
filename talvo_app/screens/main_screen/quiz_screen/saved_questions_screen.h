#pragma once

// The questions the student bookmarked: remove a bookmark, or review them all in the player.

#include "models/quiz_models.h"
#include "utils/listener_list.h"

#include <QWidget>

namespace vexa::ui {
class RefreshIndicator;
class Route;
}

namespace talvo {

class TalvoButton;
class TalvoPageFrame;

class SavedQuestionsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SavedQuestionsScreen(QWidget* parent = nullptr);
  ~SavedQuestionsScreen() override;

  // The list shown: the loaded list, empty in every other state.
  QList<QuizQuestionModel> shown() const;
  TalvoButton* reviewButton() const { return review_; }
  vexa::ui::RefreshIndicator* refresher() const { return refresh_; }
  QList<QWidget*> rows() const;
  void _reviewAll(QList<QuizQuestionModel> questions);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  QWidget* frame_ = nullptr;
  TalvoButton* review_ = nullptr;
  vexa::ui::RefreshIndicator* refresh_ = nullptr;
  bool loaded_ = false;
  Subscription state_;
};

}  // namespace talvo
