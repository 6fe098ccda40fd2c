#pragma once

// The offline books page's host: the demo student signed in against the fake backend, the
// page on the root navigator, and its repository over a temporary store that the test can
// fill with real downloads (opened and downloaded through another repository).

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_offline_store.h"
#include "screens/auth/tests/page_host.h"
#include "screens/pdf_viewer/offline_books/offline_books_content.h"
#include "screens/pdf_viewer/offline_books/talvo_offline_books_screen.h"
#include "state/login_cubit.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "design_system/talvo_text.h"
#include "storage/secure_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace talvo::testing {

class OfflineBooksTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setUpHolders();
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
    TalvoOfflineBooksScreen::setRepositoryFactory([this] {
      auto repository = makeRepository();
      pageRepository = repository.get();
      return repository;
    });
    backend_->withState([this](fake_backend::BackendState& state) {
      const auto& member = state.members[fake_backend::demo::kMemberId];
      for (const auto& [id, book] : state.books)
        if (state.canOpen(member, book)) openable.push_back(id);
    });
  }
  void TearDown() override {
    TalvoOfflineBooksScreen::setRepositoryFactory({});
    PageTest::TearDown();
  }

  std::unique_ptr<QuillaryRepository> makeRepository() {
    QuillaryRepositorySettings settings;
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    settings.offlineStore.applicationSupport = [path = root.path()] { return path; };
    settings.offlineStore.secureStorage = storage;
    return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                                &talvoQuillaryCredentials, settings);
  }

  // Downloads the `index`-th openable book with a source of `size` bytes under `name`.
  int download(size_t index, const QString& name, qint64 size = 4096) {
    const int book = openable.at(index);
    std::string pdf = "%PDF-1.7\n";
    pdf.append(size_t(size) - pdf.size(), char('a' + index));
    backend_->replaceReaderSource("book", book, fake_backend::demo::kMemberId, pdf);
    auto seeding = makeRepository();
    const QuillaryRemoteDocument document = runTask(seeding->open(book, false, true));
    Json catalogue{{"id", book},
                   {"name", name.toStdString()},
                   {"cover_image", backend_->origin() + "/media/covers/book-" + std::to_string(book) + ".png"},
                   {"pdf_file", backend_->origin() + "/media/books/" + std::to_string(book) + ".pdf"}};
    runTask(seeding->downloadOffline(document, catalogue));
    return book;
  }
  void block(int book) { runTask(makeRepository()->offlineStore()->block(book)); }
  // Whether the demo student's store holds the book, whoever is signed in now.
  bool stored(int book) { return runTask(demoStore()->catalogRecord(book)).has_value(); }
  // The demo student's store over the page's folder, whoever is signed in now.
  std::unique_ptr<TalvoOfflineStore> demoStore() {
    TalvoOfflineStoreSettings settings;
    settings.applicationSupport = [path = root.path()] { return path; };
    settings.secureStorage = storage;
    return std::make_unique<TalvoOfflineStore>(Api::httpManager().v2(QStringLiteral("/")),
                                               QString::number(fake_backend::demo::kMemberId),
                                               [] { return true; }, settings);
  }
  // The store's folder and the names in it that match `pattern`.
  QString folder() {
    return root.path() + QStringLiteral("/talvo-offline-v1/") + demoStore()->storeNamespace();
  }
  QStringList filesOf(const QString& pattern) {
    return QDir(folder()).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
  }
  // A disk fault in a stored file: four bytes overwritten at `offset`.
  void damage(const QString& name, qint64 offset) {
    QFile file(folder() + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << name.toStdString();
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write("flip"), 4);
  }

  TalvoOfflineBooksScreen* open(QSize size = {700, 1000}) {
    host([](QWidget* parent) { return new TalvoOfflineBooksScreen(parent); }, size);
    appNavigatorKey().attach(navigator);
    page = current<TalvoOfflineBooksScreen>();
    EXPECT_TRUE(waitFor([this] { return page->body() && page->body()->objectName() != QLatin1String("offline-books-loading"); }));
    return page;
  }

  TalvoOfflineBooksContent* content() const { return page->content(); }
  // The titles shown, sorted (the list keeps the store's order).
  QStringList titles() const {
    QStringList shown;
    for (TalvoOfflineBookCard* card : content()->cards())
      shown.append(card->item().book ? card->item().book->name : QString());
    shown.sort();
    return shown;
  }
  TalvoOfflineBookCard* cardOf(int book) const {
    for (TalvoOfflineBookCard* card : content()->cards())
      if (card->item().book && card->item().book->id == book) return card;
    return nullptr;
  }
  template <typename W = QWidget>
  W* find(QWidget* root, const QString& key) const {
    return vexa::ui::testing::findByKey<W>(root, key);
  }
  QString textOf(QWidget* root, const QString& key) const {
    auto* text = find<TalvoText>(root, key);
    return text ? text->text() : QString();
  }

  // The same member signed in with a new token, or another member.
  void renewToken() {
    UserModel user = *AppBloc::userCubit().state();
    user.token = *user.token + QStringLiteral("-renewed");
    runTask(AppBloc::userCubit().onSaveUser(user));
  }
  void switchMember() {
    UserModel user = *AppBloc::userCubit().state();
    user.id = *user.id + 1;
    user.token = QStringLiteral("another-members-token");
    runTask(AppBloc::userCubit().onSaveUser(user));
  }

  QTemporaryDir root;
  std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
  std::vector<int> openable;
  QuillaryRepository* pageRepository = nullptr;
  TalvoOfflineBooksScreen* page = nullptr;
};

}  // namespace talvo::testing
