/*
 * Shows the practice courses as cards, then one course's quizzes and flashcard decks, and unlocks
 * a locked course with a code. The hub listens to the app-wide categories cubit, while a course
 * page owns its cubit and loads by id, so an unlock has to refresh both. Pages go onto the app's
 * navigator through one helper whose task ends when the page closes, which tells a course page
 * when to reload. Both screens redraw from cubit state in rebuild.
 */
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"

#include "design_system/app_dialogs.h"
#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_skeleton.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text_field.h"
#include "repository/quiz_repository.h"
#include "screens/main_screen/quiz_screen/flashcard_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_builder_screen.h"
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"
#include "screens/main_screen/quiz_screen/saved_questions_screen.h"
#include "screens/main_screen/quiz_screen/quiz_rules.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/app_bloc.h"
#include "state/navigator_cubit.h"
#include "state/practice_cubits.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"
#include "widgets/app_network_image.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvo {
namespace {

const QString kEmptyArt = QStringLiteral("assets/images/illustrations/quiz/quiz_empty.png");
const QString kLockedArt = QStringLiteral("assets/images/illustrations/quiz/quiz_locked.png");

const vexa::ui::IconEntry* hubIcon(const char16_t* name) {
  return vexa::ui::findIcon(QStringView(name));
}

// Serves a course without an image address and also an image that fails to load, in the same 60 by
// 72 as the picture, so the text beside it doesn't move. A plain QWidget needs autoFillBackground
// on to paint its palette's window colour.
QWidget* placeholderImage(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setFixedSize(60, 72);
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(TalvoColors::primaryContainer));
  box->setPalette(palette);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(new vexa::ui::IconView(u"quiz", 26, QColor::fromRgba(TalvoColors::brand), box),
                    0, Qt::AlignCenter);
  box->setObjectName(QStringLiteral("category-placeholder"));
  return box;
}

// A scrolling column centred at 840 that ends with the hub's bottom inset.
struct PracticeList {
  vexa::ui::ScrollView* scroll;
  QVBoxLayout* column;
};
// The owner's gutter is used on both sides, while the caller chooses the bottom inset to keep the
// last row clear of what lies over the page. The caller gets back the scroll view to name and
// wrap, and the column to fill.
PracticeList practiceList(QWidget* owner, int bottomInset) {
  auto* scroll = new vexa::ui::ScrollView(owner);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  const int gutter = int(TalvoResponsive::pageGutter(owner));
  column->setContentsMargins(gutter, 16, gutter, bottomInset);
  column->setSpacing(12);
  auto* centred = new TalvoPageWidth(body, 840);
  scroll->setWidgetResizable(true);
  talvoScrollContent(scroll, centred);
  return {scroll, column};
}

QWidget* errorPanel(std::function<void()> retry, QWidget* parent) {
  TalvoErrorState::Fields fields;
  fields.title = quiz::text(QStringLiteral("practice_load_failed"));
  fields.message = quiz::text(QStringLiteral("devices_retry_hint"));
  fields.retryLabel = quiz::text(QStringLiteral("Try again"));
  fields.onRetry = std::move(retry);
  auto* panel = new TalvoErrorState(fields, parent);
  panel->setObjectName(QStringLiteral("practice-error"));
  return panel;
}

}  // namespace

// Runs until the pushed page is closed and drops the page's result. A caller that awaits it can
// act on the return, as _openQuiz does with its reload; the hub's rows detach it instead. Without
// a navigator it finishes at once with nothing shown, and an awaiting caller goes on as if the
// page had closed.
QCoro::Task<void> pushPracticePage(std::function<QWidget*(QWidget* parent)> page) {
  vexa::ui::Navigator* navigator = AppBloc::navigatorCubit().appNavigatorKey().navigator();
  if (!navigator) co_return;
  QCoro::Task<QVariant> closed =
      navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(page)));
  co_await closed;
}

QString practiceCountsLine(const QuizCategoryModel& course) {
  return talvoUiCount(QStringLiteral("quiz_count"), course.quizzesCount) + QStringLiteral(" · ") +
         talvoUiCount(QStringLiteral("flashcard_deck_count"), course.decksCount);
}

QString practicePriceLine(double price) {
  return practicePriceNumber(price) + QLatin1Char(' ') + quiz::text(QStringLiteral("EGP"));
}

// --- QuizCategoryCard --------------------------------------------------------------------------

QuizCategoryCard::QuizCategoryCard(QuizCategoryModel course, std::function<void()> onTap,
                                   QWidget* parent)
    : QWidget(parent), course_(std::move(course)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("QuizCategoryCard"));
  setProperty("categoryId", course_.id);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  // A missing image and a blank string take the same path to the placeholder, so no image is
  // requested for an address made of spaces.
  const QString url = course_.image.value_or(QString());
  if (url.trimmed().isEmpty()) {
    row->addWidget(placeholderImage(content));
  } else {
    AppNetworkImage::Fields image;
    image.url = url;
    image.width = 60;
    image.height = 72;
    image.errorWidget = [](QWidget* parent) { return placeholderImage(parent); };
    auto* view = new AppNetworkImage(image, content);
    view->setFixedSize(60, 72);
    row->addWidget(view);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(quiz::label(course_.name, 16, 600, quiz::strongColor(this), content, Qt::AlignLeading, 2));
  column->addWidget(quiz::label(practiceCountsLine(course_), 13, 400, quiz::mutedColor(this), content));
  auto* status = new QHBoxLayout;
  status->setSpacing(6);
  QColor tone;
  if (course_.isUnlocked) {
    status_ = quiz::text(QStringLiteral("practice_available"));
    tone = quiz::positiveColor(this);
    status->addWidget(new vexa::ui::IconView(u"checkCircle", 16, tone, content));
  } else {
    // A locked course shows its price when there is one, 0 included, as the test is for presence
    // and not for the amount; otherwise it shows the word for locked.
    status_ = course_.price ? practicePriceLine(*course_.price)
                            : quiz::text(QStringLiteral("practice_locked"));
    tone = QColor::fromRgba(TalvoColors::accent);
    status->addWidget(new vexa::ui::IconView(u"lock", 16, tone, content));
  }
  auto* statusLabel = quiz::label(status_, 13, 600, tone, content);
  statusLabel->setObjectName(QStringLiteral("category-status"));
  status->addWidget(statusLabel, 1);
  column->addLayout(status);
  row->addLayout(column, 1);
  row->addWidget(new vexa::ui::IconView(u"forwardChevron", 20, quiz::mutedColor(this), content));
  TalvoCard::Fields card;
  card.onTap = [this] { tap(); };
  auto* surface = new TalvoCard(content, card, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface);
}

void QuizCategoryCard::tap() {
  if (onTap_) onTap_();
}

// --- QuizTabScreen -----------------------------------------------------------------------------

QuizTabScreen::QuizTabScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QuizTabScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const std::optional<qreal> clearance = TalvoDockScope::maybeClearanceOf(this);
  // The dock's clearance is added to a fixed 28, with 32 in its place when there is none: a
  // clearance of 80.5 gives 108 after truncation, none gives 60.
  const int bottom = 28 + int(clearance ? *clearance : 32);
  PracticeList list = practiceList(this, bottom);
  list.scroll->setObjectName(QStringLiteral("practice-hub"));
  // The indicator holds the scroll view.
  refresh_ = new vexa::ui::RefreshIndicator(list.scroll, []() -> QCoro::Task<void> {
    QCoro::Task<void> load = AppBloc::quizCategoriesCubit().onLoad();
    co_await std::move(load);
  }, this);
  outer->addWidget(refresh_);
  QVBoxLayout* column = list.column;
  column->addWidget(quiz::label(quiz::text(QStringLiteral("practice_hub_title")), 24, 700,
                                quiz::strongColor(this), this));
  column->addWidget(quiz::label(quiz::text(QStringLiteral("practice_hub_subtitle")), 14, 400,
                                quiz::mutedColor(this), this));
  column->addSpacing(8);
  TalvoSettingsRow::Fields builder;
  builder.title = quiz::text(QStringLiteral("Create custom quiz"));
  builder.subtitle = quiz::text(QStringLiteral("practice_custom_hint"));
  builder.icon = hubIcon(u"add");
  builder.trailing = hubIcon(u"forwardChevron");
  builder.onTap = [] {
    detach(pushPracticePage([](QWidget* parent) { return new QuizBuilderScreen(parent); }),
           QStringLiteral("practice builder"));
  };
  auto* builderRow = new TalvoSettingsRow(builder);
  builderRow->setObjectName(QStringLiteral("practice-builder-row"));
  TalvoSettingsRow::Fields saved;
  saved.title = quiz::text(QStringLiteral("practice_saved_title"));
  saved.subtitle = quiz::text(QStringLiteral("practice_saved_hint"));
  saved.icon = hubIcon(u"reader.bookmark");
  saved.trailing = hubIcon(u"forwardChevron");
  saved.onTap = [] {
    detach(pushPracticePage([](QWidget* parent) { return new SavedQuestionsScreen(parent); }),
           QStringLiteral("practice saved"));
  };
  auto* savedRow = new TalvoSettingsRow(saved);
  savedRow->setObjectName(QStringLiteral("practice-saved-row"));
  column->addWidget(new TalvoSettingsGroup({std::nullopt, {builderRow, savedRow}}, this));
  column->addSpacing(8);
  column->addWidget(quiz::label(quiz::text(QStringLiteral("practice_courses_heading")), 18, 700,
                                quiz::strongColor(this), this));
  // A layout of its own for the courses lets rebuild clear them alone; the headings and the
  // builder and saved rows in the outer column stay.
  list_ = new QVBoxLayout;
  list_->setSpacing(12);
  column->addLayout(list_);
  column->addStretch(1);

  // The listener is set before the load so that the load's states reach rebuild. The cubit is
  // shared and may already hold a result, so the present state is drawn at once rather than at the
  // next change.
  categories_ = AppBloc::quizCategoriesCubit().listen([this](const QuizCategoriesState&) { rebuild(); });
  rebuild();
  // A hub made again after a successful load shows that list without fetching.
  if (!std::holds_alternative<QuizCategoriesSuccess>(AppBloc::quizCategoriesCubit().state()))
    detach(AppBloc::quizCategoriesCubit().onLoad(), QStringLiteral("practice categories"));
}

// The categories cubit belongs to the app and outlives this tab; a listener left in place would
// call rebuild on a destroyed widget at the next state.
QuizTabScreen::~QuizTabScreen() { categories_.cancel(); }

// Clears the course list and draws one of three states in it: placeholders while loading, a panel
// with a retry on error, or the cards. A success without courses gets a notice, and the loop after
// it then adds nothing.
void QuizTabScreen::rebuild() {
  quiz::clear(list_);
  const QuizCategoriesState& state = AppBloc::quizCategoriesCubit().state();
  if (std::holds_alternative<QuizCategoriesLoading>(state)) {
    for (int i = 0; i < 3; ++i) {
      TalvoSkeleton::Fields bar;
      bar.height = 102;
      bar.radius = TalvoBorderRadius::circular(12);
      list_->addWidget(new TalvoSkeleton(bar, this));
    }
  } else if (std::holds_alternative<QuizCategoriesError>(state)) {
    list_->addWidget(errorPanel(
        [] { detach(AppBloc::quizCategoriesCubit().onLoad(), QStringLiteral("practice retry")); }, this));
  } else if (const auto* success = std::get_if<QuizCategoriesSuccess>(&state)) {
    if (success->categories.isEmpty()) {
      TalvoEmptyState::Fields empty;
      empty.illustrationAsset = kEmptyArt;
      empty.illustrationHeight = 180;
      empty.title = quiz::text(QStringLiteral("No quizzes yet"));
      empty.message = quiz::text(QStringLiteral("Quizzes for your year will appear here."));
      list_->addWidget(new TalvoEmptyState(empty, this));
    }
    for (const QuizCategoryModel& course : success->categories) {
      const qint64 id = course.id;
      list_->addWidget(new QuizCategoryCard(course, [this, id] { openCategory(id); }, this));
    }
  }
}

// Reads the cards back from the layout, in the order shown, so there is no second list for rebuild
// to maintain. Placeholders, the error panel and the empty notice fail the cast and are passed
// over, so the result is empty in those states.
QList<QuizCategoryCard*> QuizTabScreen::cards() const {
  QList<QuizCategoryCard*> found;
  for (int i = 0; i < list_->count(); ++i)
    if (auto* card = qobject_cast<QuizCategoryCard*>(list_->itemAt(i)->widget())) found.append(card);
  return found;
}

void QuizTabScreen::openCategory(qint64 id) {
  detach(pushPracticePage([id](QWidget* parent) { return new QuizCategoryScreen(id, parent); }),
         QStringLiteral("practice course"));
}

// --- QuizUnlockSheet ---------------------------------------------------------------------------

QuizUnlockSheet::QuizUnlockSheet(QuizCategoryModel course, std::function<void(bool)> close,
                                 QWidget* parent)
    : QWidget(parent), course_(std::move(course)), close_(std::move(close)) {
  setObjectName(QStringLiteral("QuizUnlockSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  QWidget* art = quiz::assetPicture(kLockedArt, 110, this);
  if (!art) art = new vexa::ui::IconView(u"lock", 48, QColor::fromRgba(TalvoColors::accent), this);
  column->addWidget(art, 0, Qt::AlignHCenter);
  column->addWidget(quiz::label(quiz::text(QStringLiteral("practice_unlock_hint")), 14, 400,
                                quiz::mutedColor(this), this, Qt::AlignHCenter));
  if (course_.price) {
    auto* price = quiz::label(practicePriceLine(*course_.price), 20, 700, quiz::strongColor(this), this,
                              Qt::AlignHCenter);
    price->setObjectName(QStringLiteral("unlock-price"));
    column->addWidget(price);
  }
  // Both controls start with empty fields; the apply call that ends the constructor gives them
  // their texts and handlers, the same way as later changes do.
  field_ = new TalvoTextField({}, this);
  field_->setObjectName(QStringLiteral("unlock-code"));
  column->addWidget(field_);
  button_ = new TalvoButton({}, this);
  button_->setObjectName(QStringLiteral("unlock-redeem"));
  column->addWidget(button_);
  apply();
}

// redeem may still be waiting when the sheet is dismissed; unmounting makes it stop before it
// touches the members.
QuizUnlockSheet::~QuizUnlockSheet() { mounted_.unmount(); }

// Writes busy_ and error_ out to the field and the button. Nothing watches those two members, so
// redeem calls this after changing them. Submitting the field and pressing the button both lead to
// redeem, whose busy check covers the pair.
void QuizUnlockSheet::apply() {
  TalvoTextField::Fields field;
  field.label = quiz::text(QStringLiteral("course_code_title"));
  field.hint = quiz::text(QStringLiteral("Enter your code"));
  field.error = error_;
  field.prefixIcon = vexa::ui::findIcon(u"redeemCode");
  field.action = TalvoTextAction::done;
  field.onSubmitted = [this](const QString&) { detach(redeem(), QStringLiteral("unlock redeem")); };
  field.enabled = !busy_;
  field_->setFields(field);
  TalvoButton::Fields button;
  button.label = quiz::text(QStringLiteral("Redeem code"));
  button.onPressed = [this] { detach(redeem(), QStringLiteral("unlock redeem")); };
  button.busy = busy_;
  button.expand = true;
  button_->setFields(button);
}

// Sends the code and ends in one of two ways: accepted, the sheet is closed with true; refused, it
// stays open with an error and takes another try.
QCoro::Task<void> QuizUnlockSheet::redeem() {
  if (busy_) co_return;
  // Blanks alone trim to nothing, so they get the error below and no request is sent; a code typed
  // with a space on either side goes out without them.
  const QString code = field_->controller()->text().trimmed();
  if (code.isEmpty()) {
    error_ = quiz::text(QStringLiteral("please_enter_code"));
    apply();
    co_return;
  }
  MountedToken mounted = mounted_.token();
  busy_ = true;
  error_.reset();
  apply();
  bool redeemed = false;
  // An exception counts as a refused code. Without the catch it would skip the lines below,
  // leaving busy_ set, the field disabled and further tries turned away.
  try {
    QCoro::Task<bool> request = QuizRepository::redeemCode(code);
    redeemed = co_await std::move(request);
  } catch (...) {
    redeemed = false;
  }
  if (!mounted) co_return;
  busy_ = false;
  if (redeemed) {
    apply();
    // Closing comes last because the callback can pop the route that holds this sheet and so
    // destroy it; no member is used after the call.
    if (close_) close_(true);
    co_return;
  }
  error_ = quiz::text(QStringLiteral("course_code_failed"));
  apply();
}

// --- QuizCategoryScreen ------------------------------------------------------------------------

QuizCategoryScreen::QuizCategoryScreen(qint64 categoryId, QWidget* parent)
    : QWidget(parent), categoryId_(categoryId), cubit_(std::make_unique<QuizCategoryCubit>()) {
  setObjectName(QStringLiteral("QuizCategoryScreen"));
  layout_ = quiz::pageColumn(this);
  state_ = cubit_->listen([this](const QuizCategoryState&) { rebuild(); });
  rebuild();
  detach(reload(), QStringLiteral("practice course detail"));
}

// A player page or an unlock sheet can still be awaited when this screen goes; unmounting stops
// the coroutines that wait on them, and the listener is removed before the cubit closes.
QuizCategoryScreen::~QuizCategoryScreen() {
  mounted_.unmount();
  state_.cancel();
  (void)cubit_->close();
}

QCoro::Task<void> QuizCategoryScreen::reload() {
  ++loads_;
  QCoro::Task<void> load = cubit_->onLoad(categoryId_);
  co_await std::move(load);
}

// The tab is kept on the screen, not in the cubit, so switching redraws from the detail already
// loaded, and a reload leaves the chosen tab as it was. Tapping the current tab doesn't rebuild.
void QuizCategoryScreen::selectTab(int tab) {
  if (tab == tab_) return;
  tab_ = tab;
  rebuild();
}

// Makes a new page frame each time, with a loading box, an error panel or the course as its body.
// Title and subtitle come from the loaded detail, so before that the hub's title stands in and
// there is no subtitle.
void QuizCategoryScreen::rebuild() {
  const QuizCategoryState& state = cubit_->state();
  const auto* success = std::get_if<QuizCategorySuccess>(&state);
  TalvoPageFrame::Fields fields;
  fields.title = success ? success->detail.category.name : quiz::text(QStringLiteral("practice_hub_title"));
  if (success) fields.subtitle = practiceCountsLine(success->detail.category);
  if (std::holds_alternative<QuizCategoryLoading>(state)) {
    fields.body = quiz::loadingBox(QStringLiteral("practice-loading"));
  } else if (!success) {
    fields.body = errorPanel([this] { detach(reload(), QStringLiteral("practice course retry")); }, nullptr);
  } else {
    const QuizCategoryDetailModel detail = success->detail;
    const QuizCategoryModel course = detail.category;
    // A locked course still lists its quizzes and decks. The lock changes what a tap does: the
    // rows open the code sheet instead of the player, and one more row above them offers the same.
    const bool locked = !course.isUnlocked;
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    PracticeList list = practiceList(holder, 16 + int(TalvoDockScope::maybeClearanceOf(this).value_or(0)));
    list.scroll->setObjectName(QStringLiteral("practice-course"));
    outer->addWidget(new vexa::ui::RefreshIndicator(list.scroll, [this]() { return reload(); }, holder));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The number is what the tab_ tests below go by: 0 for quizzes, otherwise decks. The chip's
    // own bool is ignored, so tapping the selected chip can't switch it off.
    auto chip = [this](const QString& key, int tab) {
      auto* c = new TalvoChip({quiz::text(key), tab_ == tab, [this, tab](bool) { selectTab(tab); }});
      c->setObjectName(QStringLiteral("practice-tab-") + QString::number(tab));
      return c;
    };
    chips->addWidget(chip(QStringLiteral("practice_tab_quizzes"), 0));
    chips->addWidget(chip(QStringLiteral("flashcards"), 1));
    chips->addStretch(1);
    list.column->addLayout(chips);
    if (locked) {
      TalvoSettingsRow::Fields unlock;
      unlock.title = quiz::text(QStringLiteral("Unlock with a code"));
      unlock.subtitle = quiz::text(QStringLiteral("practice_unlock_hint"));
      unlock.icon = hubIcon(u"lock");
      unlock.onTap = [this, course] { detach(_unlock(course), QStringLiteral("practice unlock")); };
      auto* row = new TalvoSettingsRow(unlock);
      row->setObjectName(QStringLiteral("practice-unlock-row"));
      list.column->addWidget(new TalvoSettingsGroup({std::nullopt, {row}}));
    }
    std::vector<QWidget*> rows;
    if (tab_ == 0) {
      for (const QuizSummaryModel& q : detail.quizzes) {
        TalvoSettingsRow::Fields row;
        row.title = q.name;
        row.subtitle = QString::number(q.questionsCount) + QLatin1Char(' ') + quiz::text(QStringLiteral("questions"));
        // With a last score of 7 on a quiz of 10 questions the row's value ends in 7/10. Without a
        // score no value is set, while a score of 0 is still shown.
        if (q.lastScore)
          row.value = quiz::text(QStringLiteral("practice_last_score")) + QStringLiteral(": ") +
                      QString::number(*q.lastScore) + QStringLiteral("/") + QString::number(q.questionsCount);
        row.icon = hubIcon(u"quiz");
        if (locked) row.trailing = hubIcon(u"lock");
        row.onTap = [this, q, course, locked] {
          if (locked) detach(_unlock(course), QStringLiteral("practice unlock"));
          else detach(_openQuiz(q), QStringLiteral("practice quiz"));
        };
        auto* widget = new TalvoSettingsRow(row);
        widget->setObjectName(QStringLiteral("practice-quiz-row"));
        rows.push_back(widget);
      }
    } else {
      for (const FlashcardDeckSummaryModel& d : detail.decks) {
        TalvoSettingsRow::Fields row;
        row.title = d.name;
        row.subtitle = QString::number(d.cardsCount) + QLatin1Char(' ') + quiz::text(QStringLiteral("cards"));
        row.icon = hubIcon(u"reader.pages");
        if (locked) row.trailing = hubIcon(u"lock");
        row.onTap = [this, d, course, locked] {
          if (locked) detach(_unlock(course), QStringLiteral("practice unlock"));
          else detach(_openDeck(d), QStringLiteral("practice deck"));
        };
        auto* widget = new TalvoSettingsRow(row);
        widget->setObjectName(QStringLiteral("practice-deck-row"));
        rows.push_back(widget);
      }
    }
    if (rows.empty()) {
      TalvoEmptyState::Fields empty;
      empty.icon = hubIcon(tab_ == 0 ? u"quiz" : u"reader.pages");
      empty.title = quiz::text(tab_ == 0 ? QStringLiteral("No quizzes yet") : QStringLiteral("No flashcards yet"));
      auto* state = new TalvoEmptyState(empty);
      state->setObjectName(QStringLiteral("practice-empty"));
      list.column->addWidget(state);
    } else {
      list.column->addWidget(new TalvoSettingsGroup({std::nullopt, std::move(rows)}));
    }
    list.column->addStretch(1);
    fields.body = holder;
  }
  quiz::replaceChild(layout_, frame_, new TalvoPageFrame(fields, this));
}

// Waits until the player is closed and then loads the course again, so that the row can show a
// changed last score. This screen may be gone by then, so the token, taken before the push, is
// asked first.
QCoro::Task<void> QuizCategoryScreen::_openQuiz(QuizSummaryModel quiz) {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> played = pushPracticePage(
      [quiz](QWidget* parent) { return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent); });
  co_await std::move(played);
  if (!mounted) co_return;
  co_await reload();
}

QCoro::Task<void> QuizCategoryScreen::_openDeck(FlashcardDeckSummaryModel deck) {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> studied =
      pushPracticePage([deck](QWidget* parent) { return new FlashcardPlayerScreen(deck, parent); });
  co_await std::move(studied);
  if (!mounted) co_return;
  co_await reload();
}

// Shows the code sheet, waits for it to close and reloads after an accepted code. A sheet closed
// in another way ends the coroutine with nothing reloaded.
QCoro::Task<void> QuizCategoryScreen::_unlock(QuizCategoryModel course) {
  MountedToken mounted = mounted_.token();
  // The sheet closes its own route: it is the current route of the root navigator then.
  AppDialogChild withClose = [course](QWidget* parent) -> QWidget* {
    QuizUnlockSheet* sheet = nullptr;
    // The sheet knows nothing of how it is shown: it reports a bool, and this callback pops the
    // route with that bool as the result, which the dialog or sheet call below then returns.
    sheet = new QuizUnlockSheet(course, [parent](bool result) {
      if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(parent)) navigator->pop(QVariant(result));
    }, parent);
    return sheet;
  };
  QVariant result;
  if (TalvoResponsive::isDesktop(this)) {
    QCoro::Task<QVariant> shown =
        AppDialogs::showContentDialog(this, withClose, hubIcon(u"lock"), course.name, 0.72);
    result = co_await std::move(shown);
  } else {
    QCoro::Task<QVariant> shown =
        AppDialogs::showSheet(this, withClose, hubIcon(u"lock"), course.name);
    result = co_await std::move(shown);
  }
  if (!mounted) co_return;
  // The type is checked as well as the value, since a dismissal need not deliver a bool, and
  // toBool would also turn other types, such as a nonzero number, into true.
  if (result.typeId() != QMetaType::Bool || !result.toBool()) co_return;
  // The hub and this page have separate cubits. The hub's list is refreshed in the background, so
  // that its card can drop the lock, while this page awaits its own reload.
  detach(AppBloc::quizCategoriesCubit().onLoad(), QStringLiteral("practice categories"));
  co_await reload();
}

}  // namespace talvo
