/*
 * Shows the home page of the shell and keeps it in step with the catalogue, the user, the notes
 * and the books on the device. HomeScreen owns a nested navigator, gathers state from the cubits
 * and its own loads into one StudyHomeInputs, and hands it to StudyHomeContent, which rebuilds its
 * widgets from it. Taps travel back through StudyHomeActions to coroutines that open pages and
 * reload the summaries once those close. Since a coroutine can outlive the screen or the signed-in
 * user, the loads compare a mounted token and the user id after waiting and before storing
 * results.
 */
#include "screens/main_screen/home_screen.h"

#include "api/api.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "screens/main_screen/shell_rules.h"
#include "screens/main_screen/widgets/home_cards.h"
#include "screens/main_screen/pages/placeholder_pages.h"
#include "screens/main_screen/widgets/shell_scroll.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/navigator_cubit.h"
#include "state/note_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/clock.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimeZone>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Deleting a layout item leaves its widget alive, so the widget is passed to study::discard
// separately. Without that, the old rows would stay visible under the new ones after a rebuild.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) study::discard(w);
    if (QLayout* inner = item->layout()) delete inner;
    delete item;
  }
}

QColor accent() { return QColor::fromRgba(TalvoColors::accent); }

// An accent text button with a leading icon.
QWidget* textButton(const QString& text, char32_t icon, std::function<void()> onTap, QWidget* parent,
                    const QString& key) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // An icon of 0 gives a plain text link, as used for "view all".
  if (icon) row->addWidget(new vexa::ui::IconView(icon, 18, accent(), content));
  row->addWidget(study::label(text, 14, 600, accent(), content));
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = {10, 6, 10, 6};
  fields.color = QColor(Qt::transparent);
  fields.radius = TalvoBorderRadius::circular(12);
  auto* button = new TalvoSurface(content, fields, parent);
  button->setObjectName(key);
  passTapsThrough(button);
  return button;
}

// Folds "no user" and "a user without an id" into the same empty value, so that identity
// comparisons treat them alike.
std::optional<qint64> userIdOf(const std::optional<UserModel>& user) {
  return user ? user->id : std::nullopt;
}

}  // namespace

// Returns a text key, not the translated greeting. Hours 0 to 11 are morning, 12 to 16 afternoon
// and 17 to 23 evening.
QString homeGreetingKey(int hour) {
  if (hour < 12) return QStringLiteral("Good morning");
  if (hour < 17) return QStringLiteral("Good afternoon");
  return QStringLiteral("Good evening");
}

// --- StudyHomeContent ------------------------------------------------------------------------

StudyHomeContent::StudyHomeContent(StudyHomeActions actions, Clock& clock, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), clock_(clock) {
  setObjectName(QStringLiteral("StudyHomeContent"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new vexa::ui::ScrollView(this);
  scroll_->setObjectName(QStringLiteral("home-scroll"));
  reportScrollToShell(scroll_);
  refresh_ = new vexa::ui::RefreshIndicator(scroll_, actions_.onRefresh, this);
  layout->addWidget(refresh_);

  auto* body = new QWidget;
  const int gutter = int(TalvoResponsive::pageGutter(parent ? parent : this));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(gutter, 16, gutter, 0);
  column->setSpacing(0);
  // The body is split into a top host, the search field and a bottom host. Rebuilds empty the two
  // hosts, while the field between them stays the same widget and so keeps its focus and cursor as
  // the user types.
  topHost_ = new QWidget(body);
  top_ = new QVBoxLayout(topHost_);
  top_->setContentsMargins(0, 0, 0, 0);
  top_->setSpacing(0);
  column->addWidget(topHost_);
  search_ = new StudySearchField(QStringLiteral("study_search_space"), [this](const QString& text) {
    rawQuery_ = text;
    rebuild();
  }, body);
  column->addWidget(search_);
  bottomHost_ = new QWidget(body);
  bottom_ = new QVBoxLayout(bottomHost_);
  bottom_->setContentsMargins(0, 0, 0, 0);
  bottom_->setSpacing(0);
  column->addWidget(bottomHost_);
  // Leaves room below the last row for the dock: 16 plus its clearance, or 16 + 16 = 32 when no
  // dock reports one.
  column->addSpacing(16 + int(TalvoDockScope::maybeClearanceOf(parent ? parent : this).value_or(16)));
  column->addStretch(1);
  scroll_->setWidget(body);
  scroll_->viewport()->setAutoFillBackground(false);
  // The column count, card height and tile direction are read from the environment while the
  // bottom part is built, so a change of window metrics needs a new build of that part.
  connect(&vexa::ui::Environment::of(parent ? parent : this),
          &vexa::ui::Environment::windowMetricsChanged, this, [this] { buildBottom(); });
  // Gives the page its first widgets from default inputs, before setInputs is called.
  rebuild();
}

// Normalizes what was typed for matching: "  Organic " becomes "organic", and text made of blanks
// counts as no search.
QString StudyHomeContent::query() const { return rawQuery_.trimmed().toLower(); }

// Replaces the whole snapshot, so a caller has to fill in every field it wants shown; a field left
// out goes back to its default. The typed query is kept separately and survives.
void StudyHomeContent::setInputs(StudyHomeInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

void StudyHomeContent::rebuild() {
  buildTop();
  buildBottom();
}

void StudyHomeContent::buildTop() {
  clearLayout(top_);
  // The hour comes from the injected clock in local time and is read at each rebuild, so the
  // greeting changes with the next rebuild rather than at the moment the hour turns.
  const int hour = clock_.now().toLocalTime().time().hour();
  greeting_ = study::text(homeGreetingKey(hour));
  if (!inputs_.greetingName.trimmed().isEmpty()) {
    greeting_ += study::text(QStringLiteral("home_greeting_separator")) + inputs_.greetingName;
  }
  auto* greeting = study::label(greeting_, 24, 700, talvoBrandText(this), topHost_);
  greeting->setObjectName(QStringLiteral("home-greeting"));
  top_->addWidget(greeting);
  top_->addSpacing(4);

  auto* yearContent = new QWidget;
  auto* yearRow = new QHBoxLayout(yearContent);
  yearRow->setContentsMargins(0, 0, 0, 0);
  yearRow->setSpacing(6);
  // Without a year the line turns into a prompt to choose one; a tap runs the same edit action in
  // both cases.
  const QString year = inputs_.academicYear.isEmpty() ? study::text(QStringLiteral("study_choose_year"))
                                                      : inputs_.academicYear;
  yearRow->addWidget(study::label(year, 14, 500, study::mutedColor(this), yearContent));
  yearRow->addWidget(new vexa::ui::IconView(char32_t(15194), 16, study::mutedColor(this), yearContent));
  yearRow->addStretch(1);
  TalvoSurface::Fields yearFields;
  yearFields.onTap = actions_.onEditYear;
  yearFields.padding = {0, 4, 0, 4};
  yearFields.color = QColor(Qt::transparent);
  yearFields.radius = TalvoBorderRadius::circular(8);
  auto* yearLine = new TalvoSurface(yearContent, yearFields, topHost_);
  yearLine->setObjectName(QStringLiteral("home-year"));
  passTapsThrough(yearLine);
  top_->addWidget(yearLine);
  top_->addSpacing(16);

  // The banners make way for results during a search and come back when the query is cleared,
  // because a change of the text rebuilds this part as well.
  if (!searching() && !inputs_.banners.isEmpty()) {
    top_->addWidget(new HomeBannerCarousel(inputs_.banners, topHost_));
    top_->addSpacing(16);
  }
}

// Lays out the module cards, or four placeholders during the first load, row by row. Text scaled
// above 1.4 asks for wider cells (240 instead of 145) and taller cards (132 instead of 84), so
// long names still have room.
void StudyHomeContent::addModuleGrid(const QList<ModuleModel>& modules) {
  const bool large = vexa::ui::Environment::of(this).textScaleFactor() > 1.4;
  // At least one column is kept because the count divides the index further down.
  const int columns = std::max(1, TalvoResponsive::gridColumnsFor(this, 4, large ? 240 : 145));
  auto* grid = new QWidget(bottomHost_);
  grid->setObjectName(QStringLiteral("home-module-grid"));
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  for (int c = 0; c < columns; ++c) layout->setColumnStretch(c, 1);
  // Placeholders need both a running load and an empty catalogue, so refreshing a filled page
  // leaves its modules in view.
  const bool placeholders = inputs_.loading && inputs_.modules.isEmpty();
  const int count = placeholders ? 4 : int(modules.size());
  const int rowHeight = placeholders ? 92 : (large ? 132 : 84);
  for (int i = 0; i < count; ++i) {
    QWidget* card;
    if (placeholders) {
      card = new ModuleCardWidget(i, std::nullopt, grid);
    } else {
      // Copied because the tap handler runs long after the caller's filtered list is gone.
      const ModuleModel module = modules[i];
      auto* surfaceHolder = new ModuleCardWidget(i, module, nullptr);
      TalvoSurface::Fields fields;
      fields.onTap = [this, module] {
        if (actions_.onOpenModule) actions_.onOpenModule(module);
      };
      fields.padding = {0, 0, 0, 0};
      fields.color = QColor(Qt::transparent);
      fields.radius = TalvoBorderRadius::circular(18);
      auto* tap = new TalvoSurface(surfaceHolder, fields, grid);
      tap->setObjectName(QStringLiteral("home-module"));
      tap->setAccessibleName(module.name);
      passTapsThrough(tap);
      card = tap;
    }
    card->setFixedHeight(rowHeight);
    // With 4 columns, card 5 lands in row 1, column 1.
    layout->addWidget(card, i / columns, i % columns);
  }
  // Placeholders are included in this count.
  gridCount_ = count;
  bottom_->addWidget(grid);
}

// Rebuilds what lies below the search field. Without a query that is the resume card, the two
// tiles, the modules and the redeem row; with one it is the matching modules, subjects and recent
// books. The error card can appear in both modes.
void StudyHomeContent::buildBottom() {
  clearLayout(bottom_);
  const QString q = query();
  const bool isSearching = !q.isEmpty();
  bottom_->addSpacing(16);
  if (!isSearching) {
    if (!inputs_.recent.isEmpty()) {
      auto* heading = study::label(study::text(QStringLiteral("study_continue_heading")), 17, 700,
                                   talvoBrandText(this), bottomHost_);
      bottom_->addWidget(heading);
      bottom_->addSpacing(10);
      // The idle page offers just the first recent entry; the search further down goes through the
      // whole list.
      const StudyRecentEntry entry = inputs_.recent.first();
      auto* card = new StudyResumeCard(entry, [this, entry] {
        if (actions_.onResume) actions_.onResume(entry);
      }, inputs_.offlineBookIds.contains(entry.book.id), bottomHost_);
      bottom_->addWidget(card);
      bottom_->addSpacing(16);
    }
    // An unset count means that the downloads have not been read yet, so the tile shows a general
    // text. A known count of 0 is still shown as a count.
    const QString downloads = inputs_.offlineCount ? studyBookCount(*inputs_.offlineCount)
                                                   : study::text(QStringLiteral("study_manage_downloads"));
    QString notes = study::text(QStringLiteral("study_open_notes"));
    if (inputs_.notebookCount) {
      notes = study::count(QStringLiteral("study_notebook_count"), *inputs_.notebookCount);
    }
    auto* tiles = new QWidget(bottomHost_);
    // Both classes derive from QBoxLayout, so the tiles can be added with a stretch in the same
    // way whether they stand above or beside each other.
    const bool stacked = vexa::ui::Environment::of(this).textScaleFactor() > 1.4;
    QBoxLayout* tileLayout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(tiles))
                                     : static_cast<QBoxLayout*>(new QHBoxLayout(tiles));
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->setSpacing(stacked ? 10 : 12);
    auto* downloadsTile = new StudyUtilityTile(char32_t(16243), study::text(QStringLiteral("study_downloaded")),
                                               downloads, actions_.onOpenDownloads, tiles);
    downloadsTile->setObjectName(QStringLiteral("home-downloads-tile"));
    auto* notesTile = new StudyUtilityTile(char32_t(15458), study::text(QStringLiteral("My Notes")), notes,
                                           actions_.onOpenNotes, tiles);
    notesTile->setObjectName(QStringLiteral("home-notes-tile"));
    tileLayout->addWidget(downloadsTile, 1);
    tileLayout->addWidget(notesTile, 1);
    bottom_->addWidget(tiles);
    bottom_->addSpacing(16);
  }

  // The error takes a card of its own rather than the whole page, so modules from an earlier load
  // stay usable beneath it.
  if (inputs_.errorMessage) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(study::label(study::text(QStringLiteral("study_catalog_unavailable")), 14, 500,
                                study::strongColor(this), content),
                   1);
    row->addWidget(textButton(study::text(QStringLiteral("Try again")), char32_t(15223), [this] {
      if (actions_.onRefresh) detach(actions_.onRefresh(), QStringLiteral("home retry"));
    }, content, QStringLiteral("home-retry")));
    auto* surface = new StudySurface(content, {16, 12, 12, 12}, {}, {}, bottomHost_);
    surface->setObjectName(QStringLiteral("home-unavailable"));
    bottom_->addWidget(surface);
    bottom_->addSpacing(16);
  }

  auto* header = new QWidget(bottomHost_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->addWidget(study::label(study::text(isSearching ? QStringLiteral("study_search_results")
                                                            : QStringLiteral("study_your_modules")),
                                    17, 700, talvoBrandText(this), header),
                       1);
  if (!isSearching) {
    headerRow->addWidget(textButton(study::text(QStringLiteral("study_view_all")), 0, actions_.onViewAll,
                                    header, QStringLiteral("home-view-all")));
  }
  bottom_->addWidget(header);
  bottom_->addSpacing(10);

  QList<ModuleModel> modules;
  // An empty query is contained in every name, so the same loop yields the full list when nobody
  // is searching.
  for (const ModuleModel& module : inputs_.modules)
    if (module.name.toLower().contains(q)) modules.append(module);
  addModuleGrid(modules);

  if (isSearching) {
    // Counts hits across three sources: one module, two subjects and one recent book make 4. Only
    // a total of 0 brings up the "no results" text.
    int matches = int(modules.size());
    for (const ModuleModel& module : inputs_.modules) {
      // Subjects are searched in every module, including those whose own name does not match.
      for (const Subjects& subject : module.subjects) {
        if (!subject.name.toLower().contains(q)) continue;
        ++matches;
        bottom_->addSpacing(10);
        auto* row = new StudySubjectRow(subject, [this, module, subject] {
          if (actions_.onOpenSubject) actions_.onOpenSubject(module, subject);
        }, false, bottomHost_);
        row->setObjectName(QStringLiteral("home-subject-match"));
        bottom_->addWidget(row);
      }
    }
    // A recent book matches by name or description, and choosing it resumes reading like the card
    // on the idle page.
    for (const StudyRecentEntry& entry : inputs_.recent) {
      if (!entry.book.name.toLower().contains(q) && !entry.book.description.toLower().contains(q))
        continue;
      ++matches;
      bottom_->addSpacing(10);
      auto* content = new QWidget;
      auto* row = new QHBoxLayout(content);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(12);
      row->addWidget(new StudyBookCover(entry.book, 40, 54, content));
      auto* texts = new QVBoxLayout;
      texts->addWidget(study::label(entry.book.name, 14, 600, study::strongColor(this), content, 2));
      texts->addWidget(study::label(studyPageOf(entry.page, entry.pages), 12, 400,
                                    study::mutedColor(this), content));
      row->addLayout(texts, 1);
      row->addWidget(study::chevron(content));
      auto* surface = new StudySurface(content, {12, 12, 12, 12}, [this, entry] {
        if (actions_.onResume) actions_.onResume(entry);
      }, {}, bottomHost_);
      surface->setObjectName(QStringLiteral("home-book-match"));
      bottom_->addWidget(surface);
    }
    if (matches == 0) {
      bottom_->addSpacing(24);
      auto* none = new TalvoText(study::text(QStringLiteral("study_no_results")),
                                 talvoStyle(14, 500, study::mutedColor(this)), bottomHost_,
                                 Qt::AlignHCenter);
      none->setObjectName(QStringLiteral("home-no-results"));
      bottom_->addWidget(none);
    }
  } else {
    bottom_->addSpacing(16);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new vexa::ui::IconView(char32_t(15999), 22, study::strongColor(this), content));
    row->addWidget(study::label(study::text(QStringLiteral("study_have_code")), 14, 500,
                                study::strongColor(this), content),
                   1);
    row->addWidget(study::label(study::text(QStringLiteral("study_redeem")), 14, 600, accent(), content));
    row->addWidget(study::chevron(content));
    auto* redeem = new StudySurface(content, {16, 14, 16, 14}, actions_.onRedeem, {}, bottomHost_);
    redeem->setObjectName(QStringLiteral("home-redeem"));
    bottom_->addWidget(redeem);
  }
  // The host's content has been swapped, so the surrounding layout is told to ask for its size
  // again.
  bottomHost_->updateGeometry();
}

// --- HomeScreen ------------------------------------------------------------------------------

HomeScreen::HomeScreen(QWidget* parent, Clock* clock)
    : QWidget(parent), clock_(clock ? clock : &systemClock()) {
  setObjectName(QStringLiteral("HomeScreen"));
  // Taken before the user listener is set up, so that the listener can tell a different member
  // from an edit of the same one.
  identity_ = userIdOf(AppBloc::userCubit().state());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new vexa::ui::Navigator(this);
  navigator_->setObjectName(QStringLiteral("home-navigator"));
  AppBloc::navigatorCubit().homeNavigatorKey().attach(navigator_);
  layout->addWidget(navigator_);
  // The route keeps this builder and may call it when the screen is gone; the guarded pointer then
  // yields an empty widget instead of a call on a deleted object.
  QPointer<HomeScreen> self(this);
  (void)navigator_->push(std::make_unique<vexa::ui::PageRoute>(
      [self](QWidget* parent) -> QWidget* { return self ? self->buildPage(parent) : new QWidget(parent); },
      vexa::ui::RouteSettings{QStringLiteral("/"), {}}, vexa::ui::RouteTransition::none));

  userSub_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>& user) {
    const std::optional<qint64> id = userIdOf(user);
    // An edited name or year keeps the id and ends here; the listener set up in buildPage shows
    // such changes.
    if (id == identity_) return;
    // Set before the new loads start, because loads still running for the previous member compare
    // against it and then drop their results.
    identity_ = id;
    AppBloc::appbarCubit().reset();
    // The previous member's books and downloads leave the page at once. The count goes back to
    // unset, not 0, since nothing has been read for the new member yet.
    recent_.clear();
    offlineIds_.clear();
    offlineCount_.reset();
    refreshContent();
    // Signing out leaves nobody to load for: a catalogue request without the member's faculty
    // and year would only fail and toast on the way to the sign-in page.
    if (!id) return;
    detach(AppBloc::homeCubit().reinitialize(), QStringLiteral("home reinitialize"));
    detach(_loadSummaries(), QStringLiteral("home summaries"));
  });
  // A change in the recent books reloads that list alone and skips the slower look at the offline
  // books.
  changesSub_ = StudyRecentBooks::instance().changes().addListener([this] {
    detach(_loadActivity(), QStringLiteral("home activity"));
  });
  detach(AppBloc::homeCubit().onLoad(), QStringLiteral("home load"));
  detach(_loadSummaries(), QStringLiteral("home summaries"));
}

HomeScreen::~HomeScreen() {
  // Unmounting comes first, so a coroutine that resumes later finds its token false and returns
  // before touching members. The listeners capture this and are cancelled for the same reason.
  mounted_.unmount();
  userSub_.cancel();
  homeSub_.cancel();
  userContentSub_.cancel();
  noteSub_.cancel();
  changesSub_.cancel();
}

// Builds the root page of the nested navigator, wires the actions to this screen and subscribes to
// the state the page shows. The subscriptions come after content_ is set, since they push straight
// into it.
QWidget* HomeScreen::buildPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("home-page"));
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  page->setPalette(palette);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  StudyHomeActions actions;
  actions.onRefresh = [this] { return _onRefresh(); };
  actions.onOpenModule = [this](const ModuleModel& module) {
    detach(_openModule(module), QStringLiteral("home module"));
  };
  actions.onOpenSubject = [this](const ModuleModel& module, const Subjects& subject) {
    detach(_openSubject(module, subject), QStringLiteral("home subject"));
  };
  actions.onResume = [this](const StudyRecentEntry& entry) {
    detach(_resume(entry), QStringLiteral("home resume"));
  };
  actions.onOpenDownloads = [this] { detach(_openDownloads(), QStringLiteral("home downloads")); };
  actions.onOpenNotes = [] { selectShellPage(kNotebooksPage); };
  actions.onViewAll = [] { selectShellPage(kLibraryPage); };
  // The code and profile screens open on the app-wide navigator, while modules and subjects open
  // on the one nested in this page.
  actions.onRedeem = [] { detach(pushOnAppNavigator(&makeCodeScreen), QStringLiteral("home redeem")); };
  actions.onEditYear = [] { detach(pushOnAppNavigator(&makeEditProfile), QStringLiteral("home year")); };
  content_ = new StudyHomeContent(std::move(actions), *clock_, page);
  layout->addWidget(content_);
  homeSub_ = AppBloc::homeCubit().listen([this](const HomeState&) { refreshContent(); });
  userContentSub_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { refreshContent(); });
  noteSub_ = AppBloc::noteCubit().listen([this](NoteState) { refreshContent(); });
  // Fills the page from the current state without waiting for a cubit to change.
  refreshContent();
  return page;
}

// Collects a complete snapshot from the cubits and the fields loaded here, then hands it over in
// one go. The listeners and finished loads end up here, so it has to work at any stage of loading.
void HomeScreen::refreshContent() {
  // A listener or a finished load can get here before the page has been built.
  if (!content_) return;
  HomeCubit& home = AppBloc::homeCubit();
  const auto& user = AppBloc::userCubit().state();
  StudyHomeInputs inputs;
  inputs.modules = home.modules();
  inputs.banners = home.banners();
  inputs.recent = recent_;
  inputs.offlineBookIds = offlineIds_;
  inputs.offlineCount = offlineCount_;
  if (user) {
    // An empty first name counts as missing and falls back to the full name; without either, the
    // greeting stands alone.
    if (user->firstName && !user->firstName->isEmpty()) {
      inputs.greetingName = *user->firstName;
    } else if (user->name) {
      inputs.greetingName = *user->name;
    }
    inputs.academicYear = user->academicYear.value_or(QString());
  }
  // In other states the notebook count stays unset, and the tile shows its general text instead of
  // a misleading 0.
  const NoteState notes = AppBloc::noteCubit().state();
  if (notes == NoteState::loaded || notes == NoteState::updating)
    inputs.notebookCount = int(AppBloc::noteCubit().notes().size());
  inputs.loading = std::holds_alternative<HomeLoading>(home.state());
  if (const auto* error = std::get_if<HomeError>(&home.state())) inputs.errorMessage = error->message;
  content_->setInputs(std::move(inputs));
}

// Both tasks are started before the first is awaited, so they overlap, and the refresh lasts about
// as long as the slower one. Awaiting each call directly would run them one after the other.
QCoro::Task<void> HomeScreen::_onRefresh() {
  QCoro::Task<void> catalogue = AppBloc::homeCubit().onLoad();
  QCoro::Task<void> summaries = _loadSummaries();
  co_await catalogue;
  co_await summaries;
}

QCoro::Task<void> HomeScreen::_loadActivity() {
  MountedToken mounted = mounted_.token();
  // Remembers whom the load is for, so that a list arriving after a change of member is dropped.
  const std::optional<qint64> identity = identity_;
  QList<StudyRecentEntry> entries;
  QCoro::Task<QList<StudyRecentEntry>> load = StudyRecentBooks::instance().load();
  entries = co_await load;
  // The token is tested first: once the screen is destroyed, reading identity_ would touch freed
  // memory.
  if (!mounted || identity != identity_) co_return;
  recent_ = entries;
  refreshContent();
}

// Refreshes the recent books first and then the ids and count of the offline books that can be
// opened. Each half checks the token and the member for itself. A failure in the second half
// leaves the earlier ids and count in place.
QCoro::Task<void> HomeScreen::_loadSummaries() {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> activity = _loadActivity();
  co_await activity;
  if (!mounted) co_return;
  // Taken after the first wait, so it names the member who is current when the offline read
  // begins.
  const std::optional<qint64> identity = identity_;
  std::unique_ptr<QuillaryRepository> repository;
  try {
    QuillaryRepositorySettings settings;
    settings.kind = QuillaryDocumentKind::book;
    settings.extraCaFile = Api::httpManager().settings().extraCaFile;
    repository = std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                                      &talvoQuillaryCredentials, std::move(settings));
  } catch (...) {
    co_return;
  }
  std::optional<std::vector<Json>> records;
  try {
    QCoro::Task<std::vector<Json>> listed = studyOfflineBooks()(*repository);
    records = co_await listed;
  } catch (...) {
    records.reset();  // a failing read keeps the ids and the count as they were
  }
  // The repository is released before the checks below, so it is also cleaned up when the read
  // failed or the screen has gone.
  repository->dispose();
  repository.reset();
  if (!records || !mounted || identity != identity_) co_return;
  // A record counts if its flags are not true and its book_id is an integer. A flag that is
  // missing or not a boolean does not exclude the book.
  QSet<qint64> ids;
  for (const Json& record : *records) {
    if (!record.is_object()) continue;
    const auto blocked = record.find("blocked");
    if (blocked != record.end() && blocked->is_boolean() && blocked->get<bool>()) continue;
    // A damaged download is not ready either.
    const auto damaged = record.find("damaged");
    if (damaged != record.end() && damaged->is_boolean() && damaged->get<bool>()) continue;
    const auto id = record.find("book_id");
    if (id == record.end() || !id->is_number_integer()) continue;
    ids.insert(id->get<qint64>());
  }
  offlineIds_ = ids;
  // Counting the set rather than the records means that a repeated id counts once: 7, 7 and 9 give
  // 2.
  offlineCount_ = int(ids.size());
  refreshContent();
}

QCoro::Task<void> HomeScreen::_openModule(ModuleModel module) {
  MountedToken mounted = mounted_.token();
  // The context is set before the push, so the module page opens with its own id already in place.
  // Once it closes, the context goes back to the plain home page and the summaries are reloaded,
  // as recent books or downloads may have changed meanwhile.
  AppBloc::appbarCubit().setBrowseContext(kHomePage, module.id);
  StudyPageBuilder page = [module](QWidget* parent) { return makeModuleScreen(module, kHomePage, parent); };
  QCoro::Task<void> closed = pushStudyPage(navigator_, std::move(page));
  co_await closed;
  if (!mounted) co_return;
  AppBloc::appbarCubit().setBrowseContext(kHomePage);
  QCoro::Task<void> summaries = _loadSummaries();
  co_await summaries;
}

// Does the clean-up for a module page that was pushed underneath a subject. It is a separate
// coroutine because that page can stay open long after the subject above it has closed.
QCoro::Task<void> HomeScreen::closeModuleLater(QCoro::Task<void> closed) {
  MountedToken mounted = mounted_.token();
  co_await closed;
  if (!mounted) co_return;
  AppBloc::appbarCubit().setBrowseContext(kHomePage);
  detach(_loadSummaries(), QStringLiteral("home summaries"));
}

// Opens two pages from one tap, the module first and the subject on top of it, so that going back
// from the subject leads to its module instead of straight home.
QCoro::Task<void> HomeScreen::_openSubject(ModuleModel module, Subjects subject) {
  MountedToken mounted = mounted_.token();
  if (!navigator_) co_return;
  AppBloc::appbarCubit().setBrowseContext(kHomePage, module.id);
  StudyPageBuilder modulePage = [module](QWidget* parent) {
    return makeModuleScreen(module, kHomePage, parent);
  };
  // Not awaited here: this task ends when the module page closes, and waiting for it would hold
  // back the push of the subject.
  detach(closeModuleLater(pushStudyPage(navigator_, std::move(modulePage))),
         QStringLiteral("home module"));
  // Comes after the module push so that the subject's context is the last one set, matching the
  // page on top.
  AppBloc::appbarCubit().setBrowseContext(kHomePage, module.id, subject.id);
  StudyPageBuilder subjectPage = [module, subject](QWidget* parent) {
    return makeSubjectScreen(subject, module, kHomePage, parent);
  };
  QCoro::Task<void> closed = pushStudyPage(navigator_, std::move(subjectPage));
  co_await closed;
  if (!mounted) co_return;
  // If the module page is still open beneath, the context returns to it. If both pages are gone,
  // nothing is left to pop, and the home context belonging to closeModuleLater must not be
  // overwritten.
  if (navigator_->canPop()) AppBloc::appbarCubit().setBrowseContext(kHomePage, module.id);
}

// Opens the reader on the app-wide navigator and waits for it to close. Reading can move the last
// page or reorder the recent books, so the summaries are loaded again afterwards.
QCoro::Task<void> HomeScreen::_resume(StudyRecentEntry entry) {
  MountedToken mounted = mounted_.token();
  Books book = entry.book;
  StudyPageBuilder reader = [book](QWidget* parent) { return makeBookReaderScreen(book, parent); };
  QCoro::Task<void> closed = pushOnAppNavigator(std::move(reader));
  co_await closed;
  if (!mounted) co_return;
  QCoro::Task<void> summaries = _loadSummaries();
  co_await summaries;
}

QCoro::Task<void> HomeScreen::_openDownloads() {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> closed = pushOnAppNavigator(&makeTalvoOfflineBooksScreen);
  co_await closed;
  if (!mounted) co_return;
  // Books may have been removed on that screen, which would leave the tile's count and the offline
  // ids out of date.
  QCoro::Task<void> summaries = _loadSummaries();
  co_await summaries;
}

}  // namespace talvo
