#pragma once

#include "controller/native_command.h"
#include "controller/object_checkpoint.h"
#include "controller/pdf_text_selection.h"
#include "controller/search_results.h"
#include "controller/state.h"
#include "model/annotation_kind.h"
#include "model/page_paper.h"
#include "model/selection_style.h"
#include "model/sticky_paper.h"
#include "model/text_chrome.h"
#include "model/tool_types.h"
#include "utils/change_notifier.h"
#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace quillary_vexa {

class QuillaryControllerObjects;
class QuillaryNoteEditorPresentation;
struct QuillarySyncJournal;
class QuillaryXfdfInkMigration;
struct QuillaryLegacyPage;

// What outlives the controller for its replies and its object stores: a reply that arrives
// after dispose (or destruction) finds `controller` null and is dropped.
struct QuillaryControllerSession {
  class QuillaryController* controller = nullptr;
  bool disposed = false;
  int64_t storageGeneration = 0;
};

struct QuillaryOpenOptions {
  std::optional<QuillaryObjectRef> initialObjectRoot{};
  QString recoveryBranch{};  // empty: none
  bool requireLocalRecovery = false;
};

// The app's handle on one engine editor: one checked command per reader operation on the
// channel "quillary/editor/<id>", and the engine's current state.
class QuillaryController : public talvo::ChangeNotifier {
 public:
  QuillaryController(vexa::AppMessenger* messenger, int64_t editorId);
  // Over a channel of the caller's choosing (tests).
  static std::unique_ptr<QuillaryController> forTesting(std::shared_ptr<vexa::AppMethodChannel> channel,
                                                        int64_t editorId);
  ~QuillaryController() override;

  int64_t editorId() const { return editorId_; }
  const QuillaryState& value() const { return *value_; }
  // The raw map last accepted (null before the first one).
  const vexa::EncodableMap* lastStateMap() const { return lastMap_ ? &*lastMap_ : nullptr; }
  bool pageOnlyChange() const { return pageOnlyChange_; }
  bool isDisposed() const { return session_->disposed; }
  int64_t storageGeneration() const { return session_->storageGeneration; }
  std::shared_ptr<const QuillaryControllerSession> session() const { return session_; }
  // The raw editor channel: object-store sessions speak on it past the view's hook.
  std::shared_ptr<vexa::AppMethodChannel> editorChannel() const { return channel_; }
  // The object-store preparation moves the generation when it starts; returns the new value.
  int64_t advanceStorageGeneration() { return ++session_->storageGeneration; }

  void setCommandHook(QuillaryCommandHook hook) { hook_ = std::move(hook); }
  void clearCommandHook() { hook_ = nullptr; }
  void dispose();

  // The command road: hook or channel; a map reply becomes the state.
  QCoro::Task<void> command(std::string method, vexa::EncodableValue argument = {});
  // Throws talvo::TypeError when the map does not decode; the value is then unchanged. A map
  // holding a selection but no "selectionRect" keeps the last one.
  void acceptState(const vexa::EncodableMap& map);

  // Editor and document.
  QCoro::Task<void> open(QByteArray bytes, QString memberId, QString documentId,
                         QString watermarkLabel, std::shared_ptr<QuillaryControllerObjects> store,
                         std::optional<QByteArray> initialSnapshot,
                         std::optional<vexa::EncodableValue> legacyAdditions,
                         QuillaryOpenOptions options = {});
  QCoro::Task<void> openPreview(QByteArray bytes, QString documentId, QString memberId,
                                QByteArray initialSnapshot, QString watermarkLabel);
  QCoro::Task<void> close();
  QCoro::Task<void> save();
  QCoro::Task<void> setAccessSuspended(bool suspended);
  QCoro::Task<void> goToPage(int64_t page);
  QCoro::Task<void> fitPage();
  QCoro::Task<void> undo();
  QCoro::Task<void> redo();
  QCoro::Task<void> insertPage(int64_t afterPage, int64_t expectedRevision, QuillaryPagePaper paper);
  QCoro::Task<void> removePage(int64_t page, int64_t expectedRevision, int64_t expectedEpoch);
  QCoro::Task<QByteArray> pageThumbnail();
  QCoro::Task<void> setViewportInsets(double top, double bottom);
  QCoro::Task<void> setTapeRevealed(bool revealed, std::optional<int64_t> page = std::nullopt);
  QCoro::Task<void> setNoteEditorPresentation(const QuillaryNoteEditorPresentation& presentation);
  QCoro::Task<void> focusChrome();
  QCoro::Task<void> setPageBookmark(int64_t page, bool enabled);

  // Drawing, images and selection.
  QCoro::Task<void> setTool(QuillaryTool tool, QuillaryToolStyle style);
  QCoro::Task<void> beginTextBox(int64_t page, QPointF point);
  QCoro::Task<void> insertImage(QByteArray bytes, int64_t page);
  QCoro::Task<std::optional<QByteArray>> chooseImage();
  QCoro::Task<void> insertStickyNote(QuillaryStickyPaper paper);
  QCoro::Task<void> selectionAction(QuillarySelectionAction action);
  QCoro::Task<void> editSelectedText();
  QCoro::Task<void> pasteSelection();
  QCoro::Task<void> changeSelectionStyle(QuillarySelectionStylePatch patch, QString token);
  QCoro::Task<void> changeSelectedStickyPaper(QuillaryStickyPaper paper, QString token);
  QCoro::Task<void> imageCropAction(QuillaryImageCropAction action);
  QCoro::Task<void> setStylusOnly(bool stylusOnly);
  QCoro::Task<void> configureWriting();
  QCoro::Task<void> setChromeInputBlocked(bool blocked);

  // Text boxes.
  QCoro::Task<void> finishTextEditing();
  QCoro::Task<void> cancelTextEditing();
  QCoro::Task<void> formatText(QuillaryTextStylePatch patch);
  QCoro::Task<void> formatParagraph(QuillaryParagraphAction action);
  QCoro::Task<void> pasteText();
  QCoro::Task<void> setTextInputMode(QuillaryTextInputMode mode);

  // Search, notes and PDF text.
  QCoro::Task<void> clearSearch();
  QCoro::Task<QuillarySearchResults> search(QString query);
  QCoro::Task<void> showSearchResult(QuillarySearchResults results, int64_t index);
  QCoro::Task<QuillaryAnnotationResults> annotations(std::optional<QuillaryAnnotationKind> kind,
                                                     QString query);
  QCoro::Task<void> showAnnotation(QuillaryAnnotationResults results, int64_t index);
  QCoro::Task<void> editAnnotation(QuillaryAnnotationResults results, int64_t index);
  QCoro::Task<void> clearAnnotationQuery();
  QCoro::Task<void> configurePdfTextPolicy(bool enabled, bool allowCopy, bool allowComments);
  QCoro::Task<void> selectPdfText(bool enabled);
  QCoro::Task<void> pdfTextAction(QuillaryTextSelectionAction action, QString token);
  QCoro::Task<void> addPdfTextComment(QString text, QString token);
  QCoro::Task<QString> selectedPdfTextForSearch(QString token);

  // Data straight from the channel.
  QCoro::Task<QuillaryCheckpoint> checkpoint();
  QCoro::Task<std::vector<int64_t>> pageBookmarks();
  QCoro::Task<std::pair<double, double>> pageSize(int64_t page);
  QCoro::Task<QByteArray> prepareLegacyInk(QuillaryXfdfInkMigration migration, QByteArray sourceBytes);
  // The engine's box and turn of every source page of `sourceBytes`.
  QCoro::Task<std::vector<QuillaryLegacyPage>> legacyPageGeometry(QByteArray sourceBytes);
  QCoro::Task<std::optional<QByteArray>> prepareLegacyInkIfNeeded(QuillaryXfdfInkMigration migration,
                                                                  QByteArray sourceBytes);
  QCoro::Task<QuillarySyncJournal> readSyncJournal();
  QCoro::Task<QString> writeSyncJournal(QByteArray bytes, QString expectedDigest);

 private:
  QuillaryController(std::shared_ptr<vexa::AppMethodChannel> channel, int64_t editorId);
  void installHandler();
  void throwIfDisposed() const;
  // The hook when it takes the command, else the channel; never accepts the reply as state.
  QCoro::Task<vexa::EncodableValue> request(std::string method, vexa::EncodableValue argument);
  QCoro::Task<vexa::EncodableValue> direct(std::string method, vexa::EncodableValue argument,
                                           bool checkAfter = true);
  bool notesCurrent(int64_t epoch, int64_t revision) const;
  bool pdfTokenCurrent(const QString& token, bool forSearch) const;

  std::shared_ptr<vexa::AppMethodChannel> channel_;
  int64_t editorId_;
  std::shared_ptr<QuillaryControllerSession> session_;
  QuillaryCommandHook hook_;
  std::optional<vexa::EncodableMap> lastMap_;
  std::shared_ptr<const QuillaryState> value_;
  bool pageOnlyChange_ = false;
};

}  // namespace quillary_vexa
