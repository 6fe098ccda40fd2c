#pragma once

#include "controller/native_command.h"
#include "model/tool_types.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"
#include "utils/shared_task.h"
#include "windows/page_cache.h"

#include "vexa/encodable_value.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QLabel;
class QPainter;
class QPushButton;

namespace talvo {
class Timer;
class TimerFactory;
}  // namespace talvo

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace vexa::ui {
class Environment;
class FrameScheduler;
enum class AppLifecycleState;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryController;
class WindowsClipboard;
class WindowsDocumentSurface;
class WindowsImageCrop;
class WindowsSurfaceInputOwner;
class WindowsTextClipboard;
class WindowsTextEditor;
class WindowsTextFonts;
class WindowsTextInputService;
struct WindowsSearchHighlight;
struct WindowsSelection;

// What the view runs on. Null members take the process's own.
struct WindowsQuillaryViewServices {
  vexa::AppMessenger* messenger = nullptr;       // required: the engine's channels
  vexa::ui::FrameScheduler* frames = nullptr;    // FrameScheduler::instance()
  talvo::TimerFactory* timers = nullptr;         // the system timers
  vexa::ui::Environment* environment = nullptr;  // Environment::of(view) at construction
  std::shared_ptr<WindowsClipboard> clipboard;   // the system clipboard
  WindowsTextInputService* textInput = nullptr;  // WindowsTextInputService::instance()
};

// The reader's page view on this platform: it owns exactly one engine editor, builds the
// controller for it and sees every engine command of the reader through the controller's
// command hook. It answers a few commands itself, adds what only it knows to others, guards
// every reply with an authorization epoch that moves on "open", "close" and
// "accessSuspended", follows each engine state into the page cache, the text editor and the
// surface, saves text drafts in the background and closes the editor when it goes.
// The members named with a leading underscore are the steps of that design.
class WindowsQuillaryView : public QWidget {
  Q_OBJECT

 public:
  using OnCreated = std::function<void(QuillaryController&)>;
  // The factory the editor shell's page view takes (QuillaryView::PlatformViewFactory).
  using Factory =
      std::function<QWidget*(QWidget* parent, const QString& applicationId, OnCreated onCreated)>;

  static constexpr std::chrono::milliseconds kDraftIdleDelay{650};
  static constexpr std::chrono::milliseconds kDraftMaximumDelay{3000};

  WindowsQuillaryView(QString applicationId, OnCreated onCreated, WindowsQuillaryViewServices services,
                      QWidget* parent = nullptr);
  ~WindowsQuillaryView() override;

  static Factory factory(WindowsQuillaryViewServices services);

  // What tests and the editor shell read.
  QuillaryController* controller() const { return controller_.get(); }
  WindowsPageCache* pageCache() const { return pageCache_.get(); }
  const std::shared_ptr<WindowsTextEditor>& textEditor() const { return textEditor_; }
  const std::shared_ptr<WindowsSurfaceInputOwner>& inputOwner() const { return inputOwner_; }
  WindowsDocumentSurface* surface() const { return surface_; }
  bool _blocked() const;
  std::exception_ptr viewError() const { return viewError_; }
  int64_t authorizationEpoch() const { return authorizationEpoch_; }
  double viewportTop() const { return insetTop_; }
  double viewportBottom() const { return insetBottom_; }
  int64_t layoutGeneration() const { return layoutGeneration_; }
  int targetPage() const { return targetPage_; }
  QuillaryTool toolClass() const { return toolClass_; }
  std::chrono::microseconds holdDuration() const { return holdDuration_; }
  const std::shared_ptr<const WindowsImageCrop>& crop() const { return crop_; }
  bool cropNeedsSave() const { return cropNeedsSave_; }
  const std::shared_ptr<const WindowsSearchHighlight>& searchHighlight() const { return searchHighlight_; }
  const std::shared_ptr<const WindowsSelection>& desktopSelection() const { return selection_; }
  int pendingInteractions() const { return pendingInteractions_; }
  bool draftTimersArmed() const { return bool(idleTimer_) || bool(maximumTimer_); }
  std::optional<int64_t> scheduledDraftGeneration() const { return scheduledDraftGeneration_; }
  int rebuildCount() const { return rebuildCount_; }
  // The visible overlay texts, for tests and screenshots.
  QWidget* tryAgainButton() const;
  QWidget* failureCard() const;
  QWidget* textBanner() const;
  QWidget* watermarkLayer() const;

  // Steps of the design.
  void _create();
  QCoro::Task<vexa::EncodableValue> _native(std::string method, vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> _command(std::string method, vexa::EncodableValue argument);
  void _stateChanged();
  void _visible(const std::vector<int>& pages, double scale, int current);
  void _selectionBounds(std::optional<QRectF> rect);
  void _cacheChanged();
  void _cropChanged(const WindowsImageCrop& crop);
  // The surface's key fallback: true when a shortcut started.
  bool _shortcut(QKeyEvent& event);
  // Undo and redo of a draft's typing from the chrome: true when the key was theirs.
  bool _typingShortcut(QKeyEvent& event);
  // A stroke or text box the input owner could not finish.
  void _inputFailed(std::exception_ptr error);
  void didChangeAppLifecycleState(vexa::ui::AppLifecycleState state);
  void _scheduleDraftSave();
  talvo::SharedTask<void> _persistDraft();
  void _cancelDraftSaveTimer();
  void dispose();
  void build();

  // The thumbnail's watermark: the label centred and tilted over a thumbnail of `size`.
  static void paintThumbnailWatermark(QPainter& painter, QSizeF size, const QString& label);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The reader's shortcuts while the keyboard sits in its chrome rather than on the page.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class WatermarkLayer;

  QuillaryNativeCommand nativeFunction();
  void rebuild() { build(); }
  void setViewError(std::exception_ptr error);
  QString watermarkLabel() const;
  std::optional<int64_t> draftGeneration() const;
  bool strokeMayBegin() const;
  // A lifted stroke still commits while a command waits for it.
  bool strokeMayFinish() const;
  bool textEditorUsable() const;
  void dropHighlight();
  void invalidateInput();
  void suspendForCommand(const std::string& method);
  void showClipboardFailure();
  void showSnackBar(const QString& message);
  void layoutChildren();
  void installController(int64_t editorId, std::shared_ptr<vexa::AppMethodChannel> channel);

  static QCoro::Task<void> runCreate(QPointer<WindowsQuillaryView> view, talvo::MountedToken mounted);
  QCoro::Task<void> publishPage();
  QCoro::Task<vexa::EncodableValue> routeGeneral(std::string method, vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> thumbnail(vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> configuration(std::string method, vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> pasteText();
  QCoro::Task<vexa::EncodableValue> search(std::string method, vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> showSearchResult(vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> startCrop();
  QCoro::Task<vexa::EncodableValue> cropAction(vexa::EncodableValue argument);
  QCoro::Task<void> runPersistDraft(talvo::Completer<void> done);
  QCoro::Task<void> retryFromCard();
  QCoro::Task<void> retryTextEditor();
  QCoro::Task<void> runShortcut(std::string action);

  QString applicationId_;
  OnCreated onCreated_;
  vexa::AppMessenger* messenger_;
  vexa::ui::FrameScheduler* frames_;
  talvo::TimerFactory* timers_;
  vexa::ui::Environment* environment_;
  WindowsTextInputService* textInput_;
  std::shared_ptr<WindowsClipboard> clipboard_;
  talvo::Mounted mounted_;

  std::unique_ptr<QuillaryController> controller_;
  std::shared_ptr<vexa::AppMethodChannel> editorChannel_;
  std::shared_ptr<WindowsTextFonts> fonts_;
  std::unique_ptr<WindowsPageCache> pageCache_;
  std::shared_ptr<WindowsSurfaceInputOwner> inputOwner_;
  std::shared_ptr<WindowsTextEditor> textEditor_;
  std::unique_ptr<WindowsTextClipboard> textClipboard_;
  talvo::Subscription controllerListener_;
  talvo::Subscription cacheListener_;
  talvo::Subscription editorListener_;
  QMetaObject::Connection lifecycleConnection_;

  std::chrono::microseconds holdDuration_{650000};
  std::exception_ptr viewError_;
  // The last refusal shown: a failed stroke reports it twice, from the gesture and its finish.
  std::exception_ptr shownRefusal_;
  bool budgetWarned_ = false;
  static constexpr int64_t kNotesBudgetWarningPercent = 90;
  double insetTop_ = 0;
  double insetBottom_ = 0;
  int64_t layoutGeneration_ = 0;
  int targetPage_ = 1;
  int creating_ = 0;
  bool suspended_ = false;
  int pendingInteractions_ = 0;
  int64_t authorizationEpoch_ = 0;
  std::vector<int> visiblePages_;
  double rasterScale_ = 1.0;
  std::vector<WindowsSurfacePage> layoutOnlyPages_;
  bool publishingPage_ = false;
  std::optional<int> pendingPage_;
  QuillaryTool toolClass_ = QuillaryTool::hand;
  std::shared_ptr<const WindowsSelection> selection_;
  std::shared_ptr<const WindowsImageCrop> crop_;
  std::shared_ptr<const WindowsSearchHighlight> searchHighlight_;
  int64_t searchGeneration_ = 0;
  int64_t highlightGeneration_ = 0;
  bool cropBusy_ = false;
  bool cropNeedsSave_ = false;
  std::unique_ptr<talvo::Timer> idleTimer_;
  std::unique_ptr<talvo::Timer> maximumTimer_;
  std::optional<talvo::SharedTask<void>> draftSave_;
  std::optional<int64_t> scheduledDraftGeneration_;
  bool disposed_ = false;
  int rebuildCount_ = 0;

  // The widgets of the build.
  QWidget* progress_ = nullptr;
  QPushButton* createRetry_ = nullptr;
  WindowsDocumentSurface* surface_ = nullptr;
  WatermarkLayer* watermark_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* card_ = nullptr;
};

}  // namespace quillary_vexa
