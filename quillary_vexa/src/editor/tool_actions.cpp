// The editor's reactions to the tool chrome: a tool pressed in the dock or palette, the
// all-tools panel, a tool's settings, favourites, the text input mode, discarding a text edit,
// the study tape sheet, and the selection overlay's actions and style changes. Every wait is
// followed by a fresh look at the editor, which may have closed or been blocked meanwhile.

#include "editor/tool_actions.h"

#include "chrome/chrome_style.h"
#include "chrome/favorite_tools.h"
#include "chrome/style_panel.h"
#include "chrome/text_chrome.h"
#include "chrome/tool_dock.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillary_vexa {
namespace {

// Closes the route that holds the widget and passes the result to whoever awaits it. A widget that
// has gone, or sits in no route, is ignored, so a late second click does no harm. The empty
// default result counts as no answer.
void toolCloseRouteOf(const QPointer<QWidget>& where, const QVariant& result = {}) {
  if (!where) return;
  if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close(result);
}

// Turns a shared task into the plain task that a _run command returns. The parameter is taken by
// value, so the coroutine's frame keeps the shared task through the wait.
QCoro::Task<void> awaitShared(talvo::SharedTask<void> task) { co_await task; }

// A press during PDF text selection ends the selection before the tool is taken. The editor,
// whose preferences these are, may have gone while the selection ended.
QCoro::Task<void> selectEndingPdfText(QuillaryController& controller, QPointer<QuillaryEditor> editor,
                                      QuillaryTool tool) {
  // The engine gets the end of the selection before the tool; if this step throws, no tool is
  // selected.
  QCoro::Task<void> end = controller.selectPdfText(false);
  co_await std::move(end);
  // The preferences belong to the editor, so the pointer must be checked after the wait and before
  // they are reached.
  if (!editor) co_return;
  talvo::SharedTask<void> select = editor->toolPreferences().select(tool);
  co_await select;
}

// Ends the selection first when asked to, then inserts the note. The paper is remembered last, so
// an insertion that throws leaves the recent papers as they were.
QCoro::Task<void> placeStickyNote(QuillaryController& controller, QuillaryStickyPaper paper, bool endPdfText,
                                  QPointer<QuillaryEditor> editor) {
  if (endPdfText) {
    QCoro::Task<void> end = controller.selectPdfText(false);
    co_await std::move(end);
  }
  QCoro::Task<void> insert = controller.insertStickyNote(paper);
  co_await std::move(insert);
  if (editor) editor->uxPreferences().rememberPaper(paper.toPreference());
}

// A dialog with a title, a text and two answers; dismissed, it answers nothing.
QCoro::Task<std::optional<bool>> ask(QuillaryEditor* editor, QString title, QString text, QString no, QString yes) {
  // Copied into the builder along with the texts, so building the dialog does not depend on this
  // call's locals or on the editor still being there.
  const QuillaryChromeConfiguration configuration = editor->_configuration();
  QPointer<QuillaryEditor> self(editor);
  auto builder = [self, configuration, title, text, no, yes](QWidget* parent) -> QWidget* {
    auto* dialog = new QWidget(parent);
    dialog->setObjectName(QStringLiteral("quillary-question"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setMaximumWidth(420);
    dialog->setStyleSheet(QStringLiteral("#quillary-question { background: %1; border-radius: 20px; }")
                              .arg(quillarySurface(configuration, parent).name(QColor::HexArgb)));
    const QColor foreground = quillaryForeground(configuration, parent);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("quillary-question-title"));
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(foreground.name()));
    column->addWidget(heading);
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("quillary-question-text"));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
    column->addWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPointer<QWidget> where(dialog);
    for (const auto& [label, key, answer] : {std::tuple{no, "quillary-question-no", false},
                                             std::tuple{yes, "quillary-question-yes", true}}) {
      auto* button = new QPushButton(label, dialog);
      button->setObjectName(QString::fromLatin1(key));
      // A click on an answer leaves the keyboard focus where it was.
      button->setFocusPolicy(Qt::NoFocus);
      button->setMinimumHeight(40);
      button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                           " padding: 0 12px; font-weight: 600; }")
                                .arg(quillaryAccent(configuration).name()));
      // A plain copy for the lambda below, since capturing a structured binding directly is not
      // accepted by every C++ standard and compiler.
      const bool value = answer;
      QObject::connect(button, &QPushButton::clicked, button,
                       [where, value] { toolCloseRouteOf(where, QVariant(value)); });
      buttons->addWidget(button);
    }
    column->addLayout(buttons);
    // Registers the dialog with the editor's transient content. Without an editor the dialog is
    // still returned, because the route needs a widget to show.
    return self ? self->_trackTransient(dialog) : dialog;
  };
  QCoro::Task<QVariant> asked = vexa::ui::showDialog(editor, std::move(builder));
  const QVariant answer = co_await std::move(asked);
  // The buttons close the route with a bool. A dismissal carries no bool and becomes nullopt, so a
  // caller can tell "no" from no answer at all: false and nullopt are different results.
  if (answer.typeId() != QMetaType::Bool) co_return std::nullopt;
  co_return answer.toBool();
}

// The sheet's route: the chrome's sheet animation.
class StudyTapeSheetRoute : public vexa::ui::ModalBottomSheetRoute {
 public:
  StudyTapeSheetRoute(ContentBuilder builder, int durationMs)
      : ModalBottomSheetRoute(std::move(builder), vexa::ui::BarrierOptions{}, vexa::ui::SheetLayout{640, 0.9}),
        durationMs_(durationMs) {}
  int transitionDurationMs() const override { return durationMs_; }

 private:
  // Fixed when the route is built, so a change of animation style while the sheet is open does not
  // alter the time it takes to close.
  int durationMs_;
};

// Builds the sheet with a button for each study tape row. A button does nothing but close the
// route with its key as a string; _studyTape turns that key into a command after the sheet has
// gone.
QWidget* studyTapeSheet(const QuillaryChromeConfiguration& configuration, QuillaryEditor* editor, QWidget* parent) {
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = quillaryForeground(configuration, parent);
  auto* sheet = new QWidget(parent);
  sheet->setObjectName(QStringLiteral("quillary-study-tape"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#quillary-study-tape { background: %1; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(quillarySurface(configuration, parent).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 16, 0, 16);
  column->setSpacing(0);
  auto* title = new QLabel(strings.text(QStringLiteral("Study tape")), sheet);
  title->setObjectName(QStringLiteral("quillary-study-tape-title"));
  title->setContentsMargins(24, 0, 24, 0);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(foreground.name()));
  column->addWidget(title);
  auto* subtitle =
      new QLabel(strings.text(QStringLiteral("Tap a tape with Hand or Tape to reveal it. Tap again to cover it.")), sheet);
  subtitle->setObjectName(QStringLiteral("quillary-study-tape-subtitle"));
  subtitle->setWordWrap(true);
  QColor faint = foreground;
  faint.setAlphaF(0.7);
  subtitle->setContentsMargins(24, 4, 24, 12);
  // HexArgb is needed here because the plain name() drops the alpha. White at 0.7 becomes
  // #b3ffffff, while name() would give an opaque #ffffff.
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(faint.name(QColor::HexArgb)));
  column->addWidget(subtitle);
  QPointer<QWidget> where(sheet);
  for (const QuillaryStudyTapeRow& row : quillaryStudyTapeRows()) {
    const QString key = QString::fromLatin1(row.key);
    QWidget* action =
        editor->_panelAction(strings.text(QString::fromLatin1(row.label)), QuillaryIconSymbol::tape,
                             [where, key] { toolCloseRouteOf(where, QVariant(key)); });
    // The key completes the name by which the row can be found, for example
    // quillary-study-tape-revealPage.
    action->setObjectName(QStringLiteral("quillary-study-tape-") + key);
    // The action is created without this sheet as an argument, so it is handed over here and
    // destroyed together with the sheet.
    action->setParent(sheet);
    column->addWidget(action);
  }
  return sheet;
}

}  // namespace

// Hand is the one tool without settings, which is why pressing it while it is active does nothing.
bool quillaryIsSettingsTool(QuillaryTool tool) { return tool != QuillaryTool::hand; }

// Filters the configured tools and keeps their order. No supported list means that the engine made
// no statement, so nothing is removed, whereas an empty list removes everything. With pen, textBox
// and hand configured and hand and pen supported, the result is pen, hand.
QList<QuillaryTool> quillarySupportedTools(const QList<QuillaryTool>& configured,
                                           const std::optional<std::vector<QuillaryTool>>& supported) {
  QList<QuillaryTool> tools;
  for (QuillaryTool tool : configured) {
    if (!supported || std::find(supported->begin(), supported->end(), tool) != supported->end()) tools.push_back(tool);
  }
  return tools;
}

// The keys carry meaning: _studyTape reads the prefix "reveal" and the suffix "Book" from them. A
// new row must follow this scheme, or it will be treated as covering, or as applying to one page.
// For a book row the label is also the title of the question. The static vector is built once, so
// references and iterators into it stay valid.
const std::vector<QuillaryStudyTapeRow>& quillaryStudyTapeRows() {
  static const std::vector<QuillaryStudyTapeRow> rows{{"revealPage", "Reveal this page"},
                                                      {"coverPage", "Cover this page"},
                                                      {"revealBook", "Reveal all tapes"},
                                                      {"coverBook", "Cover all tapes"}};
  return rows;
}

// Copies what the overlay needs to decide which actions it offers. A state field added for the
// overlay has to be copied here too, or the overlay will see its default value.
QuillarySelectionFacts quillarySelectionFacts(const QuillaryState& state) {
  QuillarySelectionFacts facts;
  facts.selectionRect = state.selectionRect;
  facts.selectionCount = state.selectionCount;
  facts.selectionBusy = state.selectionBusy;
  facts.imageCropping = state.imageCropping;
  facts.selectionLocked = state.selectionLocked;
  facts.canEditSelectedText = state.canEditSelectedText;
  facts.canEditSelectedImage = state.canEditSelectedImage;
  // Passed on as it is, with no fallback applied here when the engine left it out.
  facts.canFlipSelectedImage = state.canFlipSelectedImage;
  facts.canLockSelectedImage = state.canLockSelectedImage;
  facts.canReorderSelection = state.canReorderSelection;
  facts.canStepReorderSelection = state.canStepReorderSelection;
  facts.canGroupSelection = state.canGroupSelection;
  facts.canUngroupSelection = state.canUngroupSelection;
  facts.canCopySelection = state.canCopySelection;
  facts.canCutSelection = state.canCutSelection;
  facts.selectedStickyPaper = state.selectedStickyPaper;
  facts.selectionStyle = state.selectionStyle;
  return facts;
}

// Decides whether the settings panel offers to start a PDF text selection. Ending one does not
// depend on it, so a press can still end a selection that is active.
bool QuillaryEditor::_canSelectPdf() const { return _state.supportsPdfTextSelection && !_state.readOnlyPreview; }

// The order of the branches is the rule. A sticky note comes first because it is placed and not
// selected. An active PDF selection comes next, so that even the active tool is sent again. Then
// the active tool opens its settings, and any other tool is selected.
QCoro::Task<void> QuillaryEditor::_toolPressed(QuillaryTool tool) {
  // Each flag stands for a step that is not finished. A press that comes meanwhile is dropped, not
  // queued, so the user has to press again.
  if (_blocked() || !_ready || _busy || _insertingImage || _preferences->toggling() || _changingTextMode) co_return;
  // As it was at the press: the chooser below may take a while.
  const bool selectingPdfText = _state.pdfTextSelection.active;
  QuillaryToolPreferences* preferences = _preferences.get();
  if (tool == QuillaryTool::stickyNote) {
    const talvo::MountedToken alive = mounted_.token();
    QCoro::Task<std::optional<QuillaryStickyPaper>> choose = _chooseStickyPaper();
    const std::optional<QuillaryStickyPaper> paper = co_await std::move(choose);
    // The token is tested first: if the editor was destroyed while the chooser was open, the short
    // circuit keeps the member reads after it from running. No paper means that the chooser was
    // dismissed, and then nothing changes.
    if (!alive || !paper || _blocked() || _leaving || _closed) co_return;
    const QuillaryStickyPaper picked = *paper;
    // Read again here and not taken from the press, since a selection may have begun or ended
    // while the chooser was open.
    const bool endPdfText = _state.pdfTextSelection.active;
    QPointer<QuillaryEditor> self(this);
    // The lambda is not a coroutine itself. It calls a function that copies the paper, the flag
    // and the editor pointer into its own frame, so they do not depend on the lambda's captures
    // outliving the wait.
    QCoro::Task<void> run = _run([picked, endPdfText, self](QuillaryController& controller) {
      return placeStickyNote(controller, picked, endPdfText, self);
    });
    co_await std::move(run);
    co_return;
  }
  if (selectingPdfText) {
    QPointer<QuillaryEditor> self(this);
    QCoro::Task<void> run = _run([self, tool](QuillaryController& controller) {
      return selectEndingPdfText(controller, self, tool);
    });
    co_await std::move(run);
    co_return;
  }
  // A second press on the active tool asks for its settings: pen opens the style panel, Hand
  // simply returns.
  if (tool == _preferences->tool()) {
    if (quillaryIsSettingsTool(tool)) {
      QCoro::Task<void> settings = _toolSettings(tool);
      co_await std::move(settings);
    }
    co_return;
  }
  QCoro::Task<void> run = _run([preferences, tool](QuillaryController&) { return awaitShared(preferences->select(tool)); });
  co_await std::move(run);
}

// The panel's callbacks record a choice and close the panel; the choice is carried out after the
// wait below. This keeps a second panel from being opened while the first is still on screen.
QCoro::Task<void> QuillaryEditor::_allTools() {
  enum class Choice { none, tool, settings, insert };
  struct Chosen {
    // Stays none when the panel is dismissed, and the switch below then does nothing.
    Choice choice = Choice::none;
    QuillaryTool tool = QuillaryTool::hand;
  };
  const talvo::MountedToken alive = mounted_.token();
  // Shared, because the callbacks inside the panel write the choice and this coroutine reads it
  // after the panel has closed.
  auto chosen = std::make_shared<Chosen>();
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self, chosen](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    const QuillaryChromeConfiguration configuration = self->_configuration();
    const QuillaryStrings strings = configuration.strings();
    QPointer<QWidget> where(context);
    QuillaryAllTools::Inputs grid;
    // Read while the panel is built, so it shows the tools supported at that moment.
    grid.tools = quillarySupportedTools(configuration.tools(), self->_state.supportedTools);
    grid.tool = self->_preferences->tool();
    grid.configuration = configuration;
    // Records before closing, so the choice is already there when the wait on the panel resumes.
    grid.onSelected = [chosen, where](QuillaryTool tool) {
      *chosen = {Choice::tool, tool};
      toolCloseRouteOf(where);
    };
    std::vector<QWidget*> rows{new QuillaryAllTools(grid)};
    rows.push_back(self->_panelAction(configuration.insertMediaLabel(), QuillaryIconSymbol::add, [chosen, where] {
      chosen->choice = Choice::insert;
      toolCloseRouteOf(where);
    }));
    rows.back()->setObjectName(QStringLiteral("quillary-all-tools-add-content"));
    rows.push_back(self->_panelAction(strings.text(QStringLiteral("Toolbar settings")), QuillaryIconSymbol::settings,
                                      [chosen, where] {
                                        chosen->choice = Choice::settings;
                                        toolCloseRouteOf(where);
                                      }));
    rows.back()->setObjectName(QStringLiteral("quillary-all-tools-toolbar-settings"));
    QWidget* body = self->_panelList(strings.text(QStringLiteral("All tools")), context, rows);
    body->setObjectName(QStringLiteral("quillary-all-tools-panel"));
    return body;
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder), _dockRect());
  co_await std::move(shown);
  // The editor may have gone or been blocked while the panel was open, and the choice is then
  // discarded.
  if (!alive || _blocked()) co_return;
  switch (chosen->choice) {
    case Choice::tool: {
      // Runs through all the checks of a press in the dock. Choosing the active pen therefore
      // opens its settings instead of selecting it again.
      QCoro::Task<void> press = _toolPressed(chosen->tool);
      co_await std::move(press);
      break;
    }
    case Choice::settings: {
      QCoro::Task<void> settings = _toolbarSettings();
      co_await std::move(settings);
      break;
    }
    case Choice::insert: {
      QCoro::Task<void> insert = _insertMedia();
      co_await std::move(insert);
      break;
    }
    case Choice::none: break;
  }
}

// The style and capabilities are read when the panel is built. Changes made in it do not wait for
// it to close: each starts its own run, while this coroutine waits for the panel.
QCoro::Task<void> QuillaryEditor::_toolSettings(QuillaryTool tool) {
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self, tool](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    QuillaryEditor* editor = self.data();
    const QuillaryChromeConfiguration configuration = editor->_configuration();
    const QuillaryStrings strings = configuration.strings();
    QPointer<QWidget> where(context);
    QuillaryToolPreferences* preferences = editor->_preferences.get();
    QuillaryStylePanel::Inputs inputs;
    inputs.tool = tool;
    inputs.style = preferences->styleFor(tool);
    inputs.configuration = configuration;
    inputs.onChanged = [self, preferences, tool](QuillaryToolStylePatch patch) {
      // The preferences pointer was taken from the editor, so this check protects it as well.
      if (!self) return;
      QCoro::Task<void> run = self->_run(
          [preferences, tool, patch](QuillaryController&) { return awaitShared(preferences->patchStyle(tool, patch)); });
    };
    inputs.onClose = [where] { toolCloseRouteOf(where); };
    inputs.trackTransient = [self](QWidget* content, bool dismissOnLocaleChange) -> QWidget* {
      return self ? self->_trackTransient(content, dismissOnLocaleChange) : content;
    };
    QuillaryTextModePicker::Inputs picker;
    picker.mode = editor->_state.textInputMode;
    picker.pageTextSupported = editor->_state.supportsPageText;
    // A snapshot from the time of building; _changeTextMode checks for a running step again when a
    // mode is chosen.
    picker.enabled = !editor->_busy;
    picker.configuration = configuration;
    picker.onChanged = [self](QuillaryTextInputMode mode) {
      // The task object is dropped at the end of the statement, but a QCoro coroutine has already
      // started and runs on without it.
      if (self) QCoro::Task<void> change = self->_changeTextMode(mode);
    };
    inputs.textModePicker = [picker](QWidget* parent) -> QWidget* { return new QuillaryTextModePicker(picker, parent); };
    // A panel is built for one tool, so at most one of these two is true. The builder below relies
    // on that and takes anything but the PDF action to be the tape action.
    const bool pdfAction = tool == QuillaryTool::select && editor->_canSelectPdf();
    const bool tapeAction = tool == QuillaryTool::tape && editor->_state.supportsTapeActions;
    if (pdfAction || tapeAction) {
      inputs.actions = [self, where, pdfAction, strings](QWidget* parent) -> QWidget* {
        auto* column = new QWidget(parent);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!self) return column;
        QWidget* action = nullptr;
        if (pdfAction) {
          action = self->_panelAction(strings.text(QStringLiteral("Select PDF text")),
                                      QuillaryIconSymbol::text, [self, where] {
                                        // Closes the panel before the selection starts, so the
                                        // page is not covered by it. The editor is checked after
                                        // closing, not before.
                                        toolCloseRouteOf(where);
                                        if (self) {
                                          QCoro::Task<void> run =
                                              self->_run([](QuillaryController& controller) {
                                                return controller.selectPdfText(true);
                                              });
                                        }
                                      });
          action->setObjectName(QStringLiteral("quillary-select-pdf-text"));
        } else {
          action = self->_panelAction(
              strings.text(QStringLiteral("Study tape")), QuillaryIconSymbol::tape, [self, where] {
                toolCloseRouteOf(where);
                if (self) {
                  // _studyTape shows its sheet and question first and calls _run itself for the
                  // engine command. The part before that can throw, for example when no navigator
                  // is found, so it is started through _guardUi.
                  QCoro::Task<void> guarded = self->_guardUi([self]() -> QCoro::Task<void> {
                    // The callback has to return a task even when the editor has gone, so it
                    // returns one that finishes at once. That inner lambda captures nothing, so
                    // its coroutine has no closure to outlive.
                    if (!self) return []() -> QCoro::Task<void> { co_return; }();
                    return self->_studyTape();
                  });
                }
              });
          action->setObjectName(QStringLiteral("quillary-study-tape-action"));
        }
        action->setParent(column);
        layout->addWidget(action);
        return column;
      };
    }
    auto* panel = new QuillaryStylePanel(std::move(inputs), context);
    return panel;
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder), _dockRect());
  co_await std::move(shown);
}

QCoro::Task<void> QuillaryEditor::_recallFavorite(QuillaryToolFavorite favorite) {
  // Stricter than a press in the dock in two ways: a text edit or an image crop also stops it,
  // because a recall changes tool and style together. The request is dropped without a message.
  if (!_ready || _blocked() || _busy || _state.textEditing || _state.imageCropping || _preferences->toggling()) co_return;
  QuillaryToolPreferences* preferences = _preferences.get();
  QCoro::Task<void> run = _run([preferences, favorite](QuillaryController&) {
    return awaitShared(preferences->recall(favorite.tool, favorite.style));
  });
  co_await std::move(run);
}

// The manager works directly on the preferences it is given, so nothing is read back once the
// panel has closed.
QCoro::Task<void> QuillaryEditor::_manageFavorites() {
  if (_blocked() || _busy || !_ready) co_return;
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    QPointer<QWidget> where(context);
    QuillaryFavoriteToolsManager::Inputs inputs;
    inputs.preferences = self->_preferences.get();
    inputs.ux = self->_ux.get();
    inputs.configuration = self->_configuration();
    inputs.onClose = [where] { toolCloseRouteOf(where); };
    return new QuillaryFavoriteToolsManager(std::move(inputs), context);
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder), _dockRect(), false);
  co_await std::move(shown);
}

QCoro::Task<void> QuillaryEditor::_changeTextMode(QuillaryTextInputMode mode) {
  // Asking for the mode already set costs no engine call and no rebuild. A second request during a
  // change is dropped too.
  if (_busy || _changingTextMode || mode == _state.textInputMode) co_return;
  const talvo::MountedToken alive = mounted_.token();
  // Set before the first wait, so tool presses and further mode changes see it at once. The
  // rebuild lets the chrome show the locked state.
  _changingTextMode = true;
  _rebuild();
  QCoro::Task<void> run = _run([mode](QuillaryController& controller) { return controller.setTextInputMode(mode); });
  co_await std::move(run);
  if (!alive) co_return;
  // Reached after a refused change as well, because _run returns normally and the refusal shows up
  // as the editor's error. If _run were changed to throw, the flag would stay set and tool presses
  // would be dropped.
  _changingTextMode = false;
  _rebuild();
}

QCoro::Task<void> QuillaryEditor::_discardText() {
  const talvo::MountedToken alive = mounted_.token();
  const QuillaryStrings strings = _strings();
  QCoro::Task<std::optional<bool>> asking =
      ask(this, strings.text(QStringLiteral("Discard text changes?")),
          strings.text(QStringLiteral("The text from before this edit will be kept.")),
          strings.text(QStringLiteral("Keep editing")), strings.text(QStringLiteral("Discard changes")));
  const std::optional<bool> answer = co_await std::move(asking);
  // The comparison with true stops both other outcomes: false from "Keep editing" and nullopt from
  // a dismissal. The edit is cancelled on an explicit yes and in no other case.
  if (!alive || answer != true) co_return;
  QCoro::Task<void> run = _run([](QuillaryController& controller) { return controller.cancelTextEditing(); });
  co_await std::move(run);
}

// Runs in up to three steps: the sheet, a question for the book rows, then the engine command.
// What was checked at the start may no longer hold after a wait, so the editor is looked at again
// after the sheet and after the question.
QCoro::Task<void> QuillaryEditor::_studyTape() {
  if (_state.readOnlyPreview || !_ready || _blocked() || _busy || !_state.supportsTapeActions || _state.textEditing ||
      _state.imageCropping) {
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
  if (!navigator) throw talvo::StateError(QStringLiteral("No navigator holds the editor"));
  const QuillaryChromeConfiguration configuration = _configuration();
  QPointer<QuillaryEditor> self(this);
  auto builder = [self, configuration](QWidget* parent) -> QWidget* {
    // An empty widget stands in when the editor has gone, since the route still expects content.
    if (!self) return new QWidget(parent);
    return self->_trackTransient(studyTapeSheet(configuration, self, parent));
  };
  const int duration = static_cast<int>(configuration.animationStyle(this).duration.count());
  QCoro::Task<QVariant> sheet = navigator->push(std::make_unique<StudyTapeSheetRoute>(std::move(builder), duration));
  const QVariant answer = co_await std::move(sheet);
  // A row answers with a string; a dismissed sheet does not, and ends here without a command.
  if (!alive || _blocked() || answer.typeId() != QMetaType::QString) co_return;
  const QString key = answer.toString();
  // The key is split into two answers. For "coverBook" the prefix test gives false, meaning cover,
  // and the suffix test below is true, so the question is asked. For "revealPage" the command
  // follows at once with true.
  const bool revealed = key.startsWith(QLatin1String("reveal"));
  if (key.endsWith(QLatin1String("Book"))) {
    const QuillaryStrings strings = configuration.strings();
    // Finds the row again to use its label as the question's title. The title therefore matches
    // what the user tapped, and an unknown key ends without a command.
    const auto row = std::find_if(quillaryStudyTapeRows().begin(), quillaryStudyTapeRows().end(),
                                  [&key](const QuillaryStudyTapeRow& shown) { return key == QLatin1String(shown.key); });
    if (row == quillaryStudyTapeRows().end()) co_return;
    QCoro::Task<std::optional<bool>> asking =
        ask(this, strings.text(QString::fromLatin1(row->label)),
            strings.text(QStringLiteral("This changes every unlocked tape in this book. Undo restores the previous state.")),
            strings.text(QStringLiteral("Cancel")), strings.text(QStringLiteral("Apply")));
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!alive || _blocked() || confirmed != true) co_return;
    // Called without a page, which makes the command apply to the whole book.
    QCoro::Task<void> run =
        _run([revealed](QuillaryController& controller) { return controller.setTapeRevealed(revealed); });
    co_await std::move(run);
    co_return;
  }
  // Read after the sheet has closed, so the command goes to the page shown now, even if the page
  // changed while the sheet was open.
  const int64_t page = _state.page;
  QCoro::Task<void> run =
      _run([revealed, page](QuillaryController& controller) { return controller.setTapeRevealed(revealed, page); });
  co_await std::move(run);
}

// Makes no checks of its own. A refusal, such as no current selection, comes back through _run and
// appears as the editor's error.
QCoro::Task<void> QuillaryEditor::_selectionAction(QuillarySelectionAction action) {
  QCoro::Task<void> run = _run([action](QuillaryController& controller) { return controller.selectionAction(action); });
  co_await std::move(run);
}

// The token names the selection the style was chosen for, so a selection that has changed since
// can be refused. Note that the controller takes the patch first and the token second. Both are
// copied into the command, and an empty token is passed on for the controller to refuse.
QCoro::Task<void> QuillaryEditor::_changeSelectionStyle(QString token, QuillarySelectionStylePatch patch) {
  QCoro::Task<void> run = _run(
      [token, patch](QuillaryController& controller) { return controller.changeSelectionStyle(patch, token); });
  co_await std::move(run);
}

}  // namespace quillary_vexa
