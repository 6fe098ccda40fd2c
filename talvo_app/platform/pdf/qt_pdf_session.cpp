/*
 * Shows one PDF in a QPdfView and turns the document's status changes into session events.
 * Building the view connects the status signal and queues the load; a Ready or Error status then
 * goes through statusChanged and emitEvent to the listeners. Closing detaches the view, closes the
 * document and runs the listeners' done callbacks, after which no event is sent. Listeners should
 * be added before control returns to the event loop after buildView, because past events are not
 * repeated.
 */
#include "platform/pdf/pdf_platform_service.h"

#include "utils/shared_task.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QTimer>

#include <map>
#include <optional>

namespace talvo {
namespace {

// The unreachable co_return makes this a coroutine, so the exception is stored in the task and
// reaches the caller when it awaits, not at the call itself.
QCoro::Task<QString> failUnsupportedText() {
  throw PdfSessionException(QStringLiteral("pdf_annotations_unsupported"));
  co_return QString();
}

QCoro::Task<void> failUnsupported() {
  throw PdfSessionException(QStringLiteral("pdf_annotations_unsupported"));
  co_return;
}

class QtPdfSession final : public PdfSession,
                           public std::enable_shared_from_this<QtPdfSession> {
 public:
  explicit QtPdfSession(PdfDocumentRequest request)
      : request_(std::move(request)), document_(std::make_unique<QPdfDocument>()) {}

  ~QtPdfSession() override {
    // The view belongs to the caller and may outlive the session, so it must let go of document_
    // before that is destroyed. The QPointer is null if the view went first.
    if (view_) {
      view_->setDocument(nullptr);
    }
  }

  // The paged view reports a document it cannot show as an event, so the events never fail.
  int listen(Listener onEvent, Done onDone, Failed) override {
    // After the end a new listener gets its done callback at once and is not stored. Real handles
    // start at 0, so -1 matches none and unlisten(-1) does nothing.
    if (ended_) {
      if (onDone) {
        onDone();
      }
      return -1;
    }
    const int handle = nextHandle_++;
    listeners_[handle] = {std::move(onEvent), std::move(onDone)};
    return handle;
  }

  void unlisten(int handle) override { listeners_.erase(handle); }

  QWidget* buildView(QWidget* parent) override {
    auto* view = new QPdfView(parent);
    view->setObjectName(QStringLiteral("pdf_session_view"));
    view->setPageMode(QPdfView::PageMode::SinglePage);
    view->setZoomMode(QPdfView::ZoomMode::FitInView);
    view->setDocument(document_.get());
    view_ = view;
    // Weak, so that neither the connection nor the queued load keeps the session alive.
    const std::weak_ptr<QtPdfSession> weak = weak_from_this();
    QObject::connect(document_.get(), &QPdfDocument::statusChanged, document_.get(),
                     [weak](QPdfDocument::Status status) {
                       if (auto self = weak.lock()) {
                         self->statusChanged(status);
                       }
                     });
    // Loading waits for the next turn so listeners added right after the view see the result.
    QTimer::singleShot(0, document_.get(), [weak] {
      if (auto self = weak.lock(); self && !self->closed_) {
        self->document_->load(self->request_.path);
      }
    });
    return view;
  }

  QCoro::Task<QString> exportXfdf() override { return failUnsupportedText(); }
  QCoro::Task<void> commitActiveTool() override { return failUnsupported(); }

  QCoro::Task<void> close() override {
    if (!closing_) {
      // Set before runClose, because closing the document changes its status and statusChanged has
      // to ignore that; a load still queued is dropped by the same flag.
      closed_ = true;
      closing_ = SharedTask<void>(runClose(shared_from_this()));
    }
    return awaitClose(*closing_);
  }

 private:
  // Takes the shared task by value, so the waiting coroutine holds its own copy and does not
  // depend on the session's member.
  static QCoro::Task<void> awaitClose(SharedTask<void> closing) { co_await closing; }

  // `self` keeps the session alive until the coroutine has finished, even if the last outside
  // owner lets go meanwhile.
  static QCoro::Task<void> runClose(std::shared_ptr<QtPdfSession> self) {
    if (self->view_) {
      self->view_->setDocument(nullptr);
    }
    if (self->document_->status() != QPdfDocument::Status::Null) {
      self->document_->close();
    }
    self->endEvents();
    co_return;
  }

  void statusChanged(QPdfDocument::Status status) {
    if (closed_) {
      return;
    }
    if (status == QPdfDocument::Status::Ready) {
      emitEvent(PdfDocumentLoaded{});
    } else if (status == QPdfDocument::Status::Error) {
      emitEvent(PdfDocumentFailed{QStringLiteral("The PDF document could not be opened.")});
    }
  }

  void emitEvent(const PdfSessionEvent& event) {
    const auto listeners = listeners_;  // a listener may unlisten while it runs
    for (const auto& [handle, entry] : listeners) {
      // Skips a listener that an earlier one removed during this same event; one added during the
      // event is not in the copy and hears from the next event on.
      if (entry.first && listeners_.count(handle) != 0) {
        entry.first(event);
      }
    }
  }

  void endEvents() {
    if (ended_) {
      return;
    }
    ended_ = true;
    // Emptied before the callbacks run, so a callback that calls unlisten does not disturb this
    // loop.
    const auto listeners = std::exchange(listeners_, {});
    for (const auto& [handle, entry] : listeners) {
      if (entry.second) {
        entry.second();
      }
    }
  }

  PdfDocumentRequest request_;
  std::unique_ptr<QPdfDocument> document_;
  QPointer<QPdfView> view_;
  std::map<int, std::pair<Listener, Done>> listeners_;
  int nextHandle_ = 0;
  std::optional<SharedTask<void>> closing_;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<PdfSession> createQtPdfSession(PdfDocumentRequest request) {
  return std::make_shared<QtPdfSession>(std::move(request));
}

}  // namespace talvo
