/*
 * Runs a quiz one question at a time. QuizPlayerCubit holds the questions, index and answers, and
 * each state it emits makes QuizPlayerScreen discard its page and build a new one, so taps and
 * keys change the cubit, not the widgets. What must outlive a rebuild, such as bookmark overrides,
 * the last progress and the AI explanation card, sits in the screen's fields. The screen looks for
 * its route when shown; leaving and finishing both need it, the first after a confirmation, the
 * second by replacing it with the result page.
 */
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"

#include "api/toast_kind.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_fade_rise.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "repository/quiz_repository.h"
#include "screens/main_screen/quiz_screen/ai_explanation.h"
#include "screens/main_screen/quiz_screen/report_sheet.h"
#include "screens/main_screen/quiz_screen/quiz_result_screen.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/app_bloc.h"
#include "state/message_cubit.h"
#include "state/navigator_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_page_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "widgets/app_network_image.h"
#include "widgets/image_cache.h"
#include "widgets/form_helpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QVBoxLayout>

namespace talvo {
namespace {

const QColor kAccent = QColor::fromRgba(TalvoColors::accent);

const vexa::ui::IconEntry* playerIcon(const char16_t* name) {
  return vexa::ui::findIcon(QStringView(name));
}

// The surface supplies the tap area and the glyph only the picture. `key` becomes the object name,
// and the tooltip doubles as the accessible name because the button has no text of its own.
QWidget* iconAction(const char16_t* name, const QColor& color, const QString& tooltip,
                    std::function<void()> onTap, const QString& key, QWidget* parent) {
  auto* glyph = new vexa::ui::IconView(QString::fromUtf16(name), 22, color);
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = {10, 10, 10, 10};
  fields.color = QColor(Qt::transparent);
  fields.radius = TalvoBorderRadius::circular(22);
  auto* button = new TalvoSurface(glyph, fields, parent);
  button->setObjectName(key);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setProperty("iconColor", color);
  return button;
}

// Used for question and explanation images alike. The minimum height of 160 holds for both the
// image and its error box, so a failed load does not collapse the space.
QWidget* questionImage(const QString& url, QWidget* parent) {
  AppNetworkImage::Fields fields;
  fields.url = url;
  fields.fit = TalvoBoxFit::contain;
  fields.height = 200;
  fields.errorWidget = [](QWidget* parent) -> QWidget* {
    auto* box = new QWidget(parent);
    box->setMinimumHeight(160);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new vexa::ui::IconView(u"brokenImage", 32, quiz::mutedColor(parent), box), 0,
                      Qt::AlignCenter);
    return box;
  };
  auto* image = new AppNetworkImage(fields);
  image->setMinimumHeight(160);
  // Lets clicks fall through to the surface around the image, which holds the tap handler that
  // opens the full-screen page.
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  TalvoSurface::Fields frame;
  frame.padding = {0, 0, 0, 0};
  frame.radius = TalvoBorderRadius::circular(16);
  frame.color = QColor(Qt::transparent);
  frame.onTap = [url] {
    // The navigator is looked up at tap time, not when the image is built. With none present the
    // tap does nothing.
    vexa::ui::Navigator* navigator = AppBloc::navigatorCubit().appNavigatorKey().navigator();
    if (!navigator) return;
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [url](QWidget* parent) { return new QuizFullScreenImage(url, parent); }));
  };
  auto* surface = new TalvoSurface(image, frame, parent);
  surface->setObjectName(QStringLiteral("question-image"));
  return surface;
}

}  // namespace

// --- QuizOptionCard ----------------------------------------------------------------------------

QuizOptionCard::QuizOptionCard(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  // The card is built once for a fixed visual and has no restyling path: showing an answer means
  // building new cards, which QuizPlayerScreen::rebuild() does.
  setObjectName(QStringLiteral("QuizOptionCard"));
  setProperty("visual", int(fields_.visual));
  const bool dark = Theme::isDark(parent ? parent : this);
  const QColor positive = quiz::positiveColor(parent ? parent : this);
  const QColor error = quiz::negativeColor(parent ? parent : this);
  // Correct and wrong are the marked visuals, the ones that get a tinted fill, a coloured border
  // and a trailing icon. `tone` falls back to the error colour for the other visuals too, but it
  // is read only where `marked` is true.
  const bool marked = fields_.visual == QuizOptionVisual::correct || fields_.visual == QuizOptionVisual::wrong;
  const QColor tone = fields_.visual == QuizOptionVisual::correct ? positive : error;
  const QColor neutral = QColor::fromRgba(dark ? TalvoColors::lineDark : TalvoColors::line);
  const QColor textColor = fields_.visual == QuizOptionVisual::dimmed ? quiz::mutedColor(this)
                                                                      : quiz::strongColor(this);

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* letter = quiz::label(quizOptionLetter(fields_.number), 15, 700, marked ? tone : quiz::strongColor(this),
                             nullptr, Qt::AlignCenter);
  TalvoSurface::Fields badgeFields;
  badgeFields.padding = {0, 6, 0, 6};
  QColor badgeFill = marked ? tone : QColor::fromRgba(dark ? TalvoColors::surfaceDark : TalvoColors::primaryContainer);
  // Only the tone is thinned to 12% here; the unmarked badge keeps its solid theme colour. The
  // card behind it uses 7% of the same tone, so the badge still stands out on a marked card.
  if (marked) badgeFill.setAlphaF(0.12);
  badgeFields.color = badgeFill;
  badgeFields.radius = TalvoBorderRadius::circular(8);
  auto* badge = new TalvoSurface(letter, badgeFields, content);
  badge->setFixedWidth(34);
  row->addWidget(badge, 0, Qt::AlignVCenter);
  auto* text = quiz::label(fields_.text, 15, 500, textColor, content);
  text->setObjectName(QStringLiteral("option-text"));
  row->addWidget(text, 1, Qt::AlignVCenter);
  if (marked)
    row->addWidget(new vexa::ui::IconView(fields_.visual == QuizOptionVisual::correct ? u"check" : u"close", 20,
                                          tone, content));
  TalvoSurface::Fields card;
  card.padding = {14, 12, 14, 12};
  card.radius = TalvoBorderRadius::circular(14);
  if (marked) {
    QColor fill = tone;
    fill.setAlphaF(0.07);
    card.color = fill;
    card.border = TalvoBorder{1.3, tone};
  } else {
    card.color = QColor::fromRgba(dark ? TalvoColors::surfaceDark : TalvoColors::surface);
    card.border = TalvoBorder{0.8, neutral};
  }
  // The surface gets a handler only if the caller gave one, so the cards of an answered question
  // are built without a tap action. It goes through tap(), which gives pointer taps and direct
  // calls the same path.
  if (fields_.onTap) card.onTap = [this] { tap(); };
  auto* surface = new TalvoSurface(content, card, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface);
  // Correct and wrong are otherwise told apart by colour and icon, so the state is also put into
  // words for screen readers.
  if (fields_.visual == QuizOptionVisual::correct) setAccessibleDescription(quiz::text(QStringLiteral("Correct answer")));
  if (fields_.visual == QuizOptionVisual::wrong) setAccessibleDescription(quiz::text(QStringLiteral("Your answer")));
  setAccessibleName(fields_.text);
}

void QuizOptionCard::tap() {
  if (fields_.onTap) fields_.onTap();
}

// --- QuizFullScreenImage -----------------------------------------------------------------------

QuizFullScreenImage::QuizFullScreenImage(QString url, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QuizFullScreenImage"));
  // Both the auto fill and the palette colour are needed: the palette alone paints no background.
  // Black then shows around the fitted image and while nothing has loaded yet.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  TalvoIconButton::Fields close;
  close.icon = playerIcon(u"close");
  close.tooltip = quiz::text(QStringLiteral("close"));
  // Asks for a pop through the navigator that holds this page rather than closing the widget, so
  // the route goes together with its page.
  close.onPressed = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  close_ = new TalvoIconButton(close, this);
  close_->setObjectName(QStringLiteral("full-image-close"));
  // Without a cache instance no load is started and the page stays black with its close button.
  // Otherwise the image arrives through the callback, and paintEvent() draws nothing until then.
  if (AppImageCache* cache = AppImageCache::instance()) {
    cache->load(url, std::nullopt, this, [this](const QImage& image) {
      image_ = image;
      update();
    });
  }
}

void QuizFullScreenImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeClose();
}

// The close button is in no layout, so it must be placed again on each resize. It sits 12 pixels
// from the trailing corner: on a 400 wide page with a 44 wide button, x is 400 - 44 - 12 = 344, or
// 12 when the layout runs right to left.
void QuizFullScreenImage::placeClose() {
  const QSize size = close_->sizeHint();
  const int x = layoutDirection() == Qt::RightToLeft ? 12 : width() - size.width() - 12;
  close_->setGeometry(x, 12, size.width(), size.height());
  close_->raise();
}

void QuizFullScreenImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fits the whole image first and then applies the zoom, so zoom 1 means "fully visible" at any
  // window size. A 2000x1000 image on a 400x800 page fits as 400x200, and at zoom 2 it is drawn as
  // 800x400, centred on the page and shifted by `pan_`.
  QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * zoom_;
  QRectF target(QPointF(0, 0), fitted);
  target.moveCenter(QRectF(rect()).center() + pan_);
  painter.drawImage(target, image_);
}

void QuizFullScreenImage::wheelEvent(QWheelEvent* event) {
  // The two factors are inverses, so one step in and one step out cancel. From 1 the zoom goes
  // 1.25, 1.5625 and so on up to the cap of 4.
  const qreal step = event->angleDelta().y() > 0 ? 1.25 : 0.8;
  zoom_ = std::clamp(zoom_ * step, 1.0, 4.0);
  // At zoom 1 the offset is dropped, so the image returns to the centre after being dragged. The
  // exact comparison works because clamp returns the bound 1.0 itself when the product falls below
  // it.
  if (zoom_ == 1.0) pan_ = {};
  update();
  event->accept();
}

void QuizFullScreenImage::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->position(); }

void QuizFullScreenImage::mouseMoveEvent(QMouseEvent* event) {
  // A fitted image cannot be dragged, which keeps `pan_` at zero while the zoom is 1.
  if (!(event->buttons() & Qt::LeftButton) || zoom_ <= 1.0) return;
  pan_ += event->position() - dragFrom_;
  // The anchor moves along with the pointer, so each event adds just the distance since the one
  // before. With the anchor left at the press point, earlier movement would be added again on each
  // event.
  dragFrom_ = event->position();
  update();
}

// --- QuestionGridSheet -------------------------------------------------------------------------

QuestionGridSheet::QuestionGridSheet(int questionCount, int currentIndex,
                                     std::function<QGridState(int)> stateOf,
                                     std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent) {
  // The chips are a snapshot: `stateOf` is asked once per question during construction, with
  // zero-based positions, and is not kept. `onSelect` is copied into each chip and gets the same
  // zero-based position.
  setObjectName(QStringLiteral("QuestionGridSheet"));
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setMaximumHeight(320);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setSpacing(8);
  grid->setContentsMargins(0, 0, 0, 0);
  const TalvoPageColors colors{Theme::isDark(parent ? parent : this)};
  const int perRow = 7;
  for (int i = 0; i < questionCount; ++i) {
    const QGridState state = stateOf(i);
    QColor fill, ink;
    switch (state) {
      case QGridState::correct:
        fill = colors.positiveTint();
        ink = quiz::positiveColor(this);
        break;
      case QGridState::wrong:
        fill = colors.negativeTint();
        ink = quiz::negativeColor(this);
        break;
      case QGridState::current:
        fill = talvoByBrightness(this, TalvoColors::primaryContainer, 0xFF2A2233);
        ink = quiz::strongColor(this);
        break;
      case QGridState::unanswered:
        fill = talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark);
        ink = quiz::mutedColor(this);
        break;
    }
    // The outline comes from the index and not from the state, so the question on screen is
    // outlined whatever colour `stateOf` gave it.
    const bool current = i == currentIndex;
    TalvoSurface::Fields fields;
    fields.padding = {0, 0, 0, 0};
    fields.color = fill;
    fields.radius = TalvoBorderRadius::circular(12);
    fields.border = current ? TalvoBorder{2, kAccent} : TalvoBorder{1, QColor(Qt::transparent)};
    fields.onTap = [onSelect, i] { if (onSelect) onSelect(i); };
    auto* number = quiz::label(QString::number(i + 1), 14, 700, ink, nullptr, Qt::AlignCenter);
    auto* chip = new TalvoSurface(number, fields, body);
    chip->setFixedSize(44, 44);
    // Names carry the number the user sees, one above the position; chip() adds the same 1 when it
    // searches, so the two must change together. Position 8 is "question-chip-9" and lands in row
    // 8 / 7 = 1, column 8 % 7 = 1.
    chip->setObjectName(QStringLiteral("question-chip-") + QString::number(i + 1));
    chip->setProperty("gridState", int(state));
    chip->setProperty("current", current);
    grid->addWidget(chip, i / perRow, i % perRow);
  }
  // Column 7 lies just past the seven in use and takes the spare width, so the chips stay packed
  // at the leading edge instead of spreading out.
  grid->setColumnStretch(perRow, 1);
  scroll->setWidget(body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

QWidget* QuestionGridSheet::chip(int position) const {
  return findChild<QWidget*>(QStringLiteral("question-chip-") + QString::number(position + 1));
}

// --- QuizPlayerScreen --------------------------------------------------------------------------

QuizPlayerScreen::Args QuizPlayerScreen::forQuiz(QuizSummaryModel quiz) {
  Args args;
  args.quiz = std::move(quiz);
  return args;
}

// Leaves `quiz` unset: the run plays the given questions as they are, and its result is not marked
// for submitting.
QuizPlayerScreen::Args QuizPlayerScreen::forList(QList<QuizQuestionModel> questions, QString heading) {
  Args args;
  args.questions = std::move(questions);
  args.heading = std::move(heading);
  return args;
}

QuizPlayerScreen::QuizPlayerScreen(Args args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), cubit_(std::make_unique<QuizPlayerCubit>()) {
  setObjectName(QStringLiteral("QuizPlayerScreen"));
  layout_ = quiz::pageColumn(this);
  // The layout must exist before this, because the listener calls rebuild(), which puts its page
  // there. Listening also comes before retryLoad(), so that no state of the first load is missed.
  state_ = cubit_->listen([this](const QuizPlayerState&) { rebuild(); });
  // The filter sits on the application so the keys work whichever widget of the window has the
  // focus. eventFilter() therefore has to sort out events meant for other windows and pages.
  qApp->installEventFilter(this);
  rebuild();
  retryLoad();
}

QuizPlayerScreen::~QuizPlayerScreen() {
  // Unmounting first tells suspended coroutines and the route callback that the page is gone. The
  // subscription is cancelled before the cubit closes, so closing cannot call rebuild() on a
  // half-destroyed page.
  mounted_.unmount();
  qApp->removeEventFilter(this);
  state_.cancel();
  (void)cubit_->close();
}

QString QuizPlayerScreen::title() const {
  if (!args_.heading.isEmpty()) return args_.heading;
  return args_.quiz ? args_.quiz->name : QString();
}

bool QuizPlayerScreen::isBookmarked(const QuizQuestionModel& question) const {
  // `bookmarks_` holds what was toggled during this run, keyed by question id, and wins over the
  // flag the question was loaded with. The cubit's questions themselves are not altered.
  return bookmarks_.value(question.id, question.isBookmarked);
}

void QuizPlayerScreen::retryLoad() {
  // A given question list takes precedence over the quiz id, so a list run never goes to the
  // network here. The error page's retry button comes through this method too and repeats the same
  // choice.
  if (!args_.questions) {
    detach(cubit_->load(args_.quiz ? args_.quiz->id : 0), QStringLiteral("quiz questions"));
  } else {
    cubit_->loadWith(*args_.questions);
  }
}

void QuizPlayerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The route is found through the widget's place in the tree, so the search is made on show
  // rather than in the constructor. It is repeated on later shows until a route is found, and
  // attachRoute() returns at once after that.
  attachRoute();
}

void QuizPlayerScreen::attachRoute() {
  if (route_) return;
  route_ = vexa::ui::Route::of(this);
  if (!route_) return;
  // Back requests ask first; the leave dialog pops the route itself.
  route_->setCanPop(false);
  route_->setOnPopInvoked([this, mounted = mounted_.token()](bool didPop, const QVariant&) {
    // A pop that has already happened needs no question, and the token guards against a callback
    // that arrives after the page was destroyed.
    if (didPop || !mounted) return;
    detach(confirmExit(), QStringLiteral("quiz leave"));
  });
}

bool QuizPlayerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !isVisible()) return false;
  // The application filter sees events for all objects, including QWindow ones that are not
  // widgets. Only widgets in this page's own window pass.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window()) return false;
  // With a dialog or another page on top, this page may still be visible, but the keys belong to
  // the route above it.
  if (route_ && !route_->isCurrent()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) return false;
  return handleKey(key->key());
}

bool QuizPlayerScreen::handleKey(int key) {
  const QuizKeyIntent intent = quizKeyIntent(key, layoutDirection());
  if (intent == QuizKeyIntent::none) return false;
  // While a text field has the focus, the keys must keep moving its caret. Returning false passes
  // the event on untouched, whereas true at the end consumes it.
  if (talvoEditableTextHasFocus(QApplication::focusWidget())) return false;
  if (!std::holds_alternative<QuizPlayerReady>(cubit_->state())) return false;
  // The keys never finish the run: on the last question next keeps the index.
  if (intent == QuizKeyIntent::next) cubit_->next();
  else cubit_->previous();
  return true;
}

void QuizPlayerScreen::rebuild() {
  // The old page goes first, and the pointers to its children are cleared with it, so nothing can
  // reach a stale widget if the new state builds no question page. buildReady() sets them again;
  // in the loading and error states they stay null.
  quiz::replaceChild(layout_, content_, nullptr);
  options_ = nullptr;
  previous_ = primary_ = nullptr;
  bookmark_ = nullptr;
  report_ = nullptr;
  const QuizPlayerState& state = cubit_->state();
  QWidget* next = nullptr;
  if (const auto* ready = std::get_if<QuizPlayerReady>(&state)) {
    next = buildReady(*ready);
  } else if (const auto* error = std::get_if<QuizPlayerError>(&state)) {
    TalvoErrorState::Fields fields;
    fields.title = quiz::text(QStringLiteral("Something went wrong"));
    fields.message = error->message;  // shown as it stands
    fields.retryLabel = quiz::text(QStringLiteral("Try again"));
    fields.onRetry = [this] { retryLoad(); };
    next = new TalvoErrorState(fields, this);
    next->setObjectName(QStringLiteral("quiz-error"));
  } else {
    next = quiz::loadingBox(QStringLiteral("quiz-loading"), this);
  }
  quiz::replaceChild(layout_, content_, next);
}

QWidget* QuizPlayerScreen::buildReady(const QuizPlayerReady& ready) {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Relies on the ready state holding at least one question and an index within the list; there is
  // no check here.
  const QuizQuestionModel& question = ready.questions[ready.index];
  const int count = int(ready.questions.size());

  // Header.
  auto* header = new QWidget(page);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(16, 12, 16, 8);
  headerColumn->setSpacing(6);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  bar->addWidget(iconAction(u"back", quiz::strongColor(this), quiz::text(QStringLiteral("Leave")),
                            [this] { detach(confirmExit(), QStringLiteral("quiz leave")); },
                            QStringLiteral("quiz-leave"), header));
  bar->addWidget(new QuizProgressBar(ready.progress(), header, lastProgress_), 1);
  // Stored after the bar was built, so the new bar receives both the current progress and that of
  // the previous build. In the opposite order both values would be equal.
  lastProgress_ = ready.progress();
  const bool marked = isBookmarked(question);
  bookmark_ = iconAction(u"reader.bookmark", marked ? kAccent : quiz::mutedColor(this),
                         quiz::text(QStringLiteral("Saved")),
                         [this] { detach(toggleBookmark(), QStringLiteral("quiz bookmark")); },
                         QStringLiteral("quiz-bookmark"), header);
  bookmark_->setProperty("bookmarked", marked);
  bar->addWidget(bookmark_);
  report_ = iconAction(u"error", quiz::mutedColor(this), quiz::text(QStringLiteral("Report a problem")),
                       [this] { detach(openReport(), QStringLiteral("quiz report")); },
                       QStringLiteral("quiz-report"), header);
  bar->addWidget(report_);
  headerColumn->addLayout(bar);
  const QString heading = title();
  if (!heading.isEmpty())
    headerColumn->addWidget(quiz::label(heading, 16, 700, quiz::strongColor(this), header, Qt::AlignLeading, 1));
  auto* position = quiz::label(quiz::text(QStringLiteral("Question")) + QLatin1Char(' ') +
                                   QString::number(ready.index + 1) + QLatin1Char(' ') +
                                   quiz::text(QStringLiteral("of")) + QLatin1Char(' ') + QString::number(count),
                               13, 500, quiz::mutedColor(this), header);
  position->setObjectName(QStringLiteral("quiz-position"));
  headerColumn->addWidget(position);
  column->addWidget(header);

  // Question body, scrolled to the top for each question.
  auto* scroll = new vexa::ui::ScrollView(page);
  scroll->setObjectName(QStringLiteral("question-") + QString::number(ready.index));
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(16, 8, 16, 16);
  bodyColumn->setSpacing(12);
  bodyColumn->addWidget(quiz::label(question.question, 20, 700, quiz::strongColor(this), body));
  if (question.image) bodyColumn->addWidget(questionImage(*question.image, body));
  options_ = new QVBoxLayout;
  options_->setSpacing(10);
  const std::optional<qint64> chosen = ready.selected();
  // True when another question comes up, false when the same one is rebuilt after an answer or a
  // bookmark toggle. Without it, the options would play their entrance again on each of those
  // rebuilds.
  const bool enters = ready.index != shownIndex_;
  shownIndex_ = ready.index;
  for (int i = 0; i < question.options.size(); ++i) {
    QuizOptionCard::Fields option;
    option.number = i + 1;
    option.text = question.options[i];
    option.visual = quizOptionVisual(i + 1, question, chosen);
    // Option numbers count from 1 in the cubit and in quizOptionVisual(), hence i + 1. After the
    // reveal no handler is set, so an answer cannot be changed from here.
    if (!ready.revealed()) option.onTap = [this, i] { cubit_->select(i + 1); };
    auto* card = new QuizOptionCard(option, body);
    if (enters) {
      // Each question's options come in one after another; an answer only restyles them.
      TalvoFadeRise::Fields entrance;
      // The fourth option, i = 3, starts after 105 ms and is in place at 405 ms.
      entrance.delay = std::chrono::milliseconds(35 * i);
      entrance.duration = std::chrono::milliseconds(300);
      entrance.offset = 8;
      options_->addWidget(new TalvoFadeRise(card, entrance, body));
    } else {
      options_->addWidget(card);
    }
  }
  bodyColumn->addLayout(options_);
  if (ready.revealed() && question.explanation && !question.explanation->isEmpty()) {
    auto* inner = new QWidget;
    auto* explanation = new QVBoxLayout(inner);
    explanation->setContentsMargins(0, 0, 0, 0);
    explanation->addWidget(quiz::label(quiz::text(QStringLiteral("Explanation")), 14, 700, kAccent, inner));
    explanation->addWidget(quiz::label(*question.explanation, 14, 400, quiz::strongColor(this), inner));
    // The image belongs to the text block: a question with an explanation image but no explanation
    // text shows neither.
    if (question.explanationImage) explanation->addWidget(questionImage(*question.explanationImage, inner));
    TalvoCard::Fields card;
    card.variant = TalvoCardVariant::inset;
    auto* explanationCard = new TalvoCard(inner, card, body);
    explanationCard->setObjectName(QStringLiteral("quiz-explanation"));
    bodyColumn->addWidget(explanationCard);
  }
  if (ready.revealed()) {
    // The card is kept across rebuilds of the same question, so that toggling a bookmark does not
    // throw away what it already shows. A different index, or a card that no longer exists, brings
    // a new one bound to that question's id.
    if (!explainCard_ || explainIndex_ != ready.index) {
      const qint64 id = question.id;
      explainCard_ = new AiExplanationCard([id] { return QuizRepository::explainQuestion(id); }, body);
      explainIndex_ = ready.index;
    } else {
      explainCard_->setParent(body);  // out of the page being replaced
    }
    bodyColumn->addWidget(explainCard_);
    // Qt hides a widget when its parent changes, so the reused card has to be shown again
    // explicitly.
    explainCard_->setVisible(true);
  }
  bodyColumn->addStretch(1);
  auto* centred = new TalvoPageWidth(body, 900);
  scroll->setWidget(centred);
  column->addWidget(scroll, 1);

  // Bottom bar.
  auto* bottom = new QWidget(page);
  bottom->setObjectName(QStringLiteral("quiz-bottom-bar"));
  auto* bottomColumn = new QVBoxLayout(bottom);
  bottomColumn->setContentsMargins(16, 10, 16, 12);
  bottomColumn->setSpacing(8);
  TalvoButton::Fields previous;
  previous.label = quiz::text(QStringLiteral("Previous"));
  previous.variant = TalvoButtonVariant::tonal;
  previous.icon = playerIcon(u"back");
  previous.expand = true;
  // On the first question the button keeps its place in the bar but has no handler.
  if (ready.index > 0) previous.onPressed = [this] { cubit_->previous(); };
  previous_ = new TalvoButton(previous, bottom);
  previous_->setObjectName(QStringLiteral("quiz-previous"));
  TalvoButton::Fields primary;
  primary.expand = true;
  if (ready.isLast()) {
    primary.label = quiz::text(QStringLiteral("Finish"));
    primary.icon = playerIcon(u"check");
    // Finishing does not ask whether this or any other question was answered; the answers go to
    // the result page as they are.
    primary.onPressed = [this] { finish(); };
  } else {
    primary.label = quiz::text(QStringLiteral("Next"));
    primary.icon = playerIcon(u"forwardArrow");
    primary.onPressed = [this] { cubit_->next(); };
  }
  primary_ = new TalvoButton(primary, bottom);
  primary_->setObjectName(QStringLiteral("quiz-primary"));
  TalvoSurface::Fields counterFields;
  counterFields.color = QColor(Qt::transparent);
  counterFields.padding = {10, 8, 10, 8};
  counterFields.radius = TalvoBorderRadius::circular(12);
  counterFields.onTap = [this] { detach(openGrid(), QStringLiteral("quiz grid")); };
  auto* counter = new TalvoSurface(quiz::label(quiz::position(ready.index + 1, count), 14, 700,
                                               kAccent, nullptr, Qt::AlignCenter),
                                   counterFields, bottom);
  counter->setObjectName(QStringLiteral("quiz-counter"));
  const vexa::ui::Environment& environment = vexa::ui::Environment::of(this);
  // The page fills the window; before it is laid out its own width says nothing yet.
  const int windowWidth = environment.windowSize().width();
  const qreal available = windowWidth > 0 ? windowWidth : window()->width();
  const QuizBarLayout layout = quizBarLayoutFor(available, environment.textScaleFactor());
  bottom->setProperty("barLayout", int(layout));
  if (layout == QuizBarLayout::row) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(previous_, 1);
    row->addWidget(counter);
    row->addWidget(primary_, 1);
    bottomColumn->addLayout(row);
  } else {
    bottomColumn->addWidget(counter, 0, Qt::AlignHCenter);
    // In the stacked form the primary button comes above Previous, while in both row forms it
    // comes after it.
    if (layout == QuizBarLayout::counterAboveColumn) {
      bottomColumn->addWidget(primary_);
      bottomColumn->addWidget(previous_);
    } else {
      auto* row = new QHBoxLayout;
      row->setSpacing(12);
      row->addWidget(previous_, 1);
      row->addWidget(primary_, 1);
      bottomColumn->addLayout(row);
    }
  }
  column->addWidget(bottom);
  return page;
}

QList<QuizOptionCard*> QuizPlayerScreen::optionCards() const {
  // The cards sit in the layout either directly or inside an entrance wrapper, depending on
  // whether the question had just come up, so wrappers are opened first. The list is empty outside
  // the ready state.
  QList<QuizOptionCard*> cards;
  if (!options_) return cards;
  for (int i = 0; i < options_->count(); ++i) {
    QWidget* item = options_->itemAt(i)->widget();
    if (auto* entrance = qobject_cast<TalvoFadeRise*>(item)) item = entrance->child();
    if (auto* card = qobject_cast<QuizOptionCard*>(item)) cards.append(card);
  }
  return cards;
}

QCoro::Task<void> QuizPlayerScreen::toggleBookmark() {
  const auto* ready = std::get_if<QuizPlayerReady>(&cubit_->state());
  if (!ready) co_return;
  // Copied, because `ready` points into the cubit's state, which may be replaced while the request
  // runs. The id also keeps the result with its own question if the user moves on meanwhile.
  const QuizQuestionModel question = ready->questions[ready->index];
  // One request per question at a time; a second tap on the same question is dropped, while other
  // questions can still be toggled.
  if (bookmarkBusy_.contains(question.id)) co_return;
  bookmarkBusy_.insert(question.id);
  const bool before = isBookmarked(question);
  // The new value is shown before the answer arrives. From unsaved, the icon turns to saved at
  // once; a failed request puts back unsaved, and a successful one sets whatever the repository
  // returned, even if that differs from the guess.
  bookmarks_[question.id] = !before;
  rebuild();
  MountedToken mounted = mounted_.token();
  std::optional<bool> result;
  try {
    QCoro::Task<std::optional<bool>> request = QuizRepository::toggleBookmark(question.id);
    result = co_await std::move(request);
  } catch (...) {
    result.reset();
  }
  if (!mounted) co_return;
  bookmarkBusy_.remove(question.id);
  if (!result) {
    bookmarks_[question.id] = before;  // the repository has shown its error toast
  } else {
    bookmarks_[question.id] = *result;
    AppBloc::messageCubit().onShow(quiz::text(*result ? QStringLiteral("Saved") : QStringLiteral("Removed from saved")),
                                   ToastKind::success);
  }
  rebuild();
}

QCoro::Task<void> QuizPlayerScreen::confirmExit() {
  // Repeated back presses, or a press of the leave button while the dialog is open, would
  // otherwise stack several dialogs.
  if (confirmingExit_) co_return;
  confirmingExit_ = true;
  MountedToken mounted = mounted_.token();
  std::optional<bool> leave;
  try {
    QCoro::Task<std::optional<bool>> asked = AppDialogs::showConfirm(
        this, quiz::text(QStringLiteral("Keep going")), quiz::text(QStringLiteral("Leave")),
        playerIcon(u"logout"), quiz::text(QStringLiteral("Your progress will be lost.")),
        quiz::text(QStringLiteral("Leave quiz?")));
    leave = co_await std::move(asked);
  } catch (...) {
    // A failed dialog counts as no answer, and no answer means staying.
    leave.reset();
  }
  if (!mounted) co_return;
  confirmingExit_ = false;
  if (leave.value_or(false) && route_) {
    // Removes the route directly, because attachRoute() has barred ordinary pops and a pop request
    // would just lead back to this question.
    if (vexa::ui::Navigator* navigator = route_->navigator()) navigator->removeRoute(route_);
  }
}

QCoro::Task<void> QuizPlayerScreen::openGrid() {
  const auto* ready = std::get_if<QuizPlayerReady>(&cubit_->state());
  if (!ready) co_return;
  // The grid works on a copy, since the cubit may replace its state while the dialog is open. Its
  // colours are those at the moment of opening.
  const QuizPlayerReady snapshot = *ready;
  QPointer<QuizPlayerScreen> self(this);
  AppDialogChild child = [self, snapshot](QWidget* parent) -> QWidget* {
    return new QuestionGridSheet(
        int(snapshot.questions.size()), snapshot.index, [snapshot](int i) { return snapshot.stateOf(i); },
        [self, parent](int i) {
          // The page can be gone before a chip is tapped, hence the guarded pointer. The jump
          // rebuilds the page underneath, and then the dialog is asked to close through the
          // navigator found from its own parent widget.
          if (self) self->cubit_->goTo(i);
          if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(parent)) navigator->maybePop();
        },
        parent);
  };
  const QString gridTitle = quiz::text(QStringLiteral("Question grid"));
  if (TalvoResponsive::isDesktop(this)) {
    QCoro::Task<QVariant> shown =
        AppDialogs::showContentDialog(this, child, playerIcon(u"reader.tools"), gridTitle);
    co_await std::move(shown);
  } else {
    QCoro::Task<QVariant> shown =
        AppDialogs::showSheet(this, child, playerIcon(u"reader.tools"), gridTitle);
    co_await std::move(shown);
  }
}

AiExplanationCard* QuizPlayerScreen::explanationCard() const {
  const auto* ready = std::get_if<QuizPlayerReady>(&cubit_->state());
  // The card may still exist for a question shown earlier, so it is handed out only when its index
  // matches the current, revealed question.
  if (!ready || !ready->revealed() || explainIndex_ != ready->index) return nullptr;
  return explainCard_.data();
}

QCoro::Task<void> QuizPlayerScreen::openReport() {
  const auto* ready = std::get_if<QuizPlayerReady>(&cubit_->state());
  if (!ready) co_return;
  // The id is fixed on opening, so the report concerns the question that was on screen then.
  const qint64 id = ready->questions[ready->index].id;
  AppDialogChild child = [id](QWidget* parent) -> QWidget* {
    auto* sheet = new ReportSheet(
        [id](QString reason, std::optional<QString> note) { return QuizRepository::reportQuestion(note, id, reason); });
    auto* padded = new QWidget;
    auto* margins = new QVBoxLayout(padded);
    margins->setContentsMargins(24, 4, 24, 20);
    margins->addWidget(sheet);
    auto* scroll = new vexa::ui::ScrollView(parent);
    scroll->setWidgetResizable(true);
    scroll->setWidget(padded);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
  };
  const QString reportTitle = quiz::text(QStringLiteral("Report a problem"));
  if (TalvoResponsive::isDesktop(this)) {
    QCoro::Task<QVariant> shown =
        AppDialogs::showContentDialog(this, child, playerIcon(u"error"), reportTitle);
    co_await std::move(shown);
  } else {
    QCoro::Task<QVariant> shown =
        AppDialogs::showSheet(this, child, playerIcon(u"error"), reportTitle);
    co_await std::move(shown);
  }
}

void QuizPlayerScreen::finish() {
  const auto* ready = std::get_if<QuizPlayerReady>(&cubit_->state());
  // Does nothing unless the quiz is ready and the route was found, since the result page takes
  // that route's place.
  if (!ready || !route_) return;
  vexa::ui::Navigator* navigator = route_->navigator();
  if (!navigator) return;
  QuizResultScreen::Args result;
  result.quiz = args_.quiz;
  // Questions and answers are copied into the arguments, and the page builder captures those by
  // value, so the result page does not depend on this screen or its cubit.
  result.questions = ready->questions;
  result.answers = ready->answers;
  result.heading = title();
  // Only a run whose questions were loaded by quiz id is marked for submitting. A given list is
  // not, even if a quiz is set alongside it.
  result.submit = args_.quiz.has_value() && !args_.questions;
  navigator->replace(route_, std::make_unique<vexa::ui::PageRoute>([result](QWidget* parent) {
    return new QuizResultScreen(result, parent);
  }));
}

}  // namespace talvo
