#pragma once

#include "models/books.h"
#include "platform/quillary/quillary_reader_selection.h"
#include "screens/pdf_viewer/local_book_reader_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class QuillaryRepository;

// What the book reader runs on; each empty member means the process's own.
struct BookReaderScreenServices {
  QuillaryAvailabilityChannel availability;  // null messenger: TalvoQuillaryChannel's
  std::function<std::unique_ptr<QuillaryRepository>()> repository;
  std::function<std::function<void()>()> acquireReader;  // the prefetch service's reader slot
  TalvoQuillaryScreenServices reader;                    // handed to the study reader
  LocalBookReaderScreenServices local;                   // handed to the local reader
};

// The page every book list pushes to read one book. A book whose notes belong to this device
// opens at once in the local reader; any other is checked behind a short checking page (engine
// plug-in, server readiness, older notes) and then opens in the study reader, or shows the
// update notice or an error page with a retry. The reader slot of the prefetch service is
// held for the page's whole life.
class BookReaderScreen final : public QWidget {
  Q_OBJECT

 public:
  enum class Stage { local, checking, reader, updateNotice, failed };

  explicit BookReaderScreen(Books book, QWidget* parent = nullptr,
                            BookReaderScreenServices services = {});
  ~BookReaderScreen() override;

  const Books& book() const { return book_; }
  Stage stage() const { return stage_; }
  // The readiness check's document, handed to the reader; a retry's check overwrites it.
  const std::optional<QuillaryPreparedBook>& preparedBook() const { return *prepared_; }
  QWidget* page() const { return page_; }
  // The error page's retry.
  void retry();

 signals:
  void stageChanged(Stage stage);

 private:
  void _select();
  QCoro::Task<void> _follow(int64_t generation);
  QCoro::Task<QuillaryReader> _resolveReader();
  void show(Stage stage, QWidget* page);
  QWidget* checkingPage();
  QWidget* framed(QWidget* body);
  QWidget* failurePage();

  Books book_;
  BookReaderScreenServices services_;
  std::function<void()> prefetchRelease_;
  // Shared with a selection that outlives the page: its late calls find the repository
  // disposed and fail, and its prepared book lands where nobody reads it.
  std::shared_ptr<QuillaryRepository> _repository;
  std::shared_ptr<std::optional<QuillaryPreparedBook>> prepared_;
  int64_t generation_ = 0;
  Stage stage_ = Stage::checking;
  QWidget* content_ = nullptr;
  QPointer<QWidget> page_;
  Mounted mounted_;
};

}  // namespace talvo
