/*
 * Builds the library page: a search field, two destination cards, the module list, recently read
 * books and a retry button when the home state is an error. The fixed parts are laid out once per
 * page, while whatever depends on data or on the query sits in one host widget that _buildLibrary
 * empties and refills. Typing, home state changes and finished loads of recent books lead straight
 * to that rebuild; a new user id or a change in the recent books first starts a load. Modules open
 * on the screen's own navigator, the reader and the downloads on the app's.
 */
#include "screens/main_screen/library_screen/study_library_screen.h"

#include "design_system/talvo_fade_rise.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text.h"
#include "screens/main_screen/widgets/home_cards.h"
#include "screens/main_screen/pages/placeholder_pages.h"
#include "screens/main_screen/widgets/shell_scroll.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Passed both to the app bar's browse context and to makeModuleScreen, so that the two agree on
// which page a module was opened from.
constexpr int kLibraryPage = 5;
constexpr int kNotebooksPage = 2;

// No user and a user without an id both give an empty result, so they count as the same identity.
std::optional<qint64> currentUserId() {
  const auto& user = AppBloc::userCubit().state();
  return user ? user->id : std::nullopt;
}

// Used for the query only; names are lower-cased but not trimmed. " Heart " becomes "heart" and
// matches "Heart Basics", and a query of spaces becomes empty, which every name contains, so
// nothing is filtered out.
QString normalised(const QString& query) { return query.trimmed().toLower(); }

QWidget* heading(const QString& text, QWidget* parent) {
  return study::label(text, 17, 700, talvoBrandText(parent), parent);
}

// A text button with an icon, in the accent colour.
QWidget* retryButton(std::function<void()> onTap, QWidget* parent) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new vexa::ui::IconView(char32_t(15223), 18, QColor::fromRgba(TalvoColors::accent),
                                        content));
  row->addWidget(study::label(study::text(QStringLiteral("Try again")), 14, 600,
                              QColor::fromRgba(TalvoColors::accent), content));
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = {12, 8, 12, 8};
  fields.color = QColor(Qt::transparent);
  fields.radius = TalvoBorderRadius::circular(12);
  auto* button = new TalvoSurface(content, fields, parent);
  button->setObjectName(QStringLiteral("library-retry"));
  passTapsThrough(button);
  return button;
}

// A rounded fill behind the destination's icon.
class RoundedBox final : public QWidget {
 public:
  RoundedBox(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(radius_), fill_);
  }

 private:
  QColor fill_;
  qreal radius_;
};

}  // namespace

// Stacking wins over compact. At text scale 1, a width of 300 stacks the cards, 400 puts them side
// by side in compact form, and 560 or more gives the wide form. At scale 1.5 the test value is
// 22.5, above 22, so the cards stack at any width.
LibraryCardsLayout libraryCardsLayoutFor(qreal available, qreal textScale) {
  LibraryCardsLayout layout;
  layout.stacked = available < 320 || 15 * textScale > 22;
  layout.compact = available < 560 && !layout.stacked;
  return layout;
}

// --- LibraryDestination ----------------------------------------------------------------------

LibraryDestination::LibraryDestination(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("library-destination"));
  // The colours are worked out once, here, and handed to the child widgets. A card therefore needs
  // to be built anew to pick up another theme, which the pair below does when it is shown or gets
  // a new parent.
  const bool dark = Theme::isDark(parent ? parent : this);
  const QColor color = fields_.accent ? QColor::fromRgba(TalvoColors::accent)
                                      : QColor::fromRgba(dark ? TalvoColors::brandDarkText
                                                              : TalvoColors::brand);
  auto* content = new QWidget;
  QColor tint = color;
  tint.setAlphaF(0.07);
  auto* iconBox = new RoundedBox(tint, 16, content);
  iconBox->setFixedSize(52, 52);
  auto* iconLayout = new QVBoxLayout(iconBox);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(new vexa::ui::IconView(fields_.icon, 28, color, iconBox), 0, Qt::AlignCenter);
  auto* arrow = new vexa::ui::IconView(char32_t(15226), 20, study::mutedColor(content), content);
  // The arrow is decoration; the card as a whole carries the title as its accessible name.
  arrow->setAccessibleName(QString());
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(study::label(fields_.title, 18, 600, study::strongColor(content), content, 2));
  texts->addWidget(study::label(fields_.subtitle, 13, 400, study::mutedColor(content), content, 3));
  int margin = 22;
  // Puts the text under the icon, because a row would leave it too little width. In a pair 400
  // wide each card gets (400 - 14) / 2 = 193; a row would spend 44 on margins, 72 on icon and
  // arrow and 28 on gaps, leaving 49, while the column leaves 193 - 36 = 157.
  if (fields_.compact) {
    margin = 18;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(iconBox);
    top->addStretch(1);
    top->addWidget(arrow);
    column->addLayout(top);
    column->addLayout(texts);
  } else {
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(iconBox);
    row->addLayout(texts, 1);
    row->addWidget(arrow);
  }
  TalvoSurface::Fields surface;
  surface.onTap = fields_.onTap;
  surface.padding = {margin, margin, margin, margin};
  surface.radius = TalvoBorderRadius::circular(22);
  QColor border = QColor::fromRgba(dark ? TalvoColors::lineDark : TalvoColors::line);
  border.setAlphaF(0.65);
  surface.border = TalvoBorder{1, border};
  auto* card = new TalvoSurface(content, surface, this);
  card->setAccessibleName(fields_.title);
  passTapsThrough(card);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card);
}

// --- LibraryDestinationPair ------------------------------------------------------------------

LibraryDestinationPair::LibraryDestinationPair(LibraryDestination::Fields notebooks,
                                               LibraryDestination::Fields downloads, QWidget* parent)
    : QWidget(parent), fields_{std::move(notebooks), std::move(downloads)} {
  setObjectName(QStringLiteral("library-destinations"));
  // Declares that the height depends on the width, in line with heightForWidth below: narrower
  // cards wrap their text, and very narrow ones stack.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  rebuild(400);
}

bool LibraryDestinationPair::event(QEvent* event) {
  // Text scale and theme are looked up from the widget's surroundings, which can differ once it is
  // shown or has a new parent. Setting builtWidth_ to -1 defeats the early return in rebuild, so
  // the cards are replaced even if the arrangement stays the same.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    builtWidth_ = -1;
    rebuild(width() > 0 ? width() : 400);
  }
  return QWidget::event(event);
}

void LibraryDestinationPair::resizeEvent(QResizeEvent*) { rebuild(width()); }

void LibraryDestinationPair::rebuild(int width) {
  const LibraryCardsLayout next =
      libraryCardsLayoutFor(width, vexa::ui::Environment::of(this).textScaleFactor());
  // Cards are kept while the arrangement stays the same, so a resize from 400 to 500 costs only
  // this check, whereas 500 to 600 leaves compact form and builds new ones. A negative builtWidth_
  // forces the build.
  if (builtWidth_ >= 0 && next.stacked == layout_.stacked && next.compact == layout_.compact) return;
  builtWidth_ = width;
  layout_ = next;
  // The cast relies on the constructor having installed a QVBoxLayout; change both together.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  // takeAt hands over the layout item but does not delete its widget, so the two are disposed of
  // separately.
  while (QLayoutItem* item = outer->takeAt(0)) {
    if (QWidget* w = item->widget()) study::discard(w);
    delete item;
  }
  auto* box = new QWidget(this);
  QBoxLayout* lay = layout_.stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(box))
                                    : static_cast<QBoxLayout*>(new QHBoxLayout(box));
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(layout_.stacked ? 12 : 14);
  for (int i = 0; i < 2; ++i) {
    // Works on a copy, so fields_ keeps its texts and callbacks for the next rebuild and only the
    // compact flag varies.
    LibraryDestination::Fields fields = fields_[i];
    fields.compact = layout_.compact;
    cards_[i] = new LibraryDestination(fields, box);
    lay->addWidget(cards_[i], 1);
  }
  outer->addWidget(box);
  // Stacked cards need more height than a pair, so the parent layout has to ask for the size
  // again.
  updateGeometry();
}

// QWidget::heightForWidth gives -1 when the height does not depend on the width; the box's size
// hint is used then, and 0 when there is no box at all.
int LibraryDestinationPair::heightForWidth(int width) const {
  return layout()->itemAt(0) ? layout()->itemAt(0)->widget()->heightForWidth(width) > 0
                                   ? layout()->itemAt(0)->widget()->heightForWidth(width)
                                   : layout()->itemAt(0)->widget()->sizeHint().height()
                             : 0;
}

QSize LibraryDestinationPair::sizeHint() const {
  return layout()->itemAt(0) ? layout()->itemAt(0)->widget()->sizeHint() : QSize(400, 100);
}

// --- StudyLibraryScreen ----------------------------------------------------------------------

StudyLibraryScreen::StudyLibraryScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StudyLibraryScreen"));
  // Stored before the user listener is added, so that an update carrying the same id does not
  // start a second load.
  identity_ = currentUserId();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new vexa::ui::Navigator(this);
  navigator_->setObjectName(QStringLiteral("library-navigator"));
  AppBloc::navigatorCubit().libraryNavigatorKey().attach(navigator_);
  layout->addWidget(navigator_);
  // The route keeps this builder, which could run after the screen is gone. The QPointer is null
  // by then, and the route gets an empty widget instead of a call on a dead object.
  QPointer<StudyLibraryScreen> self(this);
  (void)navigator_->push(std::make_unique<vexa::ui::PageRoute>(
      [self](QWidget* parent) -> QWidget* {
        return self ? self->buildContent(parent) : new QWidget(parent);
      },
      vexa::ui::RouteSettings{QStringLiteral("/"), {}}, vexa::ui::RouteTransition::none));

  changesSubscription_ = StudyRecentBooks::instance().changes().addListener([this] { _refresh(); });
  userSubscription_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>& user) {
    const std::optional<qint64> id = user ? user->id : std::nullopt;
    // Other changes to the user leave the recent books as they are; only a different id, including
    // signing in or out, calls for a new load.
    if (id == identity_) return;
    identity_ = id;
    _refresh();
  });
  // Modules are read from the cubit during the rebuild, so a home change needs no load of its own.
  homeSubscription_ = AppBloc::homeCubit().listen([this](const HomeState&) { _buildLibrary(); });
  _refresh();
}

// Unmounting comes first, so a coroutine still suspended finds its token false when it resumes and
// leaves the members alone. The listeners capture a raw this and must be cancelled before the
// object goes.
StudyLibraryScreen::~StudyLibraryScreen() {
  mounted_.unmount();
  changesSubscription_.cancel();
  userSubscription_.cancel();
  homeSubscription_.cancel();
}

// Creates the page for the root route and points search_, dynamicHost_, dynamic_ and content_ at
// its widgets. It ends with a rebuild, so data that arrived earlier shows at once.
QWidget* StudyLibraryScreen::buildContent(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("library-page"));
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  page->setPalette(palette);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new vexa::ui::ScrollView(page);
  scroll->setObjectName(QStringLiteral("library-scroll"));
  reportScrollToShell(scroll);
  pageLayout->addWidget(scroll);

  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  const int gutter = int(TalvoResponsive::pageGutter(this));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(gutter, 16, gutter, 0);
  column->setSpacing(0);
  column->addWidget(study::label(study::text(QStringLiteral("study_library")), 26, 700,
                                 talvoBrandText(this), body));
  column->addSpacing(6);
  column->addWidget(study::label(study::text(QStringLiteral("study_library_intro")), 14, 400,
                                 study::mutedColor(this), body));
  column->addSpacing(16);
  // Keeps the text as typed; trimming and lower-casing happen in the rebuild. The field sits
  // outside dynamicHost_, so it survives the rebuild that each edit sets off and typing is not
  // interrupted.
  search_ = new StudySearchField(QStringLiteral("study_search_space"), [this](const QString& text) {
    query_ = text;
    _buildLibrary();
  }, body);
  column->addWidget(search_);
  column->addSpacing(16);

  LibraryDestination::Fields notebooks;
  notebooks.title = study::text(QStringLiteral("My Notes"));
  notebooks.subtitle = study::text(QStringLiteral("study_notes_destination"));
  notebooks.icon = 15458;
  // Notes are a page of the shell, so this switches pages, whereas downloads are pushed as a route
  // on the app navigator.
  notebooks.onTap = [] { selectShellPage(kNotebooksPage); };
  LibraryDestination::Fields downloads;
  downloads.title = study::text(QStringLiteral("study_downloaded"));
  downloads.subtitle = study::text(QStringLiteral("study_downloads_destination"));
  downloads.icon = 15783;
  downloads.accent = true;
  downloads.onTap = [] {
    detach(pushOnAppNavigator(&makeTalvoOfflineBooksScreen), QStringLiteral("library downloads"));
  };
  auto* pair = new LibraryDestinationPair(std::move(notebooks), std::move(downloads));
  column->addWidget(new TalvoFadeRise(pair, {std::chrono::milliseconds(0),
                                             std::chrono::milliseconds(300), 8}, body));
  column->addSpacing(24);
  column->addWidget(heading(study::text(QStringLiteral("study_your_modules")), body));
  column->addSpacing(12);

  dynamicHost_ = new QWidget(body);
  dynamic_ = new QVBoxLayout(dynamicHost_);
  dynamic_->setContentsMargins(0, 0, 0, 0);
  dynamic_->setSpacing(0);
  column->addWidget(dynamicHost_);
  // Leaves room below the last row for the dock: a clearance of 80 gives 96, and with no dock
  // scope the default gives 16 + 16 = 32.
  column->addSpacing(16 + int(TalvoDockScope::maybeClearanceOf(this).value_or(16)));
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  column->addStretch(1);
  scroll->setWidget(body);
  // Set again because a Qt scroll area turns the fill on for the widget it is given. With body and
  // viewport both unfilled, the page's own background shows through.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  content_ = page;
  _buildLibrary();
  return page;
}

// Redraws from three sources: the home cubit's modules, recent_ and query_. It keeps no record of
// what was shown before, so call it after changing any of them.
void StudyLibraryScreen::_buildLibrary() {
  // Home changes can arrive before the route has built the page, when there is no layout to fill;
  // buildContent makes up for it with its own call.
  if (!dynamic_) return;
  while (QLayoutItem* item = dynamic_->takeAt(0)) {
    if (QWidget* w = item->widget()) study::discard(w);
    delete item;
  }
  const QString query = normalised(query_);
  HomeCubit& home = AppBloc::homeCubit();
  // Tracks the first module shown, not the first in the list, so filtered ones leave no gap: with
  // the middle one of three hidden, a single space of 10 remains.
  bool first = true;
  for (const ModuleModel& module : home.modules()) {
    if (!module.name.toLower().contains(query)) continue;
    if (!first) dynamic_->addSpacing(10);
    first = false;
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new StudyModuleEmblem(module.name, false, 42, content));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(study::label(module.name, 15, 600, study::strongColor(content), content, 2));
    texts->addWidget(
        study::label(study::count(QStringLiteral("module_subject_count"), module.subjects.size()),
                     13, 400, study::mutedColor(content), content));
    row->addLayout(texts, 1);
    row->addWidget(study::chevron(content));
    // The tap handler outlives this loop, so it keeps the id instead of a reference into the
    // module list, and openModule looks the module up again on tap.
    const qint64 id = module.id;
    auto* surface = new StudySurface(content, {14, 14, 14, 14}, [this, id] {
      detach(openModule(id), QStringLiteral("library module"));
    }, {}, dynamicHost_);
    surface->setObjectName(QStringLiteral("library-module"));
    dynamic_->addWidget(surface);
  }

  // Empty until the first load has finished. After that, an empty list or one without matches also
  // draws nothing, so the heading never stands alone.
  if (recent_) {
    QList<StudyRecentEntry> matches;
    for (const StudyRecentEntry& entry : *recent_)
      if (entry.book.name.toLower().contains(query)) matches.append(entry);
    if (!matches.isEmpty()) {
      dynamic_->addSpacing(24);
      auto* title = heading(study::text(QStringLiteral("study_recent")), dynamicHost_);
      title->setObjectName(QStringLiteral("library-recent-heading"));
      dynamic_->addWidget(title);
      for (int i = 0; i < matches.size(); ++i) {
        const StudyRecentEntry& entry = matches[i];
        dynamic_->addSpacing(10);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new StudyBookCover(entry.book, 40, 55, content));
        auto* texts = new QVBoxLayout;
        texts->addWidget(study::label(entry.book.name, 14, 600, study::strongColor(content), content, 2));
        texts->addWidget(study::label(studyPageOf(entry.page, entry.pages), 12, 400,
                                      study::mutedColor(content), content));
        row->addLayout(texts, 1);
        row->addWidget(study::chevron(content));
        // entry refers into the local matches list, which ends with this block while the tap
        // handler lives on, so the book is copied. The builder inside copies it again, as it may
        // run after this surface has been replaced.
        Books book = entry.book;
        auto* surface = new StudySurface(content, {12, 12, 12, 12}, [book] {
          StudyPageBuilder reader = [book](QWidget* parent) { return makeBookReaderScreen(book, parent); };
          detach(pushOnAppNavigator(std::move(reader)), QStringLiteral("library reader"));
        }, {}, dynamicHost_);
        surface->setObjectName(QStringLiteral("library-recent"));
        surface->setProperty("bookId", book.id);
        dynamic_->addWidget(surface);
      }
    }
  }

  // Modules and recent books are still drawn in the error state, with the button below them. Once
  // a retry moves the home state on, the home listener rebuilds the list and the button goes.
  if (std::holds_alternative<HomeError>(home.state())) {
    dynamic_->addSpacing(12);
    dynamic_->addWidget(retryButton([] { detach(AppBloc::homeCubit().onLoad(), QStringLiteral("library retry")); },
                                    dynamicHost_),
                        0, Qt::AlignLeading);
  }
  dynamicHost_->updateGeometry();
}

// Each call raises the generation, which makes loads already under way out of date.
void StudyLibraryScreen::_refresh() {
  if (!mounted_.isMounted()) return;
  detach(loadRecent(++recentGeneration_), QStringLiteral("library recent"));
}

QCoro::Task<void> StudyLibraryScreen::loadRecent(int generation) {
  // Taken before the first co_await, because the screen may be destroyed while the load is
  // suspended.
  MountedToken mounted = mounted_.token();
  QList<StudyRecentEntry> entries;
  // Covers both starting the load and awaiting it, so an exception from either ends here and the
  // rebuild below still runs.
  try {
    QCoro::Task<QList<StudyRecentEntry>> load = StudyRecentBooks::instance().load();
    entries = co_await load;
  } catch (...) {
    entries.clear();  // a failed read shows no recent section
  }
  // The token is tested first, since recentGeneration_ may be read only while the screen exists.
  // If load 4 starts while 3 is pending, 3 is dropped whenever it finishes, so an earlier user's
  // books cannot overwrite the newer list.
  if (!mounted || generation != recentGeneration_) co_return;
  recent_ = entries;
  _buildLibrary();
}

// Opens a module by id and stays suspended until the pushed task completes. If the id is no longer
// in the cubit's list, the tap does nothing.
QCoro::Task<void> StudyLibraryScreen::openModule(qint64 moduleId) {
  MountedToken mounted = mounted_.token();
  std::optional<ModuleModel> module;
  // Copies the match, so a reload of the list during the wait cannot affect it. The loop does not
  // stop early: if two modules shared an id, the later one would be used.
  for (const ModuleModel& candidate : AppBloc::homeCubit().modules())
    if (candidate.id == moduleId) module = candidate;
  if (!module) co_return;
  // The app bar's context names the module while its page is up and goes back to the plain library
  // once the task ends.
  AppBloc::appbarCubit().setBrowseContext(kLibraryPage, module->id);
  ModuleModel shown = *module;
  StudyPageBuilder page = [shown](QWidget* parent) {
    return makeModuleScreen(shown, kLibraryPage, parent);
  };
  QCoro::Task<void> closed = pushStudyPage(navigator_, std::move(page));
  co_await closed;
  // If the screen went away in the meantime, the shared app bar is left as it is, so a closed
  // library does not replace a context set since.
  if (!mounted) co_return;
  AppBloc::appbarCubit().setBrowseContext(kLibraryPage);
}

}  // namespace talvo
