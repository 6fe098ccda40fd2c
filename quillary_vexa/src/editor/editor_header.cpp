// The header row of the editor: back, pages, title, search, insert, "Notes & sync" and "More".

#include "chrome/chrome_style.h"
#include "chrome/editor_chrome.h"
#include "editor/editor.h"
#include "editor/editor_composition.h"
#include "editor/quillary_view.h"
#include "editor/search.h"
#include "model/localization.h"
#include "model/tool_preferences.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quillary_vexa {
namespace {

// Every header button goes through here, so all share one size and one focus rule.
QPushButton* headerButton(const QuillaryChromeConfiguration& configuration, QuillaryIconSymbol symbol,
                          const char* key, QWidget* parent) {
  QPushButton* button = quillarySymbolButton(configuration, symbol, quillaryForeground(configuration, parent),
                                             QString(), key, parent, 44, 23);
  // A click must not pull keyboard focus away from the widget that holds it, such as a text field
  // being edited. It also takes the buttons out of the Tab order.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Refreshes call this again and again, so unchanged text returns early. Only the tooltip is
// compared: the accessible name stays in step as long as both are set through here.
void tip(QPushButton* button, const QString& text) {
  if (button->toolTip() == text) return;
  button->setToolTip(text);
  button->setAccessibleName(text);
}

}  // namespace

// Makes the widgets and their wiring; labels, enabled states and visibility come from
// refreshHeader, which dereferences these pointers and so must run later. The Qt parents own
// everything made here.
void QuillaryEditorComposition::buildHeader() {
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  header_ = new QuillaryChromeSurface(editor_);
  header_->setObjectName(QStringLiteral("quillary-header"));
  // An explicit hide keeps the header from appearing along with the editor before refreshHeader
  // has decided on it.
  header_->hide();
  auto* row = new QHBoxLayout(header_);
  // The shadow is painted inside the widget, so the content starts beyond it: 4 + 3 = 7 pixels on
  // each side.
  const int margin = 4 + QuillaryChromeSurface::kShadow;
  row->setContentsMargins(margin, margin, margin, margin);
  row->setSpacing(2);
  back_ = headerButton(configuration, QuillaryIconSymbol::back, "quillary-header-back", header_);
  pages_ = headerButton(configuration, QuillaryIconSymbol::pages, "quillary-header-pages", header_);
  title_ = new QLabel(header_);
  title_->setObjectName(QStringLiteral("quillary-header-title"));
  title_->setMinimumWidth(0);
  // The label's own text width is ignored, so a long title cannot widen the header; the row hands
  // it whatever is left.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  // Takes over the title's stretch when the title is hidden, which keeps the later buttons at the
  // row's end.
  titleGap_ = new QWidget(header_);
  titleGap_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  search_ = headerButton(configuration, QuillaryIconSymbol::search, "quillary-header-search", header_);
  insert_ = headerButton(configuration, QuillaryIconSymbol::add, "quillary-header-insert", header_);
  insertSpinner_ = new QuillaryProgressRing(quillaryForeground(configuration, insert_), 22, insert_);
  insertSpinner_->setObjectName(QStringLiteral("quillary-header-insert-spinner"));
  // The ring lies over its button, so mouse events have to pass through it.
  insertSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centred by hand, as no layout places it: 11 + 22 + 11 = 44, the size passed in headerButton.
  insertSpinner_->setGeometry(11, 11, 22, 22);
  insertSpinner_->hide();
  notesAndSync_ = headerButton(configuration, QuillaryIconSymbol::cloud, "quillary-header-notes-sync", header_);
  more_ = headerButton(configuration, QuillaryIconSymbol::more, "quillary-header-more", header_);
  row->addWidget(back_);
  row->addWidget(pages_);
  row->addWidget(title_, 1);
  row->addWidget(titleGap_, 1);
  row->addWidget(search_);
  row->addWidget(insert_);
  row->addWidget(notesAndSync_);
  row->addWidget(more_);

  QuillaryEditor* editor = editor_;
  // A QCoro task starts at once and runs on after its handle is dropped, so these handlers neither
  // wait for it nor see its outcome.
  connect(back_, &QPushButton::clicked, this, [editor] { QCoro::Task<void> leave = editor->_leave(); });
  connect(pages_, &QPushButton::clicked, this, [editor] { QCoro::Task<void> pages = editor->_pages(); });
  connect(search_, &QPushButton::clicked, this, [editor] { QCoro::Task<void> search = editor->_startSearch(); });
  connect(insert_, &QPushButton::clicked, this, [editor] { QCoro::Task<void> insert = editor->_insertMedia(); });
  connect(notesAndSync_, &QPushButton::clicked, this, [editor] { QCoro::Task<void> panel = editor->_notesAndSync(); });
  connect(more_, &QPushButton::clicked, this, [editor, this] { QCoro::Task<void> menu = editor->_more(more_); });
  // A page turn updates just the two places that show the page number, without a full refresh.
  pageListener_ = editor->pageNotifier().addListener([this] {
    refreshPageCounter();
    refreshPagesButton();
  });
}

// With page value 3 of 12 the text ends in "3 / 12". refreshHeader calls this too, because the
// label or page count can change without a page turn.
void QuillaryEditorComposition::refreshPagesButton() {
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  tip(pages_, QStringLiteral("%1 · %2 / %3")
                  .arg(configuration.pagesLabel())
                  .arg(editor_->pageNotifier().value())
                  .arg(editor_->engineState().pages));
}

void QuillaryEditorComposition::refreshHeader(const QuillaryEditorLayerFacts& facts) {
  const QuillaryState& state = editor_->engineState();
  const QuillaryChromeConfiguration configuration = editor_->_configuration();
  const QuillaryStrings strings = configuration.strings();
  header_->setVisible(!facts.blocked && !state.imageCropping && !editor_->searching());
  paint(header_);
  const bool enabled = facts.controlsEnabled;
  const bool busy = editor_->busy();
  // A long opening (a large download) can be left from the header the student sees.
  back_->setEnabled(!busy || editor_->openingMayBeLeft());
  tip(back_, strings.text(QStringLiteral("Back")));
  pages_->setEnabled(enabled && state.pages >= 1);
  refreshPagesButton();
  // An area 624 wide shows the title (624 - 24 = 600); at 623 the gap stands in for it.
  const bool titled = area_.width() - 24 >= 600;
  title_->setVisible(titled);
  titleGap_->setVisible(!titled);
  const QString title = editor_->inputs().title;
  // Measured against the label's current width. At width 0 the full title is set instead of a cut
  // one, and the tooltip carries the full title either way.
  const QString cut = title_->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, title_->width()));
  title_->setText(title_->width() > 0 ? cut : title);
  title_->setToolTip(title);
  // At the row's start whatever the title's own script: a Latin title in an Arabic window reads
  // beside the back button, not across the header from it.
  title_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute |
                       (header_->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  // A style sheet set again restyles and repaints the label, also when it is the same.
  const QString titleStyle = QStringLiteral("color: %1;").arg(quillaryForeground(configuration, title_).name());
  if (title_->styleSheet() != titleStyle) title_->setStyleSheet(titleStyle);
  search_->setVisible(state.supportsSearch);
  search_->setEnabled(enabled && !state.textEditing);
  tip(search_, configuration.searchLabel());
  insert_->setVisible(!state.readOnlyPreview && !facts.reading && !state.textEditing);
  insert_->setEnabled(enabled);
  tip(insert_, configuration.insertMediaLabel());
  // Choosing a sticker also happens under the inserting state, but keeps the plain icon.
  const bool spinning = editor_->insertingImage() && !editor_->choosingSticker();
  insertSpinner_->setVisible(spinning);
  // The ring replaces the icon, so the button's other direct children are hidden while it turns
  // and shown again afterwards. Any child added to this button later is switched the same way.
  for (QWidget* icon : insert_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (icon != insertSpinner_) icon->setVisible(!spinning);
  }
  notesAndSync_->setVisible(editor_->_hasNotesAndSync());
  notesAndSync_->setEnabled(enabled);
  tip(notesAndSync_, strings.text(QStringLiteral("Notes & sync")));
  // Does not depend on controlsEnabled, so the menu can stay reachable while the other controls
  // are off.
  more_->setEnabled(!busy && !editor_->insertingImage() && !state.imageCropping);
  tip(more_, strings.text(QStringLiteral("More")));
}

}  // namespace quillary_vexa
