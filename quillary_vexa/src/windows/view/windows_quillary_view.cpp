#include "windows/view/windows_quillary_view.h"

#include "controller/controller.h"
#include "model/localization.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"
#include "windows/image_crop.h"
#include "windows/scene.h"
#include "windows/search_highlight.h"
#include "windows/selection.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/text_clipboard.h"
#include "windows/text_editor.h"
#include "windows/text_fonts.h"
#include "windows/view/close_records.h"
#include "windows/view/view_support.h"
#include "windows/watermark.h"

#include "vexa/app_channel.h"
#include "vexa/ui/child_stack.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/toasts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace windows_view;

namespace {

// The reason the engine gave for refusing a command; none for any other failure.
std::optional<QString> engineRefusal(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const talvo::PlatformException& failure) {
    const std::optional<QString>& message = failure.platformMessage();
    if (failure.code() == QLatin1String(kEngineFailureCode) && message && !message->isEmpty()) {
      return *message;
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// The watermark over the whole view; it never takes pointer input.
class WindowsQuillaryView::WatermarkLayer : public QWidget {
 public:
  explicit WatermarkLayer(QWidget* parent) : QWidget(parent), watermark_(QString()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("quillaryWatermark"));
  }
  void setLabel(const QString& label) {
    WindowsWatermark next(label);
    if (!next.shouldRepaint(watermark_)) return;
    watermark_ = std::move(next);
    update();
  }
  const QString& label() const { return watermark_.label(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    watermark_.paint(painter, QSizeF(size()));
  }

 private:
  WindowsWatermark watermark_;
};

WindowsQuillaryView::WindowsQuillaryView(QString applicationId, OnCreated onCreated,
                                         WindowsQuillaryViewServices services, QWidget* parent)
    : QWidget(parent),
      applicationId_(std::move(applicationId)),
      onCreated_(std::move(onCreated)),
      messenger_(services.messenger),
      frames_(services.frames ? services.frames : &vexa::ui::FrameScheduler::instance()),
      timers_(services.timers ? services.timers : &talvo::systemTimerFactory()),
      environment_(services.environment ? services.environment : &vexa::ui::Environment::of(this)),
      textInput_(services.textInput),
      clipboard_(services.clipboard ? services.clipboard : std::make_shared<WindowsSystemClipboard>()),
      textClipboard_(std::make_unique<WindowsTextClipboard>(clipboard_)) {
  setObjectName(QStringLiteral("windowsQuillaryView"));
  lifecycleConnection_ = connect(environment_, &vexa::ui::Environment::lifecycleStateChanged, this,
                                 [this](vexa::ui::AppLifecycleState state) { didChangeAppLifecycleState(state); });
  const talvo::MountedToken mounted = mounted_.token();
  const QPointer<WindowsQuillaryView> self(this);
  frames_->addPostFrameCallback([self, mounted] {
    if (mounted && self) self->_create();
  });
  build();
  // Keys go to the focus widget, which a click on the chrome takes off the page.
  qApp->installEventFilter(this);
}

WindowsQuillaryView::~WindowsQuillaryView() {
  if (qApp) qApp->removeEventFilter(this);
  dispose();
}

WindowsQuillaryView::Factory WindowsQuillaryView::factory(WindowsQuillaryViewServices services) {
  return [services](QWidget* parent, const QString& applicationId, OnCreated onCreated) -> QWidget* {
    return new WindowsQuillaryView(applicationId, std::move(onCreated), services, parent);
  };
}

bool WindowsQuillaryView::_blocked() const {
  return suspended_ || (controller_ && controller_->value().accessSuspended);
}

QuillaryNativeCommand WindowsQuillaryView::nativeFunction() {
  const talvo::MountedToken mounted = mounted_.token();
  WindowsQuillaryView* self = this;
  return [self, mounted](std::string method, EncodableValue argument) -> QCoro::Task<EncodableValue> {
    if (!mounted) return failedValueTask<EncodableValue>(stateFailure(kEditorUnavailable));
    return self->_native(std::move(method), std::move(argument));
  };
}

QString WindowsQuillaryView::watermarkLabel() const {
  const EncodableMap* map = controller_ ? controller_->lastStateMap() : nullptr;
  const EncodableValue* label = map ? mapField(*map, "watermarkLabel") : nullptr;
  const auto* text = label ? std::get_if<std::string>(label) : nullptr;
  return text ? QString::fromStdString(*text) : QString();
}

std::optional<int64_t> WindowsQuillaryView::draftGeneration() const {
  const EncodableMap* map = controller_ ? controller_->lastStateMap() : nullptr;
  const EncodableValue* value = map ? mapField(*map, "desktopDraftGeneration") : nullptr;
  return value ? integerOf(*value) : std::nullopt;
}

void WindowsQuillaryView::setViewError(std::exception_ptr error) {
  viewError_ = std::move(error);
  rebuild();
}

// Creation.

void WindowsQuillaryView::_create() {
  if (creating_ || controller_ || disposed_) return;
  creating_ = 1;
  (void)talvo::SharedTask<void>(runCreate(QPointer<WindowsQuillaryView>(this), mounted_.token()));
}

QCoro::Task<void> WindowsQuillaryView::runCreate(QPointer<WindowsQuillaryView> view,
                                                 talvo::MountedToken mounted) {
  WindowsQuillaryView* self = view.data();
  vexa::AppMessenger* messenger = self->messenger_;
  const QString applicationId = self->applicationId_;
  int64_t editorId = 0;
  std::shared_ptr<vexa::AppMethodChannel> channel;
  bool installed = false;
  std::exception_ptr failure;
  try {
    if (!validApplicationId(applicationId)) {
      throw talvo::ArgumentError(QString::fromUtf8(kUnstableApplicationId), QStringLiteral("applicationId"));
    }
    for (const int64_t retained : WindowsRetainedClosures::instance().editorIds()) {
      const std::shared_ptr<WindowsCloseRecord> record = WindowsRetainedClosures::instance().find(retained);
      if (!record) continue;
      talvo::SharedTask<void> retry = _closeWindowsEditor(retained, record->channel, record->messenger);
      co_await retry;
    }
    const auto windows = windowsChannel(messenger);
    const std::string create = "create";
    const EncodableValue argument = createArguments(applicationId);
    QCoro::Task<EncodableValue> creating = invokeNative(windows, create, argument);
    const EncodableValue reply = co_await std::move(creating);
    const std::optional<int64_t> id = integerOf(reply);
    if (!id || *id <= 0) throw talvo::StateError(QString::fromUtf8(kMissingEditor));
    editorId = *id;
    channel = editorChannel(messenger, editorId);
    if (!mounted) {
      talvo::SharedTask<void> closing = _closeWindowsEditor(editorId, channel, messenger);
      co_await closing;
      co_return;
    }
    self->installController(editorId, channel);
    installed = true;
    self->viewError_ = nullptr;
    self->rebuild();
    if (self->onCreated_) self->onCreated_(*self->controller_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && editorId > 0 && !installed) {
    try {
      talvo::SharedTask<void> closing = _closeWindowsEditor(editorId, channel, messenger);
      co_await closing;
    } catch (...) {
      // The record stays for the next creation; this creation reports its own failure.
    }
  }
  if (!mounted) co_return;
  self->creating_ = 0;
  if (failure) self->setViewError(failure);
}

void WindowsQuillaryView::installController(int64_t editorId, std::shared_ptr<vexa::AppMethodChannel> channel) {
  controller_ = std::make_unique<QuillaryController>(messenger_, editorId);
  editorChannel_ = std::move(channel);
  const talvo::MountedToken mounted = mounted_.token();
  WindowsQuillaryView* self = this;
  controller_->setCommandHook([self, mounted](const std::string& method, const EncodableValue& argument)
                                  -> std::optional<QCoro::Task<EncodableValue>> {
    if (!mounted) return std::nullopt;
    return self->_command(method, argument);
  });
  const QuillaryNativeCommand native = nativeFunction();
  fonts_ = std::make_shared<WindowsTextFonts>(native);
  pageCache_ = std::make_unique<WindowsPageCache>(native, fonts_);

  WindowsSurfaceInputOwner::Callbacks callbacks;
  callbacks.stateRevision = [self, mounted] {
    return mounted && self->controller_ ? self->controller_->value().revision : int64_t(0);
  };
  callbacks.native = native;
  callbacks.prepareFonts = [fonts = fonts_](EncodableValue scene) {
    return fonts->prepareScene(std::move(scene));
  };
  callbacks.pages = [self, mounted] {
    return mounted && self->pageCache_ ? self->pageCache_->pages() : std::vector<WindowsSurfacePage>();
  };
  callbacks.canDraw = [self, mounted] { return mounted && self->strokeMayBegin(); };
  callbacks.canFinish = [self, mounted] { return mounted && self->strokeMayFinish(); };
  callbacks.refresh = [self, mounted] {
    if (mounted) self->rebuild();
  };
  callbacks.error = [self, mounted](std::exception_ptr error) {
    if (mounted) self->_inputFailed(std::move(error));
  };
  callbacks.selectTool = [self, mounted] { return mounted && self->toolClass_ == QuillaryTool::select; };
  callbacks.pointerInk = [self, mounted] {
    return mounted &&
           (self->toolClass_ == QuillaryTool::pen || self->toolClass_ == QuillaryTool::marker);
  };
  callbacks.holdDuration = [self, mounted] {
    if (!mounted) return std::chrono::milliseconds(0);
    const QuillaryTool tool = self->toolClass_;
    const bool ink = tool == QuillaryTool::pen || tool == QuillaryTool::marker || tool == QuillaryTool::tape;
    return ink ? std::chrono::duration_cast<std::chrono::milliseconds>(self->holdDuration_)
               : std::chrono::milliseconds(0);
  };
  callbacks.textBoxTool = [self, mounted] { return mounted && self->toolClass_ == QuillaryTool::textBox; };
  callbacks.startTextBox = [self, mounted](int page, QPointF point) -> QCoro::Task<void> {
    if (!mounted || !self->controller_) return failedTask(stateFailure(kEditorUnavailable));
    return self->controller_->beginTextBox(page, point);
  };
  callbacks.timers = timers_;
  inputOwner_ = WindowsSurfaceInputOwner::create(std::move(callbacks));
  textEditor_ = WindowsTextEditor::create(native, fonts_);

  controllerListener_ = controller_->addListener([self, mounted] {
    if (mounted) self->_stateChanged();
  });
  editorListener_ = textEditor_->addListener([self, mounted] {
    if (mounted) self->rebuild();
  });
  cacheListener_ = pageCache_->addListener([self, mounted] {
    if (mounted) self->_cacheChanged();
  });
}

bool WindowsQuillaryView::strokeMayBegin() const {
  if (!controller_ || disposed_) return false;
  const QuillaryState& state = controller_->value();
  return !_blocked() && pendingInteractions_ == 0 && state.isOpen && !state.readOnlyPreview &&
         !state.textEditing && toolClass_ != QuillaryTool::hand && !viewError_;
}

bool WindowsQuillaryView::strokeMayFinish() const {
  if (!controller_ || disposed_) return false;
  const QuillaryState& state = controller_->value();
  return !_blocked() && state.isOpen && !state.readOnlyPreview && !viewError_;
}

bool WindowsQuillaryView::textEditorUsable() const {
  return textEditor_ && textEditor_->editing() && !textEditor_->mutating() && !textEditor_->finishing() &&
         !textEditor_->failure() && textEditor_->session();
}

// The native function.

QCoro::Task<EncodableValue> WindowsQuillaryView::_native(std::string method, EncodableValue argument) {
  if (!controller_ || controller_->isDisposed()) throwState(kEditorUnavailable);
  const talvo::MountedToken mounted = mounted_.token();
  const int64_t epoch = authorizationEpoch_;
  const std::shared_ptr<vexa::AppMethodChannel> channel = editorChannel_;
  QCoro::Task<EncodableValue> sending = invokeNative(channel, method, std::move(argument));
  EncodableValue reply = co_await std::move(sending);
  if (!mounted) throwState(kEditorUnavailable);
  if (authorizationEpoch_ != epoch) throwState(kAuthorizationChanged);
  if (controller_ && !controller_->isDisposed()) {
    if (const auto* map = std::get_if<EncodableMap>(&reply)) {
      const EncodableValue* open = mapField(*map, "isOpen");
      if (open && std::holds_alternative<bool>(*open)) controller_->acceptState(EncodableMap(*map));
    }
  }
  co_return reply;
}

// State changes.

void WindowsQuillaryView::dropHighlight() {
  if (!searchHighlight_) return;
  searchHighlight_.reset();
}

void WindowsQuillaryView::invalidateInput() {
  if (inputOwner_) inputOwner_->invalidate();
  if (textEditor_) textEditor_->invalidate();
}

void WindowsQuillaryView::_stateChanged() {
  if (!controller_ || disposed_) return;
  const QuillaryState& state = controller_->value();
  const bool blocked = _blocked();
  if (searchHighlight_ && (blocked || !state.isOpen || searchHighlight_->revision != state.revision)) {
    searchHighlight_.reset();
    ++searchGeneration_;
  }
  if (crop_ && (blocked || !state.isOpen || state.readOnlyPreview || state.textEditing ||
                !state.selectionStyle || crop_->token() != state.selectionStyle->token)) {
    crop_.reset();
  }
  const EncodableMap* map = controller_->lastStateMap();
  if (map) {
    const EncodableValue* cropping = mapField(*map, "imageCropping");
    const bool reported = cropping && std::holds_alternative<bool>(*cropping) && std::get<bool>(*cropping);
    if (reported != bool(crop_)) {
      EncodableMap copy = *map;
      copy[EncodableValue("imageCropping")] = EncodableValue(bool(crop_));
      controller_->acceptState(copy);
      return;
    }
  }
  if (map && textEditor_) {
    EncodableMap copy = *map;
    if (blocked) copy[EncodableValue("accessSuspended")] = EncodableValue(true);
    textEditor_->syncState(EncodableValue(std::move(copy)));
  }
  if (!blocked && state.isOpen && map) {
    try {
      const EncodableValue* raw = mapField(*map, "desktopSelection");
      const std::optional<WindowsSelection> decoded = WindowsSelection::decode(raw ? *raw : EncodableValue());
      selection_ = decoded ? std::make_shared<const WindowsSelection>(*decoded) : nullptr;
    } catch (...) {
      selection_.reset();
      viewError_ = std::current_exception();
    }
  } else {
    selection_.reset();
  }
  if (blocked || !state.isOpen) {
    if (inputOwner_) inputOwner_->invalidate();
  }
  // Nine tenths of a whole-archive book's budget: said once, while the student can still choose.
  if (!blocked && state.isOpen && !state.readOnlyPreview && !budgetWarned_ && window() &&
      state.notesBudgetPercent >= kNotesBudgetWarningPercent) {
    budgetWarned_ = true;
    showSnackBar(QuillaryStrings::of(this).text(QString::fromUtf8(kQuillaryNotesAlmostFull)));
  }
  const bool showing = !blocked && state.isOpen;
  if (pageCache_) {
    pageCache_->setSessionRevision(showing ? std::optional<int64_t>(state.revision) : std::nullopt);
    if (showing && !visiblePages_.empty()) pageCache_->requestVisible(visiblePages_, rasterScale_);
  }
  _scheduleDraftSave();
  rebuild();
}

// Visible pages and the current page.

void WindowsQuillaryView::_visible(const std::vector<int>& pages, double scale, int current) {
  if (disposed_ || _blocked() || !pageCache_) return;
  visiblePages_ = pages;
  const double ratio = surface_ ? surface_->devicePixelRatio() : devicePixelRatioF();
  rasterScale_ = scale * ratio;
  pageCache_->requestVisible(pages, rasterScale_);
  if (pages.empty() || current < 1) return;
  // Not the top row's page: under the chrome that is often the end of the page before.
  pendingPage_ = current;
  if (!publishingPage_) (void)talvo::SharedTask<void>(publishPage());
}

QCoro::Task<void> WindowsQuillaryView::publishPage() {
  const talvo::MountedToken mounted = mounted_.token();
  publishingPage_ = true;
  while (mounted && !_blocked() && pendingPage_ && controller_) {
    const int page = *pendingPage_;
    pendingPage_.reset();
    if (page == controller_->value().page) continue;
    std::exception_ptr failure;
    try {
      const std::string method = "page";
      const EncodableValue argument{static_cast<int64_t>(page)};
      QCoro::Task<EncodableValue> sending = _native(method, argument);
      co_await std::move(sending);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!mounted) co_return;
    if (failure) {
      if (!_blocked()) setViewError(failure);
      break;
    }
  }
  if (mounted) publishingPage_ = false;
}

void WindowsQuillaryView::_selectionBounds(std::optional<QRectF> rect) {
  if (disposed_ || !controller_ || controller_->isDisposed()) return;
  const QuillaryState& state = controller_->value();
  if (_blocked() || !state.isOpen) rect.reset();
  if (rect == state.selectionRect) return;
  const EncodableMap* map = controller_->lastStateMap();
  if (!map) return;
  EncodableMap copy = *map;
  copy[EncodableValue("selectionRect")] =
      rect ? EncodableValue(EncodableList{rect->left(), rect->top(), rect->width(), rect->height()})
           : EncodableValue();
  controller_->acceptState(copy);
}

void WindowsQuillaryView::_cacheChanged() {
  if (disposed_) return;
  const std::vector<WindowsSurfacePage> pages =
      pageCache_ ? pageCache_->pages() : std::vector<WindowsSurfacePage>();
  if (inputOwner_) inputOwner_->cachePublished(pages);
  if (textEditor_) {
    for (const WindowsSurfacePage& page : pages) {
      if (page.scene) textEditor_->cachePublished(page.id, page.scene->revision());
    }
  }
  if (!pages.empty()) {
    const WindowsImageMap noImages = std::make_shared<const WindowsImagePixels>();
    std::vector<WindowsSurfacePage> layout;
    layout.reserve(pages.size());
    for (const WindowsSurfacePage& page : pages) {
      WindowsSurfacePage plain;
      plain.size = page.size;
      plain.quarterTurns = page.quarterTurns;
      plain.id = page.id;
      plain.images = noImages;
      layout.push_back(std::move(plain));
    }
    layoutOnlyPages_ = std::move(layout);
  }
  rebuild();
}

void WindowsQuillaryView::_cropChanged(const WindowsImageCrop& crop) {
  if (disposed_ || _blocked() || cropBusy_ || !crop_ || crop.token() != crop_->token() ||
      crop.revision() != crop_->revision()) {
    return;
  }
  crop_ = std::make_shared<const WindowsImageCrop>(crop);
  rebuild();
}

// Keyboard shortcuts.

bool WindowsQuillaryView::_shortcut(QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || !controller_) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier)) return false;
  if (_blocked() || pendingInteractions_ > 0 || viewError_ || (pageCache_ && pageCache_->failure())) {
    return false;
  }
  const QuillaryState& state = controller_->value();
  const bool shift = modifiers & Qt::ShiftModifier;
  std::string action;
  if (shift) {
    if (event.key() == Qt::Key_Z && state.canRedo) action = "redo";
  } else {
    if (event.key() == Qt::Key_C && state.canCopySelection) action = "copy";
    if (event.key() == Qt::Key_X && state.canCutSelection) action = "cut";
    if (event.key() == Qt::Key_V && state.canPasteSelection) action = "paste";
    if (event.key() == Qt::Key_Z && state.canUndo) action = "undo";
    if (event.key() == Qt::Key_Y && state.canRedo) action = "redo";
  }
  if (action.empty()) return false;
  (void)talvo::SharedTask<void>(runShortcut(action));
  return true;
}

// A button, the palette or nothing at all may hold the keyboard after a click on the chrome:
// the reader's shortcuts reach the page from there too. A text field keeps its own editing
// keys, the page takes its keys itself, and while a draft is typed the keys are the draft's.
bool WindowsQuillaryView::eventFilter(QObject* watched, QEvent* event) {
  // A page that takes no input (behind a blocking overlay) takes no shortcut either.
  if (event->type() != QEvent::KeyPress || disposed_ || !surface_ || !surface_->isEnabled() ||
      !controller_ || !isVisible()) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window()) return false;
  QWidget* focus = QApplication::focusWidget();
  // Once per key: at the widget Qt gives it to first, not again as it travels to the parents.
  if (focus ? widget != focus : widget != window()) return false;
  if (focus && (focus == surface_ || surface_->isAncestorOf(focus) ||
                focus->testAttribute(Qt::WA_InputMethodEnabled))) {
    return false;
  }
  const vexa::ui::Route* route = vexa::ui::Route::of(this);
  if (!route || !route->isCurrent() || (focus && vexa::ui::Route::of(focus) != route)) return false;
  // Typed right after "Edit text" or a tap with the text tool, before the draft is open.
  const bool draftOpening = textEditor_ && (textEditor_->opening() ||
                                            (textEditor_->editing() && !textEditor_->session()));
  if (draftOpening && surface_->holdTyping(*static_cast<QKeyEvent*>(event))) return true;
  if (controller_->value().textEditing) return _typingShortcut(*static_cast<QKeyEvent*>(event));
  return _shortcut(*static_cast<QKeyEvent*>(event));
}

// While a draft is typed, undo and redo step through its typing, wherever in the chrome the
// keyboard sits; the draft's other keys stay on the page.
bool WindowsQuillaryView::_typingShortcut(QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier) || _blocked())
    return false;
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool undo = event.key() == Qt::Key_Z && !shift;
  if (!undo && !(event.key() == Qt::Key_Z || (event.key() == Qt::Key_Y && !shift))) return false;
  const std::shared_ptr<WindowsTextEditor> editor = textEditor_;
  if (!editor || !editor->editing() || editor->mutating() || editor->failure() ||
      !editor->session() || editor->session()->composing()) {
    return false;
  }
  try {
    if (undo) {
      editor->session()->undoTyping();
    } else {
      editor->session()->redoTyping();
    }
  } catch (...) {
    return true;  // the input is paused or closed; the editor reports its own failures
  }
  return true;
}

QCoro::Task<void> WindowsQuillaryView::runShortcut(std::string action) {
  const talvo::MountedToken mounted = mounted_.token();
  const bool history = action == "undo" || action == "redo";
  std::exception_ptr failure;
  try {
    QCoro::Task<void> running = action == "undo"    ? controller_->undo()
                                : action == "redo"  ? controller_->redo()
                                : action == "paste" ? controller_->pasteSelection()
                                : action == "cut"   ? controller_->selectionAction(QuillarySelectionAction::cut)
                                                    : controller_->selectionAction(QuillarySelectionAction::copy);
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !mounted) co_return;
  if (history) {
    showSnackBar(QuillaryStrings::of(this).text(QStringLiteral("The editor could not finish this action.")));
  } else {
    showClipboardFailure();
  }
}

void WindowsQuillaryView::showClipboardFailure() {
  showSnackBar(QuillaryStrings::of(this).text(QStringLiteral("Could not use clipboard. Try again.")));
}

void WindowsQuillaryView::showSnackBar(const QString& message) {
  if (disposed_ || _blocked() || !window()) return;
  vexa::ui::SnackBarOptions options;
  options.message = message;
  (void)talvo::SharedTask<vexa::ui::SnackBarClosedReason>(vexa::ui::ToastHost::of(this).showSnackBar(options));
}

void WindowsQuillaryView::_inputFailed(std::exception_ptr error) {
  // An edit the engine refused left the book as it was: the reason shows and the page takes
  // the next stroke. Any other failure, or a cancel that failed and so holds the input back,
  // leaves the page in doubt, and the card offers the retry.
  const std::optional<QString> reason = engineRefusal(error);
  if (!reason || (inputOwner_ && inputOwner_->blockedByCancelFailure())) {
    setViewError(std::move(error));
    return;
  }
  if (error == shownRefusal_) return;
  shownRefusal_ = error;
  showSnackBar(QuillaryStrings::of(this).reason(*reason));
  rebuild();
}

// Build.

QWidget* WindowsQuillaryView::tryAgainButton() const { return createRetry_; }
QWidget* WindowsQuillaryView::failureCard() const { return card_; }
QWidget* WindowsQuillaryView::textBanner() const { return banner_; }
QWidget* WindowsQuillaryView::watermarkLayer() const { return watermark_; }

namespace {

QWidget* overlayCard(QWidget* parent, const QString& key, const QString& message, const QString& action,
                     std::function<void()> onAction) {
  auto* card = new QWidget(parent);
  card->setObjectName(key);
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border: 1px solid #D0D4DC; border-radius: 12px; }").arg(key));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 16, 20, 16);
  auto* text = new QLabel(message, card);
  text->setObjectName(key + QStringLiteral("Text"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  auto* button = new QPushButton(action, card);
  button->setObjectName(key + QStringLiteral("Retry"));
  QObject::connect(button, &QPushButton::clicked, card, std::move(onAction));
  layout->addWidget(button, 0, Qt::AlignHCenter);
  card->hide();
  return card;
}

// The locale may have changed since the card was made.
void setCardTexts(QWidget* card, const QString& message, const QString& action) {
  if (auto* text = card->findChild<QLabel*>()) text->setText(message);
  if (auto* button = card->findChild<QPushButton*>()) button->setText(action);
}

}  // namespace

void WindowsQuillaryView::build() {
  if (disposed_) return;
  ++rebuildCount_;
  const QuillaryStrings strings = QuillaryStrings::of(this);
  const talvo::MountedToken mounted = mounted_.token();
  WindowsQuillaryView* self = this;
  if (!controller_) {
    if (!progress_) {
      auto* bar = new QProgressBar(this);
      bar->setObjectName(QStringLiteral("quillaryViewProgress"));
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      progress_ = bar;
      createRetry_ = new QPushButton(strings.text(QStringLiteral("Try again")), this);
      createRetry_->setObjectName(QStringLiteral("quillaryViewTryAgain"));
      connect(createRetry_, &QPushButton::clicked, this, [this] { _create(); });
    }
    createRetry_->setText(strings.text(QStringLiteral("Try again")));
    progress_->setVisible(!viewError_);
    createRetry_->setVisible(bool(viewError_));
    layoutChildren();
    return;
  }
  if (progress_) progress_->hide();
  if (createRetry_) createRetry_->hide();
  if (!surface_) {
    WindowsDocumentSurfaceServices services;
    services.clipboard = clipboard_;
    services.frames = frames_;
    services.environment = environment_;
    services.textInput = textInput_;
    surface_ = new WindowsDocumentSurface(services, this);
    surface_->setObjectName(QStringLiteral("quillaryDocumentSurface"));
    watermark_ = new WatermarkLayer(this);
    banner_ = overlayCard(this, QStringLiteral("quillaryTextBanner"),
                          strings.text(QStringLiteral("Could not update text. Try again.")),
                          strings.text(QStringLiteral("Try again")), [self, mounted] {
                            if (mounted) (void)talvo::SharedTask<void>(self->retryTextEditor());
                          });
    card_ = overlayCard(this, QStringLiteral("quillaryFailureCard"),
                        strings.text(QStringLiteral("Could not open this book. Try again.")),
                        strings.text(QStringLiteral("Try again")), [self, mounted] {
                          if (mounted) (void)talvo::SharedTask<void>(self->retryFromCard());
                        });
    surface_->show();
  }
  const QuillaryState& state = controller_->value();
  const bool blocked = _blocked();

  WindowsDocumentSurfaceInputs inputs;
  inputs.pages = pageCache_ && !pageCache_->pages().empty() ? pageCache_->pages() : layoutOnlyPages_;
  if (inputOwner_ && inputOwner_->shownPreview() && inputOwner_->previewPage()) {
    const int index = *inputOwner_->previewPage() - 1;
    if (index >= 0 && index < int(inputs.pages.size()))
      inputs.pages[index].previewScene = inputOwner_->shownPreview();
  }
  if (inputOwner_) {
    for (const int page : inputOwner_->heldPages()) {
      if (page >= 1 && std::size_t(page) <= inputs.pages.size()) {
        inputs.pages[std::size_t(page) - 1].heldScenes = inputOwner_->heldScenes(page);
      }
    }
    for (const int page : inputOwner_->pendingInkPages()) {
      if (page >= 1 && std::size_t(page) <= inputs.pages.size()) {
        inputs.pages[std::size_t(page) - 1].pendingInk =
            std::make_shared<const std::vector<WindowsPendingInk>>(inputOwner_->pendingInk(page));
      }
    }
  }
  inputs.visiblePages = [self, mounted](const std::vector<int>& pages, double scale, int current) {
    if (mounted) self->_visible(pages, scale, current);
  };
  inputs.inputOwner = inputOwner_;
  inputs.textEditor = textEditor_;
  inputs.crop = crop_;
  inputs.searchHighlight = searchHighlight_;
  inputs.cropEditable = !cropBusy_ && pendingInteractions_ == 0;
  inputs.cropChanged = [self, mounted](const WindowsImageCrop& crop) {
    if (mounted) self->_cropChanged(crop);
  };
  inputs.drawingEnabled = toolClass_ != QuillaryTool::hand && !crop_ && !state.textEditing &&
                          !state.readOnlyPreview && pendingInteractions_ == 0 && !viewError_;
  inputs.blocked = blocked;
  inputs.stylusOnly = state.stylusOnly;
  inputs.viewportInsets = QMarginsF(0, insetTop_, 0, insetBottom_);
  inputs.fitRequest = int(layoutGeneration_);
  inputs.currentPage = targetPage_;
  inputs.selection = selection_;
  inputs.selectToolActive = toolClass_ == QuillaryTool::select;
  inputs.selectionBounds = [self, mounted](std::optional<QRectF> rect) {
    if (mounted) self->_selectionBounds(rect);
  };
  inputs.keyFallback = [self, mounted](QKeyEvent& event) { return mounted && self->_shortcut(event); };
  inputs.error = [self, mounted](std::exception_ptr) {
    if (mounted) self->showClipboardFailure();
  };
  inputs.stale = [self, mounted] {
    if (mounted) self->rebuild();
  };
  try {
    surface_->apply(std::move(inputs));
  } catch (...) {
    // Pages the surface cannot lay out: the surface keeps what it showed and the card offers
    // the retry.
    if (!viewError_) viewError_ = std::current_exception();
  }

  const QString tryAgain = strings.text(QStringLiteral("Try again"));
  // A text the engine refused says why; the words stay in the draft for the retry.
  QString textFailure = strings.text(QStringLiteral("Could not update text. Try again."));
  if (const std::optional<QString> refused =
          textEditor_ ? engineRefusal(textEditor_->failure()) : std::nullopt) {
    textFailure = strings.text(QStringLiteral("Could not update text: {reason}"),
                               {{QStringLiteral("reason"), strings.reason(*refused)}});
  }
  setCardTexts(banner_, textFailure, tryAgain);
  setCardTexts(card_, strings.text(QStringLiteral("Could not open this book. Try again.")), tryAgain);
  const QString label = watermarkLabel();
  watermark_->setLabel(label);
  watermark_->setVisible(!blocked && !label.isEmpty());
  banner_->setVisible(!blocked && textEditor_ && textEditor_->failure());
  card_->setVisible(!blocked && (viewError_ || (pageCache_ && pageCache_->failure())));
  layoutChildren();
}

void WindowsQuillaryView::layoutChildren() {
  const QRect area = rect();
  if (progress_) {
    const QSize size(std::min(160, area.width()), 6);
    progress_->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
  if (createRetry_) {
    const QSize hint = createRetry_->sizeHint();
    createRetry_->setGeometry(QRect(area.center() - QPoint(hint.width() / 2, hint.height() / 2), hint));
  }
  if (surface_) surface_->setGeometry(area);
  vexa::ui::ChildStack stack;
  if (watermark_) {
    watermark_->setGeometry(area);
    stack.raise(watermark_);
  }
  const int width = std::min(420, std::max(0, area.width() - 32));
  if (banner_) {
    const int height = banner_->heightForWidth(width) > 0 ? banner_->heightForWidth(width) : banner_->sizeHint().height();
    banner_->setGeometry(QRect((area.width() - width) / 2, 16 + int(insetTop_), width, height));
    stack.raise(banner_);
  }
  if (card_) {
    const int height = card_->heightForWidth(width) > 0 ? card_->heightForWidth(width) : card_->sizeHint().height();
    card_->setGeometry(QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height));
    stack.raise(card_);
  }
  stack.apply();
}

void WindowsQuillaryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

QCoro::Task<void> WindowsQuillaryView::retryFromCard() {
  const talvo::MountedToken mounted = mounted_.token();
  std::exception_ptr failure;
  try {
    const std::string method = "cancelGesture";
    const EncodableValue none;
    QCoro::Task<EncodableValue> cancelling = _native(method, none);
    co_await std::move(cancelling);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!mounted) co_return;
  if (failure) {
    setViewError(failure);
    co_return;
  }
  if (inputOwner_) inputOwner_->invalidate();
  viewError_ = nullptr;
  if (pageCache_) pageCache_->retry();
  rebuild();
}

QCoro::Task<void> WindowsQuillaryView::retryTextEditor() {
  const talvo::MountedToken mounted = mounted_.token();
  const std::shared_ptr<WindowsTextEditor> editor = textEditor_;
  if (!editor) co_return;
  try {
    QCoro::Task<void> retrying = editor->retry();
    co_await std::move(retrying);
  } catch (...) {
    // The editor keeps its failure; the banner stays.
  }
  if (mounted) rebuild();
}

// Lifecycle and disposal.

void WindowsQuillaryView::didChangeAppLifecycleState(vexa::ui::AppLifecycleState state) {
  if (state != vexa::ui::AppLifecycleState::resumed) (void)_persistDraft();
}

void WindowsQuillaryView::dispose() {
  if (disposed_) return;
  disposed_ = true;
  mounted_.unmount();
  disconnect(lifecycleConnection_);
  _cancelDraftSaveTimer();
  if (inputOwner_) inputOwner_->invalidate();
  editorListener_ = {};
  std::shared_ptr<WindowsTextInputSession> input;
  if (controller_ && textEditor_) {
    const std::shared_ptr<vexa::AppMethodChannel> channel = editorChannel_;
    input = textEditor_->releaseForClose([channel](std::string method, EncodableValue argument) {
      return invokeNative(channel, std::move(method), std::move(argument));
    });
  }
  if (textEditor_) textEditor_->dispose();
  cacheListener_ = {};
  if (pageCache_) pageCache_->dispose();
  textClipboard_->invalidate();
  if (!controller_) return;
  controllerListener_ = {};
  controller_->clearCommandHook();
  const int64_t editorId = controller_->editorId();
  const std::shared_ptr<vexa::AppMethodChannel> channel = editorChannel_;
  controller_->dispose();
  talvo::SharedTask<void> closing = _closeWindowsEditor(editorId, channel, messenger_, std::move(input));
  (void)talvo::SharedTask<void>(logCloseFailure(closing));
}

// The thumbnail's watermark.

void WindowsQuillaryView::paintThumbnailWatermark(QPainter& painter, QSizeF size, const QString& label) {
  const double side = std::min(size.width(), size.height());
  QFont font = painter.font();
  font.setPixelSize(std::max(1, int(std::lround(std::clamp(side * 0.07, 1.0, 14.0)))));
  const double width = size.width() * 0.8;
  QTextLayout layout(label, font);
  QTextOption option(Qt::AlignHCenter);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<QTextLine> lines;
  double height = 0;
  bool truncated = false;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    if (lines.size() == 2) {
      truncated = true;
      break;
    }
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    lines.push_back(line);
  }
  layout.endLayout();
  painter.save();
  painter.translate(size.width() / 2, size.height() / 2);
  painter.rotate(-25.0);
  painter.setPen(QColor::fromRgba(0x29000000));
  painter.setFont(font);
  const QPointF origin(-width / 2, -height / 2);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const QTextLine& line = lines[k];
    if (truncated && k + 1 == lines.size()) {
      const QFontMetricsF metrics(font);
      const QString rest = label.mid(line.textStart());
      const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
      painter.drawText(QRectF(origin.x(), origin.y() + line.y(), width, line.height()),
                       Qt::AlignHCenter | Qt::AlignTop, elided);
    } else {
      line.draw(&painter, origin);
    }
  }
  painter.restore();
}

}  // namespace quillary_vexa
