#pragma once

// The offline books page's body: the list items made from the store's records, the header
// with its counts, search and filters, and one card per download with its cover.

#include "models/books.h"
#include "utils/json.h"
#include "utils/shared_task.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

class QVBoxLayout;

namespace talvo {

class StudySearchField;
class TalvoIconButton;

enum class OfflineCatalogFilter { all, ready, attention };

// Texts of a damaged download (Arabic source texts, shown through TalvoQuillaryStrings).
inline constexpr const char* kOfflineDamagedText = "هذا التنزيل تالف ولا يمكن فتحه دون إنترنت.";
inline constexpr const char* kOfflineDownloadAgainText = "تنزيل الكتاب من جديد";
inline constexpr const char* kOfflineDownloadAgainFailedText = "تعذّر تنزيل الكتاب من جديد. تحقّق من الاتصال وحاول مجددًا.";

// One download as the list shows it.
struct OfflineDownload {
  std::optional<Books> book;
  std::optional<qint64> bookId;  // known also for a record that cannot be read
  std::optional<qint64> sourceBytes;
  bool blocked = true;
  bool damaged = false;  // cannot be read, or its book failed its check
  std::optional<QByteArray> cover;

  bool usable() const { return book.has_value() && !blocked && !damaged; }
  static OfflineDownload fromRecord(const Json& record);
};

using OfflineCoverLoader =
    std::function<QCoro::Task<std::optional<QByteArray>>(qint64 bookId, QString address)>;
using OfflineCoverFuture = SharedTask<std::optional<QByteArray>>;

// "1.5 MiB": bytes / 1048576 with one decimal; below that whole kilobytes ("5 KB", at least 1 for
// a file that is not empty).
QString offlineSizeText(qint64 bytes);
// The item's title: its book's name, else "Download unavailable".
QString offlineDownloadTitle(const OfflineDownload& item, const QWidget* context);
// Whether the item is shown for the trimmed, lower-cased query and the filter.
bool offlineDownloadShown(const OfflineDownload& item, const QString& title, const QString& query,
                          OfflineCatalogFilter filter);

// A card's cover in a 64 x 88 box: the loaded thumbnail, else the stored cover, else the book
// icon.
class OfflineBookCover : public QWidget {
  Q_OBJECT
 public:
  OfflineBookCover(std::optional<QByteArray> stored, std::optional<OfflineCoverFuture> loading,
                   QWidget* parent = nullptr);
  ~OfflineBookCover() override;
  // True when a picture (not the book icon) is drawn.
  bool showsPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> await(OfflineCoverFuture loading);
  void show(const std::optional<QByteArray>& bytes);
  std::optional<QByteArray> stored_;
  QImage picture_;
  QWidget* icon_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TalvoOfflineBookCard : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    OfflineDownload item;
    std::function<void()> onOpen;    // none: the button is disabled
    std::function<void()> onRemove;  // none, and no onDownloadAgain: no options button
    std::function<void()> onDownloadAgain;
    std::optional<OfflineCoverFuture> cover;
  };
  TalvoOfflineBookCard(Fields fields, QWidget* parent = nullptr);
  const OfflineDownload& item() const { return fields_.item; }
  OfflineBookCover* cover() const { return cover_; }
  // Opens the options menu (what the options button does).
  QCoro::Task<void> showOptions();

 private:
  Fields fields_;
  OfflineBookCover* cover_ = nullptr;
  QWidget* menuButton_ = nullptr;
};

class TalvoOfflineBooksContent : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<Json> records;
    bool refreshing = false;
    bool refreshFailed = false;
    int coverGeneration = 0;
  };
  struct Actions {
    std::function<QCoro::Task<void>(Books)> open;
    std::function<void(Books)> remove;
    std::function<void(Books)> downloadAgain;
    std::function<QCoro::Task<void>()> refresh;
    OfflineCoverLoader coverLoader;
  };
  TalvoOfflineBooksContent(Inputs inputs, Actions actions, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);

  OfflineCatalogFilter filter() const { return filter_; }
  void selectFilter(OfflineCatalogFilter filter);
  StudySearchField* search() const { return search_; }
  void setSearchText(const QString& text);
  QList<TalvoOfflineBookCard*> cards() const;
  int usableCount() const { return usable_; }
  int itemCount() const { return int(items_.size()); }
  QCoro::Task<void> refresh();

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildList();
  std::optional<OfflineCoverFuture> coverFor(const OfflineDownload& item);

  Inputs inputs_;
  Actions actions_;
  OfflineCatalogFilter filter_ = OfflineCatalogFilter::all;
  std::vector<OfflineDownload> items_;
  int usable_ = 0;
  // The cover futures by (book id, address, generation): a rebuild with the same three keeps one.
  std::map<std::tuple<qint64, QString, int>, OfflineCoverFuture> covers_;
  QVBoxLayout* top_ = nullptr;
  QVBoxLayout* chips_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  StudySearchField* search_ = nullptr;
  TalvoIconButton* clear_ = nullptr;
};

}  // namespace talvo
