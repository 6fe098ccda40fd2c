// The editor's layout rules, its navigator openers, the "More" menu and the small panels reached
// from the header: view options, keyboard shortcuts, book info, notes and sync.

#include "chrome/chrome_style.h"
#include "chrome/editor_chrome.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/editor_more_menu.h"
#include "editor/notes_navigator.h"
#include "editor/page_navigator.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace quillary_vexa {
namespace {

// Closes the route that contains the given widget. Buttons and callbacks can fire after their
// panel is gone; the guarded pointer is null by then and the call does nothing. The same holds
// when the widget isn't inside a route. The default result is an invalid QVariant, meaning that
// nothing was chosen.
void closePanelOf(const QPointer<QWidget>& where, const QVariant& result = {}) {
  if (!where) return;
  if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close(result);
}

bool desktop(vexa::ui::TargetPlatform platform) {
  return platform == vexa::ui::TargetPlatform::macOS || platform == vexa::ui::TargetPlatform::windows ||
         platform == vexa::ui::TargetPlatform::linux_;
}

// A navigator sheet in the chrome's timing, top corners rounded.
class NavigatorSheetRoute : public vexa::ui::ModalBottomSheetRoute {
 public:
  NavigatorSheetRoute(ContentBuilder builder, int durationMs, double heightFactor)
      : ModalBottomSheetRoute(std::move(builder), vexa::ui::BarrierOptions{},
                              vexa::ui::SheetLayout{640, heightFactor}),
        durationMs_(durationMs) {}
  // Replaces the base sheet's duration with the one taken from the chrome's animation style by the
  // caller.
  int transitionDurationMs() const override { return durationMs_; }

 private:
  int durationMs_;
};

// Makes the empty sheet; callers add their navigator through its layout. The key is both the
// object name and the selector in the style sheet, so the background and the rounded corners apply
// to this widget and don't spread to its children. It has to be usable as a style sheet
// identifier.
QWidget* sheetFrame(const QuillaryChromeConfiguration& configuration, QWidget* parent, const char* key) {
  auto* sheet = new QWidget(parent);
  sheet->setObjectName(QString::fromLatin1(key));
  // Makes Qt paint the style sheet's background on this widget.
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#%1 { background: %2; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(QString::fromLatin1(key), quillarySurface(configuration, parent).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 8, 0, 0);
  return sheet;
}

}  // namespace

// The value is what _more() compares after a choice and also ends the entry's key, so a new entry
// needs a branch there: values without one open the book info. Labels are the source texts that
// _more() translates. Desktop platforms get four entries, the others three, without the keyboard
// shortcuts.
std::vector<QuillaryMoreEntry> quillaryMoreEntries(vexa::ui::TargetPlatform platform) {
  std::vector<QuillaryMoreEntry> entries{{"view", "View options", QuillaryIconSymbol::reading},
                                         {"toolbar", "Toolbar settings", QuillaryIconSymbol::settings}};
  if (desktop(platform)) entries.push_back({"keyboard", "Keyboard shortcuts", QuillaryIconSymbol::keyboard});
  entries.push_back({"info", "Book info", QuillaryIconSymbol::info});
  return entries;
}

const std::vector<QuillaryShortcutRow>& quillaryShortcutRows() {
  // Built at the first call and kept for the life of the program, so callers may hold the
  // reference. The key texts contain a non-Latin-1 character and have to be read as UTF-8, as
  // _keyboardHelp() does.
  static const std::vector<QuillaryShortcutRow> rows{
      {"Undo", "\u2318 / Ctrl + Z"},     {"Redo", "\u2318 / Ctrl + Shift + Z"}, {"Select all", "\u2318 / Ctrl + A"},
      {"Copy", "\u2318 / Ctrl + C"},     {"Paste text", "\u2318 / Ctrl + V"}};
  return rows;
}

// Layout rules.

bool QuillaryEditor::_wide() const {
  // The host's threshold is limited before use: 300 counts as 700 and 5000 as 2000. A width equal
  // to the threshold is already wide.
  return width() >= std::clamp(inputs_.uxConfiguration.wideLayoutWidth, 700.0, 2000.0);
}

bool QuillaryEditor::_wideNotes() const {
  // The notes have their own threshold with a lower floor, so a window can be wide enough to dock
  // the notes and still open the pages as a sheet.
  return width() >= std::clamp(inputs_.uxConfiguration.wideNotesWidth, 500.0, 2000.0);
}

bool QuillaryEditor::_reading() const { return _preferences->reading(); }

bool QuillaryEditor::_controlsEnabled() const {
  // Each of these states owns the document or the screen for a while, so one of them is enough to
  // disable the controls, even in a ready editor.
  if (_blocked() || _busy || _insertingImage || _insertingMedia || _changingTextMode || _state.imageCropping) {
    return false;
  }
  return _ready;
}

int QuillaryEditor::_sidePanelWidth() const {
  // An open flag isn't enough: the window must also be wide enough for that panel. Narrowing the
  // window therefore gives 0 while the flag stays set, and the panel returns when there is room
  // again.
  if (!((_wide() && _pagesPanelOpen) || (_wideNotes() && _notesPanelOpen))) return 0;
  if (_blocked() || !_ready || _state.textEditing || _state.imageCropping) return 0;
  // Both panels use the same width, plus 16 pixels. A configured 300 gives 316, while 100 is
  // raised to 240 and gives 256, and 500 is cut to 360 and gives 376.
  return int(std::clamp(inputs_.uxConfiguration.notesPanelWidth, 240.0, 360.0)) + 16;
}

// Ends a running search before a navigator opens; false when it could not.
QCoro::Task<bool> QuillaryEditor::_endSearchForPanel() {
  // With no search running there is nothing to end, and the caller may go on at once.
  if (!_searching) co_return true;
  const talvo::MountedToken alive = mounted_.token();
  QPointer<QuillaryEditor> self(this);
  // Shared with the command, which can stop early at several points. It becomes true only after
  // the last step, so an interrupted or failed run reads as false.
  auto cleared = std::make_shared<bool>(false);
  Command command = [self, cleared](QuillaryController& controller) -> QCoro::Task<void> {
    QCoro::Task<void> clear = controller.clearSearch();
    co_await std::move(clear);
    // The editor can be destroyed or blocked during an await, so the pointer is tested again
    // before members are touched.
    if (!self || self->_blocked()) co_return;
    // The flag drops only after the controller has cleared its search. The rebuild, the earlier
    // mode and the viewport insets follow in that order.
    self->_searching = false;
    self->_rebuild();
    QCoro::Task<void> restored = self->_restoreModeAfterSearch();
    co_await std::move(restored);
    if (!self) co_return;
    QCoro::Task<void> insets = self->_updateViewportInsets(controller);
    co_await std::move(insets);
    *cleared = true;
  };
  QCoro::Task<void> run = _run(std::move(command), false);
  co_await std::move(run);
  // The token is tested first because the later terms read members of an editor that may no longer
  // exist. The last term also refuses when a search is running again by now.
  co_return alive && *cleared && !_blocked() && !_searching;
}

// Opens the page navigator in one of two ways: a wide window toggles the docked panel, other
// windows get a modal sheet whose result is the page to go to. While a search is running, a wide
// window takes the sheet path too, since the search has to be ended first.
QCoro::Task<void> QuillaryEditor::_pages() {
  if (!_controller || _blocked() || _busy) co_return;
  if (_wide() && !_searching) {
    _pagesPanelOpen = !_pagesPanelOpen;
    // The two docked panels share one place, so opening either closes the other.
    _notesPanelOpen = false;
    _rebuild();
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  QCoro::Task<bool> ended = _endSearchForPanel();
  // The await comes before the test of the token, so a destroyed editor ends the coroutine here,
  // before Navigator::rootOf(this) is reached.
  if (!co_await std::move(ended) || !alive) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
  if (!navigator) co_return;
  QPointer<QuillaryEditor> self(this);
  const QuillaryChromeConfiguration configuration = _configuration();
  // The route calls this builder, so it holds a guarded pointer to the editor and its own copy of
  // the configuration. If the editor or its controller is gone by then, the sheet is an empty
  // widget.
  auto builder = [self, configuration](QWidget* parent) -> QWidget* {
    if (!self || !self->_controller) return new QWidget(parent);
    QWidget* sheet = sheetFrame(configuration, parent, "quillary-pages-sheet");
    QuillaryPageNavigator::Inputs inputs;
    inputs.controller = self->_controller;
    inputs.uxPreferences = self->_ux.get();
    inputs.docked = false;
    inputs.configuration = configuration;
    // The navigator's callbacks can outlive the editor as well; each tests the pointer and falls
    // back to an empty text or to the content unchanged.
    inputs.describeError = [self](const std::exception_ptr& error) { return self ? self->_message(error) : QString(); };
    inputs.trackTransient = [self](QWidget* content, bool dismiss) {
      return self ? self->_trackTransient(content, dismiss) : content;
    };
    inputs.timers = self->timers_;
    sheet->layout()->addWidget(new QuillaryPageNavigator(std::move(inputs), sheet));
    return self->_trackTransient(sheet);
  };
  const int duration = static_cast<int>(configuration.animationStyle(this).duration.count());
  QCoro::Task<QVariant> shown = navigator->push(std::make_unique<NavigatorSheetRoute>(std::move(builder), duration, 0.94));
  const QVariant page = co_await std::move(shown);
  // A sheet that closes without a choice gives no valid number, and the page stays where it is.
  if (!alive || !page.canConvert<qlonglong>() || !page.isValid()) co_return;
  const int64_t chosen = page.toLongLong();
  // The page number is captured by value, so the command doesn't depend on this coroutine's local
  // variables.
  QCoro::Task<void> run = _run([chosen](QuillaryController& controller) { return controller.goToPage(chosen); });
  co_await std::move(run);
}

QCoro::Task<void> QuillaryEditor::_notes() {
  // The notes need a ready editor and a document that supports the annotation index. They stay
  // closed during text editing and cropping.
  if (!_controller || _blocked() || _busy || !_ready || !_state.supportsAnnotationIndex || _state.textEditing ||
      _state.imageCropping) {
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  QCoro::Task<bool> ended = _endSearchForPanel();
  // Unlike in _pages(), a search is ended before the choice between panel and sheet, so the docked
  // notes never open over a running search. The width is read after this await and takes a resize
  // in the meantime into account.
  if (!co_await std::move(ended) || !alive) co_return;
  if (_wideNotes()) {
    _notesPanelOpen = !_notesPanelOpen;
    _pagesPanelOpen = false;
    _rebuild();
    co_return;
  }
  QuillaryController* controller = _controller;
  QCoro::Task<void> focus = controller->focusChrome();
  co_await std::move(focus);
  // The editor may have been blocked or given another controller while the focus moved. The sheet
  // is bound to the controller remembered above, so it mustn't open for a different one.
  if (!alive || _blocked() || _controller != controller) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
  if (!navigator) co_return;
  QPointer<QuillaryEditor> self(this);
  const QuillaryChromeConfiguration configuration = _configuration();
  auto builder = [self, configuration, controller](QWidget* parent) -> QWidget* {
    if (!self) return new QWidget(parent);
    QWidget* sheet = sheetFrame(configuration, parent, "quillary-notes-sheet");
    // The callbacks below find the sheet's route through this pointer, which becomes null when the
    // sheet is destroyed.
    QPointer<QWidget> where(sheet);
    QuillaryNotesNavigator::Inputs inputs;
    inputs.controller = controller;
    inputs.configuration = configuration;
    inputs.describeError = [self](const std::exception_ptr& error) { return self ? self->_message(error) : QString(); };
    inputs.onClose = [where] { closePanelOf(where); };
    // Showing a note closes the sheet as well, because it would otherwise cover the page that the
    // note is on.
    inputs.onNoteShown = [where] { closePanelOf(where); };
    inputs.hostChanges = &self->_inputChanges;
    // Lets the open sheet ask for the current configuration instead of staying with the copy made
    // at opening. It yields nothing once the editor is gone.
    inputs.configurationProvider = [self]() -> std::optional<QuillaryChromeConfiguration> {
      if (!self) return std::nullopt;
      return self->_configuration();
    };
    inputs.timers = self->timers_;
    inputs.frames = &self->frames_;
    sheet->layout()->addWidget(new QuillaryNotesNavigator(std::move(inputs), sheet));
    return self->_trackTransient(sheet);
  };
  const int duration = static_cast<int>(configuration.animationStyle(this).duration.count());
  QCoro::Task<QVariant> shown = navigator->push(std::make_unique<NavigatorSheetRoute>(std::move(builder), duration, 0.82));
  // The result is ignored: the navigator works on the controller directly, and the sheet has no
  // choice to return.
  co_await std::move(shown);
}

// Header and menus.

bool QuillaryEditor::_hasNotesAndSync() const {
  // The terms follow the kinds of rows that _notesAndSync() can build, so a new kind of row there
  // needs a term here.
  return static_cast<bool>(inputs_.status) || !inputs_.readerActions.empty() || _configuration().showLocalSave() ||
         _state.supportsAnnotationIndex || _canSelectPdf();
}

QCoro::Task<void> QuillaryEditor::_toggleReading() {
  // A toggle that is still running blocks a second one, so two quick presses don't switch the mode
  // twice.
  if (_state.readOnlyPreview || _busy || _insertingImage || _preferences->toggling() || _changingTextMode) co_return;
  QPointer<QuillaryEditor> self(this);
  QuillaryToolPreferences* preferences = _preferences.get();
  Command command = [self, preferences](QuillaryController& controller) -> QCoro::Task<void> {
    // The preference changes first; the rebuild and the viewport insets follow, so both work with
    // the new mode.
    talvo::SharedTask<void> toggled = preferences->toggleReading();
    co_await toggled;
    if (!self) co_return;
    self->_rebuild();
    QCoro::Task<void> insets = self->_updateViewportInsets(controller);
    co_await std::move(insets);
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
}

QCoro::Task<void> QuillaryEditor::_more(QWidget* anchor) {
  if (_busy || _insertingImage || _state.imageCropping || !anchor) co_return;
  const talvo::MountedToken alive = mounted_.token();
  const QuillaryChromeConfiguration configuration = _configuration();
  const QuillaryStrings strings = configuration.strings();
  QPointer<QuillaryEditor> self(this);
  std::vector<vexa::ui::PopupMenuEntry> entries;
  for (const QuillaryMoreEntry& shown : quillaryMoreEntries(vexa::ui::Environment::of(this).targetPlatform())) {
    vexa::ui::PopupMenuEntry entry;
    entry.key = QStringLiteral("quillary-more-") + QString::fromLatin1(shown.value);
    entry.text = strings.text(QString::fromLatin1(shown.label));
    entry.value = QString::fromLatin1(shown.value);
    entry.height = 48;
    const QuillaryIconSymbol symbol = shown.symbol;
    const QString text = entry.text;
    // The menu calls this for its content, so everything it needs is captured by value and the
    // editor is only pointed to weakly.
    entry.content = [self, configuration, symbol, text](QWidget* parent) -> QWidget* {
      // Made without a parent because _trackTransient() returns the widget that belongs in the
      // menu. That one receives the parent below, whether or not it is the row itself.
      auto* row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(12, 0, 12, 0);
      layout->setSpacing(12);
      QWidget* icon = configuration.symbolIcon(symbol, quillaryForeground(configuration, parent), 24, row);
      // Icon and label let the mouse through, so a press on either reaches the menu entry.
      icon->setAttribute(Qt::WA_TransparentForMouseEvents);
      layout->addWidget(icon);
      auto* label = new QLabel(text, row);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      layout->addWidget(label, 1);
      QWidget* tracked = self ? self->_trackTransient(row, true) : row;
      tracked->setParent(parent);
      return tracked;
    };
    entries.push_back(std::move(entry));
  }
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  options.radius = 20;
  options.minWidth = 200;
  options.openDurationMs = static_cast<int>(configuration.animationStyle(this).duration.count());
  QCoro::Task<QVariant> asked = vexa::ui::showMenu(anchor, std::move(entries), options);
  const QVariant chosen = co_await std::move(asked);
  // A dismissed menu gives an invalid value. The token guards the member calls below, which need
  // the editor to be alive.
  if (!alive || !chosen.isValid()) co_return;
  const QString value = chosen.toString();
  if (value == QLatin1String("view")) {
    QCoro::Task<void> panel = _viewOptions();
    co_await std::move(panel);
  } else if (value == QLatin1String("toolbar")) {
    QCoro::Task<void> panel = _toolbarSettings();
    co_await std::move(panel);
  } else if (value == QLatin1String("keyboard")) {
    QCoro::Task<void> panel = _keyboardHelp();
    co_await std::move(panel);
  } else {
    // Reached for "info", and for a value that has no branch of its own.
    QCoro::Task<void> panel = _bookInfo();
    co_await std::move(panel);
  }
}

// One of the header's small panels: a titled list of rows, made again at every chrome refresh.
QCoro::Task<void> QuillaryEditor::_presentPanelList(const char* title, const char* key, PanelRows rows) {
  // The rows come in as a function and not as a list, so a refresh reads the editor's current
  // state and language again. title and key are captured as plain pointers and have to outlive the
  // panel; the callers pass string literals.
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self, title, key, rows = std::move(rows)](QWidget* context) -> QWidget* {
    // Null tells the presenter that there is no body to show, because the editor is gone.
    if (!self) return nullptr;
    QWidget* body = self->_panelList(self->_strings().text(QString::fromLatin1(title)), context, rows(context));
    body->setObjectName(QString::fromLatin1(key));
    return body;
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder));
  co_await std::move(shown);
}

QCoro::Task<void> QuillaryEditor::_viewOptions() {
  QPointer<QuillaryEditor> self(this);
  QCoro::Task<void> shown = _presentPanelList("View options", "view-options", [self](QWidget* context) {
    std::vector<QWidget*> rows;
    if (!self) return rows;
    QuillaryEditor* editor = self.data();
    const QuillaryStrings strings = editor->_strings();
    // The context belongs to the panel being built; the buttons use it to find and close that
    // panel, even after a refresh has replaced it.
    QPointer<QWidget> where(context);
    QWidget* fit = editor->_panelAction(strings.text(QStringLiteral("Fit width")), QuillaryIconSymbol::fitWidth,
                                        [self, where] {
                                          // The panel closes before the command starts, and the
                                          // editor is tested afterwards, since it may not have
                                          // survived as long as the button.
                                          closePanelOf(where);
                                          if (!self) return;
                                          QCoro::Task<void> run = self->_run(
                                              [](QuillaryController& controller) { return controller.fitPage(); });
                                        },
                                        editor->_ready);
    fit->setObjectName(QStringLiteral("view-fit-width"));
    rows.push_back(fit);
    if (!editor->_state.readOnlyPreview) {
      // Read at each build, so the label and icon name the mode that a press leads to, not the
      // current one.
      const bool reading = editor->_preferences->reading();
      QWidget* toggle = editor->_panelAction(
          strings.text(reading ? QStringLiteral("Show drawing tools") : QStringLiteral("Read without tools")),
          reading ? QuillaryIconSymbol::pen : QuillaryIconSymbol::reading,
          [self, where] {
            closePanelOf(where);
            // The task is started and not awaited, because a click handler can't suspend.
            if (self) QCoro::Task<void> toggle = self->_toggleReading();
          },
          editor->_ready);
      toggle->setObjectName(QStringLiteral("view-reading"));
      rows.push_back(toggle);
    }
    return rows;
  });
  co_await std::move(shown);
}

// Lists the fixed rows of quillaryShortcutRows() under one heading. Only the action is translated;
// the key text is the same in all languages and names both modifier keys, so it doesn't depend on
// the platform.
QCoro::Task<void> QuillaryEditor::_keyboardHelp() {
  QPointer<QuillaryEditor> self(this);
  QCoro::Task<void> shown = _presentPanelList("Keyboard shortcuts", "keyboard-shortcuts", [self](QWidget* context) {
    std::vector<QWidget*> rows;
    if (!self) return rows;
    QuillaryEditor* editor = self.data();
    const QuillaryChromeConfiguration configuration = editor->_configuration();
    const QuillaryStrings strings = configuration.strings();
    const QColor foreground = quillaryForeground(configuration, context);
    auto* heading = new QLabel(strings.text(QStringLiteral("Text editing")));
    heading->setObjectName(QStringLiteral("keyboard-heading"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(foreground.name()));
    rows.push_back(heading);
    for (const QuillaryShortcutRow& shortcut : quillaryShortcutRows()) {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("keyboard-row"));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 4, 0, 4);
      layout->setSpacing(16);
      auto* action = new QLabel(strings.text(QString::fromUtf8(shortcut.action)), row);
      action->setWordWrap(true);
      auto* keys = new QLabel(QString::fromUtf8(shortcut.keys), row);
      keys->setObjectName(QStringLiteral("keyboard-keys"));
      keys->setWordWrap(true);
      keys->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
      // Key texts read left to right in every locale.
      keys->setLayoutDirection(Qt::LeftToRight);
      for (QLabel* label : {action, keys}) label->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
      // Equal stretch gives both labels half the row, so the key texts line up from one row to the
      // next.
      layout->addWidget(action, 1);
      layout->addWidget(keys, 1);
      rows.push_back(row);
    }
    return rows;
  });
  co_await std::move(shown);
}

QCoro::Task<void> QuillaryEditor::_bookInfo() {
  QPointer<QuillaryEditor> self(this);
  QCoro::Task<void> shown = _presentPanelList("Book info", "book-info", [self](QWidget* context) {
    if (!self) return std::vector<QWidget*>{};
    QuillaryEditor* editor = self.data();
    const QuillaryChromeConfiguration configuration = editor->_configuration();
    const QuillaryStrings strings = configuration.strings();
    const QColor foreground = quillaryForeground(configuration, context);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QLabel(editor->inputs_.title, content);
    title->setObjectName(QStringLiteral("book-info-title"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 500;").arg(foreground.name()));
    // The number is filled into the translated text, so a translation can put it where its grammar
    // needs it. With 12 pages the English text reads "Pages: 12".
    auto* pages = new QLabel(strings.text(QStringLiteral("Pages: {count}"), {{QStringLiteral("count"),
                                                                              QString::number(editor->_state.pages)}}),
                             content);
    pages->setObjectName(QStringLiteral("book-info-pages"));
    pages->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
    column->addWidget(title);
    column->addWidget(pages);
    // Title and page count form a single row, so the column's own spacing of 12 applies between
    // them.
    return std::vector<QWidget*>{content};
  });
  co_await std::move(shown);
}

QCoro::Task<void> QuillaryEditor::_notesAndSync() {
  QPointer<QuillaryEditor> self(this);
  QCoro::Task<void> shown = _presentPanelList("Notes & sync", "notes-and-sync", [self](QWidget* context) {
    std::vector<QWidget*> rows;
    if (!self) return rows;
    QuillaryEditor* editor = self.data();
    const QuillaryChromeConfiguration configuration = editor->_configuration();
    const QuillaryStrings strings = configuration.strings();
    // A reference into the editor, good only while the rows are being built. The button callbacks
    // don't capture it and go through self instead.
    const QuillaryState& state = editor->_state;
    QPointer<QWidget> where(context);
    if (state.supportsAnnotationIndex) {
      QWidget* notes = editor->_panelAction(configuration.notesLabel(), QuillaryIconSymbol::note, [self, where] {
        closePanelOf(where);
        if (!self) return;
        QPointer<QuillaryEditor> editor = self;
        // _notes() is called directly and not as a command of _run(), so it gets its own guard.
        // The inner function tests the pointer once more before using the editor.
        QCoro::Task<void> guarded = self->_guardUi([editor]() -> QCoro::Task<void> {
          if (!editor) co_return;
          QCoro::Task<void> notes = editor->_notes();
          co_await std::move(notes);
        });
      }, editor->_ready && !state.textEditing);
      notes->setObjectName(QStringLiteral("notes-sync-notes"));
      rows.push_back(notes);
    }
    if (!state.readOnlyPreview && configuration.showLocalSave()) {
      // The row shows the save state and is the save button at once: its label changes when the
      // document is saved, but a press still saves.
      const bool saved = state.saveState == QLatin1String("saved");
      QWidget* save = editor->_panelAction(
          strings.text(saved ? QStringLiteral("Saved on this device") : QStringLiteral("Save locally")),
          QuillaryIconSymbol::save,
          [self, where] {
            closePanelOf(where);
            if (!self) return;
            QCoro::Task<void> run =
                self->_run([](QuillaryController& controller) { return controller.save(); }, true, true);
          },
          editor->_ready);
      save->setObjectName(QStringLiteral("notes-sync-save"));
      rows.push_back(save);
    }
    const QList<QuillaryTool>& configured = configuration.tools();
    // The select tool counts as being in the dock when it is configured and not ruled out by the
    // document. An unset supportedTools rules out nothing. If the tool is configured but missing
    // from a list that is set, this is false, and the row below is offered as long as
    // _canSelectPdf() allows it.
    const bool selectInDock =
        configured.contains(QuillaryTool::select) &&
        (!state.supportedTools ||
         std::find(state.supportedTools->begin(), state.supportedTools->end(), QuillaryTool::select) !=
             state.supportedTools->end());
    if (editor->_canSelectPdf() && !selectInDock) {
      QWidget* select = editor->_panelAction(strings.text(QStringLiteral("Select PDF text")), QuillaryIconSymbol::text,
                                             [self, where] {
                                               closePanelOf(where);
                                               if (!self) return;
                                               QCoro::Task<void> run = self->_run([](QuillaryController& controller) {
                                                 return controller.selectPdfText(true);
                                               });
                                             },
                                             editor->_ready && !state.textEditing);
      select->setObjectName(QStringLiteral("notes-sync-select-pdf"));
      rows.push_back(select);
    }
    if (editor->inputs_.status) {
      // Host views are made without a parent, and a factory may return null, which adds no row.
      if (QWidget* status = editor->inputs_.status(nullptr)) rows.push_back(status);
    }
    if (!editor->inputs_.readerActions.empty()) {
      // The gap separates the host's actions from the editor's own rows, and is left out when
      // there are no actions.
      auto* gap = new QWidget;
      gap->setFixedHeight(8);
      rows.push_back(gap);
      for (const QuillaryHostView& action : editor->inputs_.readerActions) {
        if (QWidget* made = action(nullptr)) rows.push_back(made);
      }
    }
    return rows;
  });
  co_await std::move(shown);
}

}  // namespace quillary_vexa
