#pragma once

#include "controller/state.h"
#include "model/icons.h"
#include "model/sticky_paper.h"
#include "editor/editor_inputs.h"
#include "model/tool_types.h"
#include "utils/change_notifier.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"
#include "utils/shared_task.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMarginsF>
#include <QRectF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvo {
class TimerFactory;
}
namespace vexa::ui {
class FrameScheduler;
class Route;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryStrings;
class QuillarySticker;
class QuillaryToolPreferences;
class QuillaryUxPreferences;
class QuillaryView;
class QuillaryEditorLayers;
class QuillaryEditorComposition;

// What the editor runs on besides its inputs: the frames it waits for and the timers of its
// preference load. Tests hand in manual ones.
struct QuillaryEditorServices {
  vexa::ui::FrameScheduler* frames = nullptr;  // null: the process's scheduler
  talvo::TimerFactory* timers = nullptr;       // null: the system timers
};

// The reader's editing component. It opens the document through its host once the page view
// delivered the engine's controller, restores the tool set-up, reports failures by phase, keeps
// the engine in step with the chrome, and leaves with the host's checkpoint. The members named
// with a leading underscore are the operations the editor's chrome calls.
class QuillaryEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFirstSaveRetry{2000};
  static constexpr std::chrono::milliseconds kLongestSaveRetry{60000};

  using Command = std::function<QCoro::Task<void>(QuillaryController&)>;

  explicit QuillaryEditor(QuillaryEditorInputs inputs, QWidget* parent = nullptr,
                          QuillaryEditorServices services = {});
  ~QuillaryEditor() override;

  // A host rebuild: new inputs for the same editor.
  void setInputs(QuillaryEditorInputs inputs);
  const QuillaryEditorInputs& inputs() const { return inputs_; }

  // The lifecycle as the view reads it.
  QuillaryController* controller() const { return _controller; }
  const QuillaryState& engineState() const { return _state; }
  bool busy() const { return _busy; }
  bool ready() const { return _ready; }
  bool opened() const { return _opened; }
  bool leaving() const { return _leaving; }
  // Back may be asked for: the host's opening runs and no leave was asked for yet.
  bool openingMayBeLeft() const { return _openingRuns && !_leaveAfterOpening; }
  bool closed() const { return _closed; }
  bool closeFailed() const { return _closeFailed; }
  bool searching() const { return _searching; }
  const std::exception_ptr& error() const { return _error; }
  QuillaryToolPreferences& toolPreferences() { return *_preferences; }
  QuillaryUxPreferences& uxPreferences() { return *_ux; }
  talvo::ValueNotifier<int64_t>& pageNotifier() { return _pageNotifier; }
  talvo::ValueNotifier<int64_t>& inputChanges() { return _inputChanges; }
  double paletteHeight() const { return _paletteHeight; }
  // Rebuilds so far: a page-only engine state adds none.
  int64_t rebuildCount() const { return rebuilds_; }

  // Commands and failures.
  QCoro::Task<void> _run(Command command, bool clearError = true, bool persistenceCommand = false);
  QCoro::Task<void> _guardUi(std::function<QCoro::Task<void>()> action);
  void _reportFailure(const std::exception_ptr& error, QuillaryEditorFailurePhase phase) const;
  QString _message(const std::exception_ptr& error) const;
  QCoro::Task<void> _leave(std::function<void()> afterClose = {});
  // The route's back: closes the search bar or the side panel before it leaves.
  QCoro::Task<void> _back();
  bool _blocked() const { return static_cast<bool>(inputs_.blockingOverlay); }
  bool _toolSetupBlocked() const;
  std::exception_ptr _nativeError() const;
  QuillaryStrings _strings() const;
  QuillaryChromeConfiguration _configuration() const;
  // Clears the shown failure (the status panel's close action).
  void _clearError();

  // Upkeep.
  QMarginsF _desiredViewportInsets() const;
  double _topChromeBottom() const;
  bool _topDock() const;
  QCoro::Task<void> _updateViewportInsets(QuillaryController& controller);
  void _paletteMeasured(double height);
  QWidget* _trackTransient(QWidget* content, bool dismissOnLocaleChange = false);
  void _dismissTransientRoutes(bool force = false);
  void _scheduleTransientInput();
  void _refreshTransientLocale();
  void _notifyImageAccess();
  // Completes when image insertions may go on (woken by _notifyImageAccess).
  talvo::SharedTask<void> _imageAccess();
  void _scheduleWritingConfiguration();
  bool _canConfigureWriting(const QuillaryController& controller) const;
  QCoro::Task<void> _applyWritingConfiguration(QuillaryController& controller);
  void _schedulePdfTextPolicy();
  void _refreshNativePresentation();
  QCoro::Task<void> _updateNativePresentation(QuillaryController& controller);
  std::size_t transientRouteCount() const { return _transientRoutes.size(); }

  // Chrome panels: one at a time over the page, on the root route stack. The builder gets the
  // panel's context and returns its content, made again at every chrome refresh.
  using PanelBuilder = std::function<QWidget*(QWidget* context)>;
  QCoro::Task<void> _presentChrome(PanelBuilder builder, std::optional<QRectF> anchor = std::nullopt,
                                   bool scrollable = true);
  QWidget* _panelList(const QString& title, QWidget* context, const std::vector<QWidget*>& rows);
  QWidget* _panelAction(const QString& text, QuillaryIconSymbol symbol, std::function<void()> onTap,
                        bool enabled = true);
  // The tool palette's rectangle in window coordinates, or nothing while it is not laid out.
  std::optional<QRectF> _dockRect() const;
  // The palette on screen (the identity `_dockRect` reads); null when there is none.
  void _setPalette(QWidget* palette) { _paletteKey = palette; }
  bool presentingChrome() const { return _presentingChrome; }
  talvo::ValueNotifier<int64_t>& chromeRefresh() { return _chromeRefresh; }
  std::size_t presentedChromeRouteCount() const { return _presentedChromeRoutes.size(); }
  // The toolbar settings panel: dock position and stylus-only writing.
  QCoro::Task<void> _toolbarSettings();

  // Insertion: the "Add content" menu, images, stickers and sticky notes.
  using ImageSource = std::function<QCoro::Task<std::optional<QByteArray>>()>;
  bool _canPickPhoto() const;
  bool _hasStickers() const;
  QCoro::Task<void> _insertMedia();
  QCoro::Task<void> _insertImage(std::function<void()> onInserted = {}, ImageSource source = {});
  QCoro::Task<bool> _waitForImageAccess(QuillaryController& controller);
  QCoro::Task<std::optional<QuillaryStickyPaper>> _chooseStickyPaper(
      std::optional<QuillaryStickyPaper> initial = std::nullopt);
  QCoro::Task<void> _changeStickyPaper();
  // The sticker sheet, then the confirmation; the chosen sticker's picture, its id in `inserted`.
  QCoro::Task<std::optional<QByteArray>> _stickerSource(std::shared_ptr<std::optional<QString>> inserted);
  QCoro::Task<bool> _confirmSticker(QuillarySticker sticker);
  bool insertingMedia() const { return _insertingMedia; }

  // PDF text search and the selected PDF text. `_closeSearch` is the search bar's close.
  QCoro::Task<void> _startSearch(QString initialQuery = {});
  QCoro::Task<void> _closeSearch();
  // Gives the writing tools back when opening the search was what switched them off.
  QCoro::Task<void> _restoreModeAfterSearch();
  QCoro::Task<void> _searchSelectedText(QString token);
  QCoro::Task<void> _commentSelectedText(QString token);
  const QString& initialQuery() const { return _initialQuery; }
  int64_t searchGeneration() const { return _searchGeneration; }
  bool insertingImage() const { return _insertingImage; }
  bool choosingSticker() const { return _choosingSticker; }

  // Tool actions: presses of the dock and palette, the all-tools and favourites panels, a
  // tool's settings, the text input mode, discarding a text edit and the study tape sheet.
  QCoro::Task<void> _toolPressed(QuillaryTool tool);
  QCoro::Task<void> _allTools();
  QCoro::Task<void> _toolSettings(QuillaryTool tool);
  QCoro::Task<void> _recallFavorite(QuillaryToolFavorite favorite);
  QCoro::Task<void> _manageFavorites();
  QCoro::Task<void> _changeTextMode(QuillaryTextInputMode mode);
  QCoro::Task<void> _discardText();
  QCoro::Task<void> _studyTape();
  bool _canSelectPdf() const;
  bool changingTextMode() const { return _changingTextMode; }
  // The view's layout rules and the navigator openers.
  bool _wide() const;
  bool _wideNotes() const;
  bool _reading() const;
  bool _controlsEnabled() const;
  int _sidePanelWidth() const;
  bool pagesPanelOpen() const { return _pagesPanelOpen; }
  bool notesPanelOpen() const { return _notesPanelOpen; }
  QCoro::Task<void> _pages();
  QCoro::Task<void> _notes();
  QuillaryEditorComposition& composition() const { return *composition_; }

  // The header's menus and panels, and the reading mode toggle.
  bool _hasNotesAndSync() const;
  QCoro::Task<void> _toggleReading();
  QCoro::Task<void> _more(QWidget* anchor);
  QCoro::Task<void> _viewOptions();
  QCoro::Task<void> _keyboardHelp();
  QCoro::Task<void> _bookInfo();
  QCoro::Task<void> _notesAndSync();

  // The selection overlay's handlers: an action, or a style change of the selection `token`.
  QCoro::Task<void> _selectionAction(QuillarySelectionAction action);
  QCoro::Task<void> _changeSelectionStyle(QString token, QuillarySelectionStylePatch patch);

 signals:
  // After every rebuild; the layers have been refreshed from the state.
  void rebuilt();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class QuillaryEditorLayers;
  friend class QuillaryEditorComposition;
  friend class QuillaryTransientTracker;
  struct AppliedPolicy {
    bool enabled, allowCopy, allowComments;
    bool operator==(const AppliedPolicy&) const = default;
  };

  void _created(QuillaryController& controller);
  QCoro::Task<void> _createdFlow(QuillaryController* controller);
  QCoro::Task<void> _finishOpening();
  QCoro::Task<bool> _finishSteps(QuillaryController* controller);
  bool _finishMayGo(const talvo::MountedToken& alive) const;
  void _requestFinishAfterFrame();
  void _changed();
  // While the engine cannot store the notes for lack of space, the save is tried again after
  // kFirstSaveRetry, then after twice the wait each time up to kLongestSaveRetry; once it
  // stores them the student is told.
  void _keepTryingToSave();
  QCoro::Task<void> _retrySave();
  void _reconcileNativeError(bool clearCommandError = false);
  void _preferencesChanged();
  void _uxChanged();
  void _environmentChanged();
  void _rebuild();
  void _afterFrame(std::function<void()> task);
  void _attachRoute();
  void _transientLaidOut(vexa::ui::Route* route, bool dismissOnLocaleChange);
  void _forgetTransient(vexa::ui::Route* route);
  void _sendTransientInput();
  QCoro::Task<void> _pdfTextPolicyLoop(QuillaryController& controller);
  void _runInsetsUpdate();
  void _scheduleChromeRefresh();
  void _toggleDock();
  QCoro::Task<bool> _endSearchForPanel();
  using PanelRows = std::function<std::vector<QWidget*>(QWidget* context)>;
  QCoro::Task<void> _presentPanelList(const char* title, const char* key, PanelRows rows);
  void _compareInsets();
  // The chrome and the lifecycle layers in their order, restacked only when it changes.
  void _restack();
  void _setStylusOnly(bool stylusOnly);

  QuillaryEditorInputs inputs_;
  vexa::ui::FrameScheduler& frames_;
  talvo::Mounted mounted_;
  int64_t rebuilds_ = 0;

  QuillaryController* _controller = nullptr;
  QuillaryState _state;
  std::unique_ptr<QuillaryToolPreferences> _preferences;
  std::unique_ptr<QuillaryUxPreferences> _ux;
  talvo::SharedTask<void> _preferencesLoaded;
  QuillaryView* _nativeView = nullptr;
  QuillaryEditorLayers* layers_ = nullptr;
  QuillaryEditorComposition* composition_ = nullptr;
  talvo::TimerFactory* timers_ = nullptr;
  bool _pagesPanelOpen = false;
  bool _notesPanelOpen = false;
  std::optional<QMarginsF> _seenInsets;
  QPointer<vexa::ui::Route> route_;
  bool _busy = true;
  bool _ready = false;
  bool _opened = false;
  bool _nativeOpened = false;
  bool _finishing = false;
  bool _finishRequested = false;
  bool _setupAfterTextEdit = false;
  bool _leaving = false;
  bool _closed = false;
  bool _closeFailed = false;
  bool _openingRuns = false;       // the host's `onOpen` has not returned yet
  bool _leaveAfterOpening = false;  // back was asked for meanwhile
  std::function<void()> _afterOpeningClose;
  std::exception_ptr _error;
  std::exception_ptr _persistenceError;
  std::unique_ptr<talvo::Timer> _saveRetry;
  std::chrono::milliseconds _saveRetryWait = kFirstSaveRetry;
  bool _unsavedForSpace = false;
  std::optional<talvo::Completer<void>> _imageAccessWaiter;
  bool _insertingMedia = false;
  bool _insertingImage = false;
  bool _choosingSticker = false;
  bool _changingTextMode = false;
  talvo::ValueNotifier<int64_t> _pageNotifier{1};
  talvo::ValueNotifier<int64_t> _inputChanges{0};
  double _paletteHeight = 52;
  bool _searching = false;
  QString _initialQuery;
  int64_t _searchGeneration = 0;
  bool _searchEnteredReading = false;

  // Chrome panels.
  bool _presentingChrome = false;
  std::vector<QPointer<vexa::ui::Route>> _presentedChromeRoutes;
  talvo::ValueNotifier<int64_t> _chromeRefresh{0};
  bool _chromeRefreshScheduled = false;
  QPointer<QWidget> _paletteKey;

  // Upkeep memory.
  std::optional<QMarginsF> _appliedInsets;
  std::optional<talvo::SharedTask<void>> _insetsUpdate;
  std::optional<std::chrono::milliseconds> _appliedShapeHold;
  std::optional<talvo::SharedTask<void>> _writingUpdate;
  bool _writingScheduled = false;
  std::optional<AppliedPolicy> _appliedPdfTextPolicy;
  bool _pdfTextPolicyScheduled = false;
  bool _pdfTextPolicyRunning = false;
  std::vector<QPointer<vexa::ui::Route>> _transientRoutes;
  std::vector<QPointer<vexa::ui::Route>> _localeTransientRoutes;
  bool _transientInputScheduled = false;
  std::optional<QString> _locale;

  talvo::Subscription controllerListener_;
  talvo::Subscription preferencesListener_;
  talvo::Subscription uxListener_;
};

}  // namespace quillary_vexa
