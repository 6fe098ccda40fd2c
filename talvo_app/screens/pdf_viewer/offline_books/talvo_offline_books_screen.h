#pragma once

// The books the signed-in student keeps for offline reading: listed from the offline store
// through the page's own reader repository, searched, filtered, opened in the reader and
// removed. Everything of an account leaves the page when the account changes.

#include "reader_errors/quillary_errors.h"
#include "utils/json.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace talvo {

class Books;
class QuillaryRepository;
class TalvoOfflineBooksContent;

class TalvoOfflineBooksScreen : public QWidget {
  Q_OBJECT
 public:
  // Where the page's repository comes from: by default a book repository on the backend's
  // reader API with the signed-in credentials; tests give one over their own store.
  using RepositoryFactory = std::function<std::unique_ptr<QuillaryRepository>()>;
  static void setRepositoryFactory(RepositoryFactory factory);

  explicit TalvoOfflineBooksScreen(QWidget* parent = nullptr);
  ~TalvoOfflineBooksScreen() override;

  // What the page shows now: a spinner, the error state, the empty state or the content.
  QWidget* body() const { return body_; }
  TalvoOfflineBooksContent* content() const;
  int requestCounter() const { return request_; }
  const std::optional<std::vector<Json>>& lastList() const { return lastList_; }

  void _reload();
  QCoro::Task<void> _refresh();
  QCoro::Task<void> _open(Books book);
  QCoro::Task<void> _remove(Books book);
  // Every download the store can no longer read for want of its key, after the dialog.
  QCoro::Task<void> _removeUnreadable();
  // A damaged download fetched afresh from the server; the notes are not touched.
  QCoro::Task<void> _downloadAgain(Books book);

 private:
  QuillaryRepository& repository();
  // Asks with the delete dialog, then removes for the member who was asked; a failure shows the
  // snack bar.
  QCoro::Task<void> confirmedRemoval(QString confirm, QString message, QString title,
                                     std::function<QCoro::Task<void>()> removing);
  SharedTask<std::vector<Json>> _readBooks();
  QCoro::Task<std::vector<Json>> _loadBooks();
  QCoro::Task<void> watch(SharedTask<std::vector<Json>> books);
  void userChanged();
  void rebuildBody();
  // Whether the identity the body was built for is still the signed-in one.
  bool sameBodyIdentity() const;

  // How the current read ended, as the body shows it.
  struct Outcome {
    bool done = false;
    bool failed = false;
    bool keyLost = false;  // the downloads are there, the key that reads them is not
    bool keyringLocked = false;  // the key is safe in a keyring that does not answer yet
    std::optional<std::vector<Json>> result;
  };

  std::unique_ptr<QuillaryRepository> repository_;
  SharedTask<std::vector<Json>> books_;
  Outcome outcome_;
  std::optional<std::vector<Json>> lastList_;
  int request_ = 0;
  std::optional<QuillaryCredentials> credentials_;
  std::optional<QuillaryCredentials> bodyCredentials_;  // the builder's key
  Subscription user_;
  QVBoxLayout* bodyLayout_ = nullptr;
  QWidget* body_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
