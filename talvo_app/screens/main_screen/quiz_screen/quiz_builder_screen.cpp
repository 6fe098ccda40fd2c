/*
 * Draws the builder page from the cubit's state, which holds the picks and the building flag, and
 * from the screen's own fetch results and empty notice. A tap goes to the cubit, whose listener
 * runs rebuild, and rebuild refills the column and the start button. Picking a course also starts
 * a coroutine that fetches its quizzes. Starting asks the cubit for questions and either swaps
 * this route for the player or shows the empty notice. Both coroutines check a mounted token after
 * their wait.
 */
#include "screens/main_screen/quiz_screen/quiz_builder_screen.h"

#include "api/toast_kind.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_skeleton.h"
#include "design_system/talvo_surface.h"
#include "repository/quiz_repository.h"
#include "screens/main_screen/quiz_screen/quiz_flow_layout.h"
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/app_bloc.h"
#include "state/message_cubit.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace talvo {
namespace {

const QString kBuilderArt = QStringLiteral("assets/images/illustrations/quiz/quiz_builder.png");
const QString kSavedArt = QStringLiteral("assets/images/illustrations/quiz/quiz_saved_empty.png");
const QString kMistakesArt = QStringLiteral("assets/images/illustrations/quiz/quiz_no_mistakes.png");

const QString& artFor(QuizBuilderSource source) {
  switch (source) {
    case QuizBuilderSource::saved:
      return kSavedArt;
    case QuizBuilderSource::mistakes:
      return kMistakesArt;
    case QuizBuilderSource::content:
      break;
  }
  return kBuilderArt;
}

QString reviewHintFor(QuizBuilderSource source) {
  return quiz::text(source == QuizBuilderSource::saved
                        ? QStringLiteral("Save questions while practicing to review them here.")
                        : QStringLiteral("Answer some quizzes first — your mistakes will collect here."));
}

// The bool that the chip reports is dropped: the handler changes the value in the cubit, and the
// next rebuild decides from the new state whether the chip is drawn selected.
QWidget* chip(const QString& label, bool selected, std::function<void()> onTap, const QString& key,
              QWidget* parent, const vexa::ui::IconEntry* icon = nullptr) {
  TalvoChip::Fields fields;
  fields.label = label;
  fields.selected = selected;
  fields.icon = icon;
  fields.onSelected = [onTap = std::move(onTap)](bool) { onTap(); };
  auto* widget = new TalvoChip(fields, parent);
  widget->setObjectName(key);
  return widget;
}

QWidget* flow(const QList<QWidget*>& items, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QuizFlowLayout(box, 8, 8);
  for (QWidget* item : items) {
    item->setParent(box);
    layout->addWidget(item);
  }
  return box;
}

QWidget* skeleton(qreal height, qreal radius, QWidget* parent) {
  TalvoSkeleton::Fields bar;
  bar.height = height;
  bar.radius = TalvoBorderRadius::circular(radius);
  return new TalvoSkeleton(bar, parent);
}

}  // namespace

// --- QuizBuilderSections -----------------------------------------------------------------------

QuizBuilderSections::QuizBuilderSections(QWidget* source, QWidget* count, QWidget* parent)
    : QWidget(parent), source_(source), count_(count) {
  setObjectName(QStringLiteral("builder-sections"));
  layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // Source goes in first and count second; arrange addresses them by these positions, 0 and 1,
  // when it sets the stretch factors.
  layout_->addWidget(source_);
  layout_->addWidget(count_);
  arrange(width());
}

void QuizBuilderSections::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

// Writes each layout property in both modes, because the width can cross 760 either way and a
// value left from the other mode would stay in force. At 1000 the row keeps 24 for the gap and
// shares the other 976 as 3 : 2, about 586 and 390, as far as minimum sizes allow; at 759 the
// cards are stacked.
void QuizBuilderSections::arrange(int width) {
  sideBySide_ = sideBySideAt(width);
  setProperty("sideBySide", sideBySide_);
  // The box layout mirrors a left-to-right row under a right-to-left direction.
  layout_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout_->setSpacing(sideBySide_ ? 24 : 20);
  layout_->setStretch(0, sideBySide_ ? 3 : 0);
  layout_->setStretch(1, sideBySide_ ? 2 : 0);
  // Top alignment lets the shorter card keep its own height beside the taller one; stacked cards
  // have it cleared again.
  layout_->setAlignment(source_, sideBySide_ ? Qt::AlignTop : Qt::Alignment());
  layout_->setAlignment(count_, sideBySide_ ? Qt::AlignTop : Qt::Alignment());
}

// --- QuizBuilderScreen -------------------------------------------------------------------------

QuizBuilderScreen::QuizBuilderScreen(QWidget* parent)
    : QWidget(parent), cubit_(std::make_unique<QuizBuilderCubit>()) {
  setObjectName(QStringLiteral("QuizBuilderScreen"));
  QVBoxLayout* page = quiz::pageColumn(this);
  auto* scroll = new vexa::ui::ScrollView;
  scroll->setObjectName(QStringLiteral("builder-body"));
  auto* inner = new QWidget;
  column_ = new QVBoxLayout(inner);
  const int gutter = int(TalvoResponsive::pageGutter(this));
  column_->setContentsMargins(gutter, 8, gutter, 16);
  column_->setSpacing(20);
  scroll->setWidget(new TalvoPageWidth(inner, 1040));
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  // Made once with empty fields and kept in the bottom bar, outside the column that rebuild
  // clears; rebuild fills it in.
  start_ = new TalvoButton({});
  start_->setObjectName(QStringLiteral("builder-start"));
  TalvoPageFrame::Fields frame;
  frame.title = quiz::text(QStringLiteral("Create custom quiz"));
  frame.subtitle = quiz::text(QStringLiteral("practice_builder_hint"));
  frame.body = scroll;
  frame.bottomBar = start_;
  frame.maxWidth = 1040;
  page->addWidget(new TalvoPageFrame(frame, this));
  // Listening starts before loadCategories so that its state changes reach rebuild. The direct
  // rebuild in between draws the initial state and needs column_ and start_ to exist already.
  state_ = cubit_->listen([this](const QuizBuilderState&) { rebuild(); });
  rebuild();
  detach(cubit_->loadCategories(), QStringLiteral("builder courses"));
}

// Unmounting comes first, so that a fetch or build that resumes later sees a dead token and
// leaves. The subscription ends before the cubit closes, because its callback runs rebuild on this
// object.
QuizBuilderScreen::~QuizBuilderScreen() {
  mounted_.unmount();
  state_.cancel();
  (void)cubit_->close();
}

// Refills the column from scratch instead of patching it. Code that changes quizzes_, fetching_,
// failed_ or the empty notice has to call this itself, as the listener hears of cubit changes and
// not of these members.
void QuizBuilderScreen::rebuild() {
  quiz::clear(column_);
  sections_ = nullptr;
  // A copy, because the handlers below capture it by value and keep it after this call returns.
  // The building check in a chip's handler therefore reads the moment the chip was made.
  const QuizBuilderState state = cubit_->state();
  auto* body = column_->parentWidget();

  const struct {
    QuizBuilderSource source;
    const char* label;
    const char16_t* icon;
  } sources[] = {{QuizBuilderSource::content, "From content", u"quiz"},
                 {QuizBuilderSource::saved, "Saved", u"reader.bookmark"},
                 {QuizBuilderSource::mistakes, "My mistakes", u"retry"}};
  QList<QWidget*> sourceChips;
  for (const auto& entry : sources) {
    const QuizBuilderSource source = entry.source;
    sourceChips.append(chip(quiz::text(QString::fromLatin1(entry.label)), state.source == source,
                            [this, source, state] { selectSource(source, state); },
                            QStringLiteral("builder-source-") + enumName(source), body,
                            vexa::ui::findIcon(QStringView(entry.icon))));
  }
  column_->addWidget(flow(sourceChips, body));

  TalvoCard::Fields standard;
  QWidget* sourceContent =
      state.source == QuizBuilderSource::content ? contentBuilder(state, body) : reviewCopy(state.source, body);
  auto* sourceCard = new TalvoCard(sourceContent, standard);
  sourceCard->setObjectName(QStringLiteral("builder-source-card"));
  auto* countCard = new TalvoCard(countSelector(state, body), standard);
  countCard->setObjectName(QStringLiteral("builder-count-card"));
  sections_ = new QuizBuilderSections(sourceCard, countCard, body);
  column_->addWidget(sections_);

  // _start sets the title after a build without questions and clears it when the next build
  // begins; for content there is no message with it.
  if (emptyTitle_) {
    TalvoEmptyState::Fields empty;
    empty.title = *emptyTitle_;
    empty.message = emptyMessage_.value_or(QString());
    empty.icon = vexa::ui::findIcon(u"quiz");
    empty.illustrationAsset = artFor(state.source);
    empty.illustrationHeight = 120;
    auto* shown = new TalvoEmptyState(empty, body);
    shown->setObjectName(QStringLiteral("builder-empty"));
    column_->addWidget(shown);
  }
  column_->addStretch(1);

  TalvoButton::Fields start;
  start.label = quiz::text(QStringLiteral("Start quiz"));
  start.icon = vexa::ui::findIcon(u"forwardArrow");
  start.expand = true;
  start.busy = state.building;
  start.onPressed = [this, state] { detach(_start(state), QStringLiteral("builder start")); };
  start_->setFields(start);
}

// Grows in stages: a placeholder while the courses load, then the course chips, then one block for
// each selected course. A block is tested in the order fetching, failed, no quizzes, quiz chips.
QWidget* QuizBuilderScreen::contentBuilder(const QuizBuilderState& state, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("builder-content"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (state.loadingCategories) {
    auto* bar = skeleton(96, 24, box);
    bar->setObjectName(QStringLiteral("builder-courses-loading"));
    column->addWidget(bar);
    return box;
  }
  QList<QWidget*> courses;
  for (const QuizCategoryModel& course : state.categories) {
    const qint64 id = course.id;
    courses.append(chip(course.name, state.selectedCategoryIds.contains(id), [this, id, state] { toggleCourse(id, state); },
                        QStringLiteral("builder-course-") + QString::number(id), box));
  }
  column->addWidget(flow(courses, box));
  if (state.selectedCategoryIds.empty()) return box;
  column->addWidget(quiz::label(quiz::text(QStringLiteral("Specific quizzes")), 15, 700, quiz::strongColor(box), box));
  // Walking the categories rather than the selected ids keeps the blocks in the order of the
  // course chips.
  for (const QuizCategoryModel& course : state.categories) {
    if (!state.selectedCategoryIds.contains(course.id)) continue;
    const qint64 id = course.id;
    column->addWidget(quiz::label(course.name, 13, 600, quiz::mutedColor(box), box));
    if (fetching_.contains(id)) {
      auto* bar = skeleton(38, 12, box);
      bar->setObjectName(QStringLiteral("builder-quizzes-loading-") + QString::number(id));
      column->addWidget(bar);
    } else if (failed_.contains(id)) {
      TalvoButton::Fields retry;
      retry.label = quiz::text(QStringLiteral("Try again"));
      retry.variant = TalvoButtonVariant::ghost;
      retry.size = TalvoButtonSize::small;
      retry.icon = vexa::ui::findIcon(u"retry");
      // A failed course is in neither quizzes_ nor fetching_, so the guard in _loadQuizzes lets
      // this call through.
      retry.onPressed = [this, id] { detach(_loadQuizzes(id), QStringLiteral("builder quizzes")); };
      auto* button = new TalvoButton(retry, box);
      button->setObjectName(QStringLiteral("builder-quizzes-retry-") + QString::number(id));
      column->addWidget(button, 0, Qt::AlignLeading);
    } else {
      const QList<QuizSummaryModel> quizzes = quizzes_.value(id);
      if (quizzes.isEmpty()) {
        column->addWidget(quiz::label(quiz::text(QStringLiteral("No quizzes yet")), 13, 400, quiz::mutedColor(box), box));
        continue;
      }
      QList<QWidget*> chips;
      for (const QuizSummaryModel& one : quizzes) {
        const qint64 quizId = one.id;
        chips.append(chip(one.name, state.selectedQuizIds.contains(quizId), [this, quizId, state] { toggleQuiz(quizId, state); },
                          QStringLiteral("builder-quiz-") + QString::number(quizId), box));
      }
      column->addWidget(flow(chips, box));
    }
  }
  return box;
}

// rebuild calls this for saved and mistakes, not for content. When assetPicture gives null an icon
// takes its place, so something stands above the hint either way.
QWidget* QuizBuilderScreen::reviewCopy(QuizBuilderSource source, QWidget* parent) {
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  QWidget* art = quiz::assetPicture(artFor(source), 140, inner);
  if (!art)
    art = new vexa::ui::IconView(source == QuizBuilderSource::saved ? u"reader.bookmark" : u"checkCircle", 56,
                                 quiz::mutedColor(parent), inner);
  column->addWidget(art, 0, Qt::AlignHCenter);
  column->addWidget(quiz::label(reviewHintFor(source), 14, 500, quiz::strongColor(parent), inner, Qt::AlignHCenter));
  TalvoCard::Fields inset;
  inset.variant = TalvoCardVariant::inset;
  auto* card = new TalvoCard(inner, inset, parent);
  card->setObjectName(QStringLiteral("builder-review-copy"));
  return card;
}

QWidget* QuizBuilderScreen::countSelector(const QuizBuilderState& state, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(quiz::label(quiz::text(QStringLiteral("Number of questions")), 15, 700, quiz::strongColor(box), box));
  QList<QWidget*> chips;
  for (int value : {10, 20, 50, 0}) {
    chips.append(chip(value == 0 ? quiz::text(QStringLiteral("All")) : QString::number(value), state.count == value,
                      [this, value, state] { selectCount(value, state); },
                      QStringLiteral("builder-count-") + QString::number(value), box));
  }
  column->addWidget(flow(chips, box));
  column->addStretch(1);
  return box;
}

void QuizBuilderScreen::selectSource(QuizBuilderSource source, const QuizBuilderState& state) {
  if (state.building) return;
  cubit_->setSource(source);
}

void QuizBuilderScreen::selectCount(int count, const QuizBuilderState& state) {
  if (state.building) return;
  cubit_->setCount(count);
}

void QuizBuilderScreen::toggleQuiz(qint64 quizId, const QuizBuilderState& state) {
  if (state.building) return;
  cubit_->toggleQuiz(quizId);
}

void QuizBuilderScreen::toggleCourse(qint64 courseId, const QuizBuilderState& state) {
  if (state.building) return;
  // Has to be read before the toggle: the state reference can belong to the tapped chip's handler,
  // and toggling can run rebuild, which clears that chip. After the toggle just this bool and the
  // id are used.
  const bool wasSelected = state.selectedCategoryIds.contains(courseId);
  cubit_->toggleCategory(courseId);
  // Deselecting keeps the fetched quizzes and any picked quiz of the course.
  if (!wasSelected) detach(_loadQuizzes(courseId), QStringLiteral("builder quizzes"));
}

// Takes a course from fetching_ to either quizzes_ or failed_, with a rebuild at both ends. A
// success is kept, so picking the course again returns at the guard without a request; a failure
// can be tried again.
QCoro::Task<void> QuizBuilderScreen::_loadQuizzes(qint64 courseId) {
  if (quizzes_.contains(courseId) || fetching_.contains(courseId)) co_return;
  // Marked before the wait begins, so a second call for the same course is turned away while the
  // first is pending.
  fetching_.insert(courseId);
  failed_.remove(courseId);
  rebuild();
  MountedToken mounted = mounted_.token();
  std::optional<QuizCategoryDetailModel> detail;
  bool thrown = false;
  // A throw is noted rather than passed on, so that it ends like a missing detail, with the retry
  // button. Passed on, it would leave the id in fetching_ and the placeholder in place.
  try {
    QCoro::Task<std::optional<QuizCategoryDetailModel>> fetched = QuizRepository::fetchCategoryDetail(courseId);
    detail = co_await std::move(fetched);
  } catch (...) {
    thrown = true;
  }
  if (!mounted) co_return;
  if (thrown || !detail)
    failed_.insert(courseId);
  else
    quizzes_.insert(courseId, detail->quizzes);
  fetching_.remove(courseId);
  rebuild();
}

// state is a copy in the coroutine's own frame, since a rebuild during the wait replaces the
// button's handler and the snapshot in it. It fixes the source as of the press, which picks the
// notice if no questions come back.
QCoro::Task<void> QuizBuilderScreen::_start(QuizBuilderState state) {
  // Asks the live cubit, not the snapshot, so a second press during a build is dropped.
  if (cubit_->state().building) co_return;
  emptyTitle_.reset();
  emptyMessage_.reset();
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<QList<QuizQuestionModel>>> built = cubit_->build();
  const std::optional<QList<QuizQuestionModel>> questions = co_await std::move(built);
  if (!mounted) co_return;
  if (questions && !questions->isEmpty()) {
    vexa::ui::Route* route = vexa::ui::Route::of(this);
    vexa::ui::Navigator* navigator = route ? route->navigator() : nullptr;
    if (!navigator) co_return;
    const QList<QuizQuestionModel> list = *questions;
    const QString heading = quiz::text(QStringLiteral("Custom quiz"));
    // The player takes the builder's place, so leaving it doesn't lead back here. The page
    // function captures the list and heading by value, because this screen and the coroutine's
    // locals can be gone later; no member is touched after this call.
    navigator->replace(route, std::make_unique<vexa::ui::PageRoute>([list, heading](QWidget* parent) {
      return new QuizPlayerScreen(QuizPlayerScreen::forList(list, heading), parent);
    }));
    co_return;
  }
  switch (state.source) {
    case QuizBuilderSource::content:
      emptyTitle_ = quiz::text(QStringLiteral("No questions match your selection."));
      break;
    case QuizBuilderSource::saved:
      emptyTitle_ = quiz::text(QStringLiteral("No saved questions yet"));
      emptyMessage_ = reviewHintFor(state.source);
      break;
    case QuizBuilderSource::mistakes:
      emptyTitle_ = quiz::text(QStringLiteral("Nothing to review"));
      emptyMessage_ = reviewHintFor(state.source);
      break;
  }
  // The notice is held in plain members without a listener, so it needs this call to appear.
  rebuild();
  AppBloc::messageCubit().onShow(quiz::text(QStringLiteral("No questions match your selection.")), ToastKind::warning);
}

}  // namespace talvo
