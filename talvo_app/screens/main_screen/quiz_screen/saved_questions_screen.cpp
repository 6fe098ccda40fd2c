/*
 * Lists the saved questions and lets the student remove one or review them all. The state lives in
 * the cubit held by AppBloc: the page listens to it and rebuilds its whole frame on each change,
 * as a loading box, an error with a retry, an empty state or the list. Loading and removing are
 * only requested here, as detached tasks, and the result comes back through the cubit's state.
 * Reviewing replaces this page's route with the player.
 */
#include "screens/main_screen/quiz_screen/saved_questions_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/app_bloc.h"
#include "state/practice_cubits.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvo {
namespace {

const QString kSavedQuestionsArt =
    QStringLiteral("assets/images/illustrations/quiz/quiz_saved_empty.png");

// Colours are looked up from `parent` because `content` has no parent yet at that point and would
// not see the page's surroundings.
QWidget* savedRow(const QuizQuestionModel& question, QWidget* parent) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  // A question without a category shows the word "Saved" in its place.
  auto* course = quiz::label(question.categoryName.value_or(quiz::text(QStringLiteral("Saved"))), 12, 600,
                             quiz::mutedColor(parent), content);
  course->setObjectName(QStringLiteral("saved-course"));
  column->addWidget(course);
  column->addWidget(quiz::label(question.question, 15, 600, quiz::strongColor(parent), content));
  row->addLayout(column, 1);
  // Copied out because the tap comes long after `question`, a reference into the list being built
  // from, has gone.
  const qint64 id = question.id;
  auto* glyph = new vexa::ui::IconView(u"reader.bookmark", 22, QColor::fromRgba(0xFFE75936));
  TalvoSurface::Fields remove;
  remove.padding = {10, 10, 10, 10};
  remove.color = QColor(Qt::transparent);
  remove.radius = TalvoBorderRadius::circular(22);
  // The row is not taken away here; it goes when the page is rebuilt from a state that no longer
  // holds the question.
  remove.onTap = [id] { detach(AppBloc::savedQuestionsCubit().removeBookmark(id), QStringLiteral("saved remove")); };
  auto* button = new TalvoSurface(glyph, remove, content);
  button->setObjectName(QStringLiteral("saved-remove"));
  button->setToolTip(quiz::text(QStringLiteral("Remove from saved")));
  // The button is only a glyph, so the tooltip's words also serve as its name for screen readers.
  button->setAccessibleName(button->toolTip());
  row->addWidget(button, 0, Qt::AlignVCenter);
  auto* card = new TalvoCard(content, {}, parent);
  card->setObjectName(QStringLiteral("saved-row"));
  card->setProperty("questionId", id);
  return card;
}

}  // namespace

SavedQuestionsScreen::SavedQuestionsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SavedQuestionsScreen"));
  // Has to come before rebuild(), which fetches this column back through layout().
  quiz::pageColumn(this);
  state_ = AppBloc::savedQuestionsCubit().listen([this](const SavedQuestionsState&) { rebuild(); });
  // Draws the state the cubit already holds, without waiting for a change.
  rebuild();
}

// Ends the subscription first, as its callback uses this page.
SavedQuestionsScreen::~SavedQuestionsScreen() { state_.cancel(); }

void SavedQuestionsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every time the page comes in, the list is asked for again.
  if (loaded_) return;
  loaded_ = true;
  detach(AppBloc::savedQuestionsCubit().onLoad(), QStringLiteral("saved questions"));
}

// Empty in the loading and error states too, so an empty list alone does not mean that nothing is
// saved.
QList<QuizQuestionModel> SavedQuestionsScreen::shown() const {
  if (const auto* success = std::get_if<SavedSuccess>(&AppBloc::savedQuestionsCubit().state()))
    return success->questions;
  return {};
}

// Searches the whole tree below the page. replaceChild() detaches the old frame at once, so rows
// of an earlier build are not found even while they wait to be deleted.
QList<QWidget*> SavedQuestionsScreen::rows() const {
  QList<QWidget*> found;
  for (QWidget* row : findChildren<QWidget*>(QStringLiteral("saved-row")))
    if (row->parent()) found.append(row);
  return found;
}

// Nothing is updated in place: each state gets a new body, button and frame. Loading and error are
// tested before the empty list, because shown() is empty for them as well and the page would
// otherwise claim that there are no saved questions.
void SavedQuestionsScreen::rebuild() {
  auto* column = qobject_cast<QVBoxLayout*>(layout());
  const SavedQuestionsState& state = AppBloc::savedQuestionsCubit().state();
  const QList<QuizQuestionModel> list = shown();
  // Both pointers refer to widgets of the old frame, which is about to go. They stay null in the
  // states that have no list.
  review_ = nullptr;
  refresh_ = nullptr;
  QWidget* body = nullptr;
  if (std::holds_alternative<SavedLoading>(state)) {
    body = quiz::loadingBox(QStringLiteral("saved-loading"));
  } else if (std::holds_alternative<SavedError>(state)) {
    TalvoErrorState::Fields fields;
    fields.title = quiz::text(QStringLiteral("practice_load_failed"));
    fields.message = quiz::text(QStringLiteral("devices_retry_hint"));
    fields.retryLabel = quiz::text(QStringLiteral("Try again"));
    fields.onRetry = [] { detach(AppBloc::savedQuestionsCubit().onLoad(), QStringLiteral("saved retry")); };
    body = new TalvoErrorState(fields);
    body->setObjectName(QStringLiteral("saved-error"));
  } else if (list.isEmpty()) {
    TalvoEmptyState::Fields empty;
    empty.illustrationAsset = kSavedQuestionsArt;
    empty.icon = vexa::ui::findIcon(u"reader.bookmark");
    empty.title = quiz::text(QStringLiteral("No saved questions yet"));
    empty.message = quiz::text(QStringLiteral("Save questions while practicing to review them here."));
    body = new TalvoEmptyState(empty);
    body->setObjectName(QStringLiteral("saved-empty"));
  } else {
    auto* scroll = new vexa::ui::ScrollView;
    scroll->setObjectName(QStringLiteral("saved-list"));
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    const int gutter = int(TalvoResponsive::pageGutter(this));
    rows->setContentsMargins(gutter, 8, gutter, 16);
    rows->setSpacing(12);
    for (const QuizQuestionModel& question : list) rows->addWidget(savedRow(question, inner));
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(new TalvoPageWidth(inner, 840));
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The task ends only when the load does, so the indicator can tell when refreshing is over. It
    // captures nothing from the page.
    refresh_ = new vexa::ui::RefreshIndicator(scroll, []() -> QCoro::Task<void> {
      QCoro::Task<void> load = AppBloc::savedQuestionsCubit().onLoad();
      co_await std::move(load);
    });
    body = refresh_;
  }
  QWidget* bottom = nullptr;
  // Only a successful load with at least one question gets the button; twelve questions read
  // "Review all (12)" in English.
  if (!list.isEmpty()) {
    TalvoButton::Fields review;
    review.label = quiz::text(QStringLiteral("Review all")) + QStringLiteral(" (") + QString::number(list.size()) +
                   QLatin1Char(')');
    review.expand = true;
    // The list is copied into the callback, so the review covers exactly the questions this build
    // shows.
    review.onPressed = [this, list] { _reviewAll(list); };
    review_ = new TalvoButton(review);
    review_->setObjectName(QStringLiteral("saved-review"));
    bottom = review_;
  }
  TalvoPageFrame::Fields frame;
  frame.title = quiz::text(QStringLiteral("practice_saved_title"));
  frame.subtitle = quiz::text(QStringLiteral("practice_saved_hint"));
  frame.body = body;
  frame.bottomBar = bottom;
  frame.maxWidth = 840;
  // The new frame is complete before the old one is taken out, and frame_ is passed by reference
  // so that it points at the new one afterwards.
  quiz::replaceChild(column, frame_, new TalvoPageFrame(frame, this));
}

// The list comes by value because replacing the route can destroy this page along with the button
// whose callback holds the original. The page builder likewise keeps its own copies of the list
// and heading and does not capture the page.
void SavedQuestionsScreen::_reviewAll(QList<QuizQuestionModel> questions) {
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  vexa::ui::Navigator* navigator = route ? route->navigator() : nullptr;
  // Without a route or a navigator around the page, the press does nothing.
  if (!navigator) return;
  const QString heading = quiz::text(QStringLiteral("Saved review"));
  // The player takes this page's place instead of opening on top, so going back from it does not
  // return to this list.
  navigator->replace(route, std::make_unique<vexa::ui::PageRoute>([questions, heading](QWidget* parent) {
    return new QuizPlayerScreen(QuizPlayerScreen::forList(questions, heading), parent);
  }));
}

}  // namespace talvo
