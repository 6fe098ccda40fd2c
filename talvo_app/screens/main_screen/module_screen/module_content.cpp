/*
 * Draws the page of one module: its subjects and the user's folders on two tabs, each with its own
 * search, plus cards to continue reading and the option list for a folder. StudyModuleContent
 * loads nothing itself; it shows the inputs it is given and reports taps through callbacks. A
 * change of state replaces whole sections, header, search or body, inside one column, while the
 * chosen tab, both search texts and the expanded flag live in members and so survive each rebuild.
 * Typing rebuilds only the body, so the search field in use stays in place.
 */
#include "screens/main_screen/module_screen/module_content.h"

#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_skeleton.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/widgets/shell_scroll.h"
#include "screens/main_screen/widgets/study_page_header.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {
namespace {

constexpr char32_t kBookIcon = 15460;
constexpr char32_t kFolderIcon = 16481;
constexpr char32_t kEditIcon = 15194;
const QColor kDanger = QColor::fromRgba(0xFFE04848);

QColor primaryFill(const QWidget* widget) {
  return QColor::fromRgba(Theme::isDark(widget) ? TalvoColors::brandDarkFill : TalvoColors::brand);
}

// The square folder badge of the rows and the sheet.
QWidget* folderBadge(int size, QWidget* parent) {
  TalvoSurface::Fields fields;
  // Centres the 24 px icon: a 48 px badge gets 12 px on each side, a 44 px badge 10 px.
  fields.padding = {(size - 24) / 2, (size - 24) / 2, (size - 24) / 2, (size - 24) / 2};
  fields.color = QColor::fromRgba(Theme::isDark(parent) ? TalvoColors::tintDark : TalvoColors::secondaryContainer);
  fields.radius = TalvoBorderRadius::circular(14);
  auto* icon = new vexa::ui::IconView(kFolderIcon, 24, QColor::fromRgba(TalvoColors::accent), nullptr);
  auto* badge = new TalvoSurface(icon, fields, parent);
  badge->setFixedSize(size, size);
  // Lets a tap on the badge count for the row beneath it.
  passTapsThrough(badge);
  return badge;
}

QString subjectCount(int count) {
  return study::count(QStringLiteral("module_subject_count"), count);
}

}  // namespace

// --- ModuleTab -------------------------------------------------------------------------------

ModuleTab::ModuleTab(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
  // The shared "subjects" text is lower case for counts ("3 subjects"); a tab starts upper case.
  if (!label.isEmpty()) label[0] = label[0].toUpper();
  // Set after the first letter is raised, so the drawn text, the measured width and the accessible
  // name all agree.
  setText(label);
  setCheckable(true);
  setChecked(selected);
  setMinimumHeight(44);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  setProperty("selected", selected);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QSize ModuleTab::sizeHint() const {
  // Measures with the same font that paintEvent() uses and leaves 12 px on each side: a 70 px text
  // asks for 94 by 44. Black has no effect here, as only the font is taken from the style.
  return {QFontMetrics(talvoStyle(14, 600, Qt::black).font()).horizontalAdvance(text()) + 24, 44};
}

void ModuleTab::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isChecked()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryFill(this));
    // The 1 px inset keeps the smoothed edge of the fill within the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  }
  painter.setFont(talvoStyle(14, 600, Qt::black).font());
  painter.setPen(isChecked() ? QColor(Qt::white) : study::strongColor(this));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- ModuleResumeCard ------------------------------------------------------------------------

namespace {

QString resumeDetail(const StudyRecentEntry& entry, const std::optional<QString>& subjectName) {
  QString page = study::text(QStringLiteral("study_page_of"));
  // The closing brace keeps the two marks apart, so replacing "{pages}" first does not touch
  // "{page}".
  page.replace(QStringLiteral("{pages}"), QString::number(entry.pages));
  page.replace(QStringLiteral("{page}"), QString::number(entry.page));
  QStringList parts;
  // With a subject "Anatomy" the result is "Anatomy · " followed by the page text; without a
  // subject it is the page text alone, with no separator.
  if (subjectName) parts.append(*subjectName);
  parts.append(page);
  return parts.join(QStringLiteral(" · "));
}

QWidget* resumeContent(const StudyRecentEntry& entry, const QString& detail) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new StudyBookCover(entry.book, 52, 72, content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* name = study::label(entry.book.name, 15, 600, study::strongColor(content), content, 2);
  name->setObjectName(QStringLiteral("module-resume-name"));
  texts->addWidget(name);
  texts->addWidget(study::label(detail, 12, 500, study::mutedColor(content), content, 1));
  row->addLayout(texts, 1);
  // The play button only shows the action: the whole card is the tap target.
  TalvoSurface::Fields play;
  play.padding = {10, 10, 10, 10};
  play.color = QColor::fromRgba(TalvoColors::accent);
  play.radius = TalvoBorderRadius::circular(20);
  auto* arrow = new vexa::ui::IconView(u"forwardArrow", 20, Qt::white, nullptr);
  auto* button = new TalvoSurface(arrow, play, content);
  button->setObjectName(QStringLiteral("module-resume-play"));
  passTapsThrough(button);
  row->addWidget(button, 0, Qt::AlignVCenter);
  return content;
}

}  // namespace

ModuleResumeCard::ModuleResumeCard(const StudyRecentEntry& entry, std::optional<QString> subjectName,
                                   std::function<void()> onTap, QWidget* parent)
    : StudySurface(resumeContent(entry, resumeDetail(entry, subjectName)), {12, 12, 12, 12},
                   std::move(onTap), {}, parent),
      detail_(resumeDetail(entry, subjectName)) {
  // The detail text is worked out twice, once for the base class and once for detail_, because the
  // base is built before any member can hold it.
  setObjectName(QStringLiteral("module-resume-card"));
}

// --- ModuleFolderRow -------------------------------------------------------------------------

namespace {

QWidget* folderRowContent(const Subjects& folder, const QString& countText,
                          const std::function<void()>& onOptions) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(folderBadge(48, content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = study::label(folder.name, 15, 600, study::strongColor(content), content, 2);
  name->setObjectName(QStringLiteral("module-folder-name"));
  texts->addWidget(name);
  auto* count = study::label(countText, 12, 500, study::mutedColor(content), content);
  count->setObjectName(QStringLiteral("module-folder-count"));
  texts->addWidget(count);
  row->addLayout(texts, 1);
  TalvoIconButton::Fields options;
  options.icon = vexa::ui::findIcon(u"more");
  options.variant = TalvoIconButtonVariant::plain;
  options.size = 44;
  options.tooltip = study::text(QStringLiteral("module_folder_options"));
  options.onPressed = onOptions;
  auto* button = new TalvoIconButton(options, content);
  // ModuleFolderRow looks the button up by this name to let it keep its own taps; the two names
  // must change together.
  button->setObjectName(QStringLiteral("module-folder-options"));
  row->addWidget(button, 0, Qt::AlignVCenter);
  return content;
}

}  // namespace

ModuleFolderRow::ModuleFolderRow(const Subjects& folder, int fileCount, std::function<void()> onOpen,
                                 std::function<void()> onOptions, QWidget* parent)
    : StudySurface(folderRowContent(folder, moduleFileCountText(fileCount), onOptions), {12, 12, 12, 12},
                   std::move(onOpen), onOptions, parent),
      folder_(folder),
      countText_(moduleFileCountText(fileCount)) {
  // onOptions is copied rather than moved on the way in, since both the button inside the row and
  // StudySurface receive it.
  setObjectName(QStringLiteral("module-folder-row"));
  setProperty("folderId", folder.id);
  // The options button opens the folder's sheet, not the folder.
  keepOwnTaps(findChild<QWidget*>(QStringLiteral("module-folder-options")));
}

// --- StudyModuleContent ----------------------------------------------------------------------

StudyModuleContent::StudyModuleContent(Inputs inputs, Callbacks callbacks, vexa::ui::PageStorage* storage,
                                       QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("StudyModuleContent"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setObjectName(QStringLiteral("module-content"));
  reportScrollToShell(scroll);
  outer->addWidget(scroll);

  auto* body = new QWidget;
  const int gutter = int(TalvoResponsive::pageGutter(this));
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(gutter, 12, gutter, 0);
  column_->setSpacing(14);
  header_ = new QWidget(body);
  column_->addWidget(header_);
  body_ = new QWidget(body);
  column_->addWidget(body_);
  // Adds the dock's clearance to the bottom gap: none leaves 28 px, a clearance of 64 gives 92.
  column_->addSpacing(28 + int(TalvoDockScope::maybeClearanceOf(this).value_or(0)));
  // Takes up the spare height, so short content stays at the top instead of being spread over the
  // viewport.
  column_->addStretch(1);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  // The header comes first because rebuildSearch() finds its place in the column relative to
  // header_.
  rebuildHeader();
  rebuildSearch();
  rebuildBody();
  // Attached last, once the content that gives the scroll view its range is in place.
  if (storage) scroll->setPageStorage(storage, QStringLiteral("module-content"));
}

void StudyModuleContent::setInputs(Inputs inputs) {
  // The search field is left alone on purpose: new data may arrive while the user is typing, and a
  // rebuild would cost the field its focus and cursor.
  inputs_ = std::move(inputs);
  rebuildHeader();
  rebuildBody();
}

void StudyModuleContent::selectTab(bool folders) {
  if (foldersTab_ == folders) return;
  // Changed before the rebuilds, which both read it: the field gets the other tab's hint and
  // stored text, and the body gets its list.
  foldersTab_ = folders;
  rebuildSearch();
  rebuildBody();
}

void StudyModuleContent::toggleRecent() {
  recentExpanded_ = !recentExpanded_;
  rebuildBody();
}

void StudyModuleContent::_newFolder() {
  // One rebuild: the folders tab with its search emptied.
  foldersTab_ = true;
  // Cleared before rebuildSearch(), which copies the stored text into the new field. selectTab()
  // would not do here, as it returns early when the folders tab is already open and leaves the
  // search text as it is.
  folderSearch_.clear();
  rebuildSearch();
  rebuildBody();
  // Called last, so the folders tab with its full list is already set up if the owner answers with
  // setInputs().
  if (callbacks_.onCreateFolder) callbacks_.onCreateFolder();
}

QList<Subjects> StudyModuleContent::listed() const {
  // Uses the text of the open tab only; a search typed on the other tab has no effect on this
  // list.
  const QString query = moduleQuery(searchText(foldersTab_));
  return filterModuleItems(foldersTab_ ? inputs_.folders : inputs_.subjects, query);
}

QList<StudyRecentEntry> StudyModuleContent::recentCandidates() const {
  // Filters by the open tab's search as well, so a query on the subjects tab narrows the cards to
  // continue reading along with the rows.
  return moduleRecentCandidates(inputs_.recent, moduleQuery(searchText(foldersTab_)));
}

QList<QWidget*> StudyModuleContent::recentCards() const {
  // Searches the current body, so the answer matches what was built last and cards of a replaced
  // body are not included.
  QList<QWidget*> found;
  for (auto* card : body_->findChildren<ModuleResumeCard*>()) found.append(card);
  return found;
}

QList<ModuleFolderRow*> StudyModuleContent::folderRows() const {
  return body_->findChildren<ModuleFolderRow*>();
}

QList<StudySubjectRow*> StudyModuleContent::subjectRows() const {
  return body_->findChildren<StudySubjectRow*>();
}

int StudyModuleContent::placeholderCount() const {
  return int(body_->findChildren<TalvoSkeleton*>().size());
}

QWidget* StudyModuleContent::textButton(const QString& key, std::function<void()> onTap,
                                        const QString& objectName, QWidget* parent) {
  TalvoButton::Fields fields;
  fields.label = study::text(key);
  fields.variant = TalvoButtonVariant::ghost;
  fields.size = TalvoButtonSize::small;
  fields.onPressed = std::move(onTap);
  auto* button = new TalvoButton(fields, parent);
  button->setObjectName(objectName);
  return button;
}

void StudyModuleContent::rebuildHeader() {
  // The new header is completed before it takes the old one's slot in the column, so the order of
  // the sections cannot change.
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The last crumb is the page itself and so has no callback.
  auto* trail = new TalvoBreadcrumb({{inputs_.parentLabel, callbacks_.onParent}, {inputs_.title, {}}}, next);
  trail->setObjectName(QStringLiteral("module-breadcrumb"));
  column->addWidget(trail);

  // Counts the module's subjects without the search: with 12 subjects of which 3 match, the header
  // says 12 and the section row 3.
  headerCount_ = subjectCount(int(inputs_.subjects.size()));
  StudyPageHeaderFields fields;
  fields.title = inputs_.title;
  fields.subtitle = headerCount_;
  fields.onBack = callbacks_.onBack;
  fields.actionIcon = vexa::ui::findIcon(kFolderIcon);
  fields.actionTooltip = study::text(QStringLiteral("module_new_folder"));
  // Goes through _newFolder() instead of the owner's callback, so the folders tab opens before the
  // owner is asked to create anything.
  fields.onAction = [this] { _newFolder(); };
  fields.backKey = QStringLiteral("module-back");
  fields.titleKey = QStringLiteral("module-title");
  fields.subtitleKey = QStringLiteral("module-subject-count");
  fields.actionKey = QStringLiteral("module-new-folder");
  QHBoxLayout* row = studyPageHeaderRow(fields, next);
  column->addLayout(row);

  column_->replaceWidget(header_, next);
  study::discard(header_);
  header_ = next;
}

void StudyModuleContent::rebuildSearch() {
  // Captured by value below, so a field keeps writing to the search of the tab it was made for,
  // even after foldersTab_ changes.
  const bool folders = foldersTab_;
  auto* next = new StudySearchField(folders ? QStringLiteral("module_find_folder") : QStringLiteral("study_find_subject"),
                                    {}, nullptr);
  next->setObjectName(QStringLiteral("module-search"));
  // Filled before the signal is connected; otherwise restoring the text would already set off a
  // rebuild of the body.
  next->field()->setText(searchText(folders));
  QObject::connect(next->field(), &QLineEdit::textChanged, this, [this, folders](const QString& text) {
    (folders ? folderSearch_ : subjectSearch_) = text;
    // The search itself is not rebuilt here, as that would discard the field in the middle of a
    // keystroke.
    rebuildBody();
  });
  if (search_) {
    column_->replaceWidget(search_, next);
    study::discard(search_);
  } else {
    // First call only: the header is at index 0, so the field goes in at 1, just above the body.
    column_->insertWidget(column_->indexOf(header_) + 1, next);
  }
  search_ = next;
}

void StudyModuleContent::rebuildBody() {
  // Everything is assembled in a detached widget and swapped in at the end: cards to continue
  // reading, tabs, section row, failure notice and list, from top to bottom.
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  // Continue reading, on the subjects tab only.
  const QList<StudyRecentEntry> candidates = recentCandidates();
  if (!foldersTab_ && !candidates.isEmpty()) {
    auto* heading = new QHBoxLayout;
    heading->addWidget(study::label(study::text(QStringLiteral("study_continue")), 17, 700,
                                    study::strongColor(next), next), 1, Qt::AlignVCenter);
    // With a single candidate there is nothing to expand, so the toggle is left out.
    if (candidates.size() >= 2)
      heading->addWidget(textButton(recentExpanded_ ? QStringLiteral("module_less_recent")
                                                    : QStringLiteral("module_more_recent"),
                                    [this] { toggleRecent(); }, QStringLiteral("module-recent-toggle"), next));
    column->addLayout(heading);
    // Three candidates give one card when collapsed and three when expanded. The flag outlives the
    // rebuild, so a search that narrows the list keeps the choice.
    const int shown = recentExpanded_ ? int(candidates.size()) : 1;
    for (int i = 0; i < shown; ++i) {
      const StudyRecentEntry entry = candidates[i];
      std::optional<QString> subjectName;
      // Looks through the unfiltered subjects, so the card can name its subject even when the
      // search hides that subject's row. No match leaves the name out.
      for (const Subjects& subject : inputs_.subjects) {
        if (subject.id == entry.book.subjectId) {
          subjectName = subject.name;
          break;
        }
      }
      // The entry is captured by value because the candidates list ends with this function while
      // the card stays.
      column->addWidget(new ModuleResumeCard(entry, subjectName, [this, entry] {
        if (callbacks_.onResume) callbacks_.onResume(entry);
      }, next));
    }
  }

  // The tabs.
  TalvoSurface::Fields barFields;
  barFields.padding = {4, 4, 4, 4};
  barFields.radius = TalvoBorderRadius::circular(16);
  barFields.color = QColor::fromRgba(Theme::isDark(this) ? TalvoColors::surfaceDark : TalvoColors::surface);
  barFields.border = TalvoBorder{1, QColor::fromRgba(Theme::isDark(this) ? TalvoColors::lineDark : TalvoColors::line)};
  auto* tabs = new QWidget;
  auto* tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(4);
  auto* subjectsTab = new ModuleTab(study::text(QStringLiteral("subjects")), !foldersTab_,
                                    [this] { selectTab(false); }, tabs);
  subjectsTab->setObjectName(QStringLiteral("module-tab-subjects"));
  auto* foldersTab = new ModuleTab(study::text(QStringLiteral("module_my_folders")), foldersTab_,
                                   [this] { selectTab(true); }, tabs);
  foldersTab->setObjectName(QStringLiteral("module-tab-folders"));
  tabRow->addWidget(subjectsTab, 1);
  tabRow->addWidget(foldersTab, 1);
  column->addWidget(new TalvoSurface(tabs, barFields, next));

  // The section row.
  const QList<Subjects> items = listed();
  auto* section = new QHBoxLayout;
  section->addWidget(study::label(study::text(foldersTab_ ? QStringLiteral("module_my_folders")
                                                          : QStringLiteral("module_all_subjects")),
                                  16, 700, study::strongColor(next), next), 1, Qt::AlignVCenter);
  if (foldersTab_) {
    // The folders tab shows a button in place of the count, so the stored text is emptied to
    // match.
    sectionCount_.clear();
    section->addWidget(textButton(QStringLiteral("module_new_folder"), [this] { _newFolder(); },
                                  QStringLiteral("module-section-new-folder"), next));
  } else {
    sectionCount_ = subjectCount(int(items.size()));
    auto* count = study::label(sectionCount_, 13, 500, study::mutedColor(next), next);
    count->setObjectName(QStringLiteral("module-section-count"));
    section->addWidget(count);
  }
  column->addLayout(section);

  // Stands above the list instead of replacing it: folders that are already known stay usable
  // after a failed load.
  if (foldersTab_ && inputs_.foldersFailed) {
    auto* notice = new QWidget;
    auto* noticeColumn = new QVBoxLayout(notice);
    noticeColumn->setSpacing(8);
    noticeColumn->addWidget(study::label(study::text(QStringLiteral("module_folders_failed")), 14, 500,
                                         study::strongColor(next), notice), 0, Qt::AlignHCenter);
    noticeColumn->addWidget(textButton(QStringLiteral("refresh"), callbacks_.onRetryFolders,
                                       QStringLiteral("module-folders-refresh"), notice), 0, Qt::AlignHCenter);
    auto* surface = new StudySurface(notice, {16, 16, 16, 16}, {}, {}, next);
    surface->setObjectName(QStringLiteral("module-folders-failed"));
    column->addWidget(surface);
  }

  emptyKey_.clear();
  const bool loading = foldersTab_ ? inputs_.foldersLoading : inputs_.subjectsLoading;
  auto* list = new QVBoxLayout;
  list->setSpacing(10);
  // Placeholders appear only when there is nothing to list, so a reload keeps the present rows on
  // screen. As the list is filtered, a search without matches also shows them while loading.
  if (loading && items.isEmpty()) {
    for (int i = 0; i < 3; ++i) {
      auto* block = new TalvoSkeleton({std::nullopt, 76, TalvoBorderRadius::circular(18)}, next);
      block->setObjectName(QStringLiteral("module-placeholder"));
      list->addWidget(block);
    }
  } else if (!items.isEmpty() || (foldersTab_ && inputs_.foldersFailed)) {
    // After a failed load without folders this loop adds nothing and the notice stands alone; the
    // text for no folders would wrongly suggest that the load had succeeded.
    for (const Subjects& item : items) {
      if (foldersTab_) {
        // A folder missing from fileCounts is shown with 0 files. The item is captured by value,
        // since the row outlives the local list.
        list->addWidget(new ModuleFolderRow(item, inputs_.fileCounts.value(item.id, 0), [this, item] {
          if (callbacks_.onSubject) callbacks_.onSubject(item);
        }, [this, item] {
          if (callbacks_.onFolderOptions) callbacks_.onFolderOptions(item);
        }, next));
      } else {
        auto* row = new StudySubjectRow(item, [this, item] {
          if (callbacks_.onSubject) callbacks_.onSubject(item);
        }, true, next);
        row->setProperty("subjectId", item.id);
        list->addWidget(row);
      }
    }
  } else {
    // Tests the query in the form that listed() filters with, not the raw text, so the message
    // agrees with the filter.
    const bool searching = !moduleQuery(searchText(foldersTab_)).isEmpty();
    // A search without matches gives the no-results text on either tab; with an empty query the
    // folders tab says there are no folders yet and the subjects tab that there are no subjects.
    emptyKey_ = searching     ? QStringLiteral("study_no_results")
                : foldersTab_ ? QStringLiteral("no_folders_yet")
                              : QStringLiteral("module_no_subjects");
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addWidget(new vexa::ui::IconView(foldersTab_ ? kFolderIcon : kBookIcon, 36,
                                                  study::mutedColor(next), empty), 0, Qt::AlignHCenter);
    auto* text = study::label(study::text(emptyKey_), 14, 500, study::mutedColor(next), empty);
    text->setObjectName(QStringLiteral("module-empty-text"));
    emptyColumn->addWidget(text, 0, Qt::AlignHCenter);
    // The hint and button for a first folder are kept for a list that is really empty; during a
    // search, folders may exist that just do not match.
    if (foldersTab_ && !searching) {
      emptyColumn->addWidget(study::label(study::text(QStringLiteral("create_first_folder")), 13, 400,
                                          study::mutedColor(next), empty), 0, Qt::AlignHCenter);
      emptyColumn->addWidget(textButton(QStringLiteral("module_new_folder"), [this] { _newFolder(); },
                                        QStringLiteral("module-empty-new-folder"), empty), 0, Qt::AlignHCenter);
    }
    auto* surface = new StudySurface(empty, {16, 24, 16, 24}, {}, {}, next);
    surface->setObjectName(QStringLiteral("module-empty"));
    list->addWidget(surface);
  }
  column->addLayout(list);

  // Some rebuilds start from a tap inside the old body, such as on a tab or the toggle for recent
  // books, so that widget's handler can still be running while its body is replaced.
  column_->replaceWidget(body_, next);
  study::discard(body_);
  body_ = next;
}

// --- ModuleFolderOptions ---------------------------------------------------------------------

ModuleFolderOptions::ModuleFolderOptions(const Subjects& folder, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ModuleFolderOptions"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(folderBadge(44, this));
  auto* texts = new QVBoxLayout;
  texts->addWidget(study::label(folder.name, 16, 600, study::strongColor(this), this, 2));
  texts->addWidget(study::label(study::text(QStringLiteral("module_folder_options")), 13, 400,
                                study::mutedColor(this), this));
  top->addLayout(texts, 1);
  column->addLayout(top);

  struct Row {
    ModuleFolderAction action;
    const char* key;
    const vexa::ui::IconEntry* icon;
    const char* objectName;
  };
  // The rows appear in this order. A new row needs an icon that findIcon() knows, since its name
  // is read straight from the entry below.
  const Row rows[] = {
      {ModuleFolderAction::open, "open_folder", vexa::ui::findIcon(kFolderIcon), "module-option-open"},
      {ModuleFolderAction::addFiles, "add_files", vexa::ui::findIcon(u"add"), "module-option-add-files"},
      {ModuleFolderAction::rename, "rename", vexa::ui::findIcon(kEditIcon), "module-option-rename"},
      {ModuleFolderAction::remove, "delete_folder", vexa::ui::findIcon(u"delete"), "module-option-delete"},
  };
  for (const Row& row : rows) {
    // Only deletion gets the danger colour, which sets it apart from the three actions in the
    // normal text colour.
    const QColor color = row.action == ModuleFolderAction::remove ? kDanger : study::strongColor(this);
    // The choice travels as a plain int, so whoever receives it must turn it back into a
    // ModuleFolderAction; this widget does not act on it.
    QWidget* option = studySheetOption(QString::fromLatin1(row.icon->name), study::text(QString::fromLatin1(row.key)),
                                       color, int(row.action), this);
    option->setObjectName(QString::fromLatin1(row.objectName));
    column->addWidget(option);
  }
  QWidget* cancelButton = studySheetCancel(this);
  cancelButton->setObjectName(QStringLiteral("module-option-cancel"));
  column->addWidget(cancelButton);
}

}  // namespace talvo
