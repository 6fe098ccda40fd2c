// The offline books page offscreen against the fake backend with real downloads in a
// temporary store: the list and its counts, search and filters, removal, refresh, identity
// changes and the return from the reader.

#include "screens/pdf_viewer/offline_books/tests/offline_books_host.h"

#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_text.h"
#include "platform/quillary/talvo_offline_exception.h"
#include "utils/crypto.h"
#include "utils/error_reporting.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QTimer>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace talvo::testing {
namespace {

// A missing chip reads as an empty string, so a comparison with the expected label fails with a
// readable message instead of following a null pointer.
QString chipText(QWidget* root, const QString& key) {
  auto* chip = vexa::ui::testing::findByKey<TalvoChip>(root, key);
  return chip ? chip->fields().label : QString();
}

// Runs one table of store records through the parser and a second table of byte counts through the
// size text. It uses plain TEST: neither the fake backend nor a store is needed for these pure
// conversions.
TEST(OfflineDownloadItem, ReadsRecordsAsTheListShowsThem) {
  // The record says can_open is false on purpose: the loop below expects the parsed book to be
  // openable all the same, so the stored flag must not decide it.
  const Json book{{"id", 7}, {"name", "Anatomy"}, {"can_open", false}};
  const QByteArray picture("thumbnail");
  // One record and what must come out of it. An empty size means the parser must report no size at
  // all, which is different from a size of zero.
  struct Case {
    const char* name;
    Json record;
    bool hasBook, blocked, hasCover;
    std::optional<qint64> size;
  };
  // The two cover lengths straddle the limit: 90112 base64 characters are 22528 groups of four, or
  // 67584 bytes, and 90116 is one group more. Both are whole groups, so the second is refused for
  // its length and not for bad encoding. A size given as text is dropped rather than converted. A
  // record without a usable book counts as blocked, even where it says "blocked": false itself.
  const Case cases[] = {
      {"plain", Json{{"book", book}, {"source_bytes", 1572864}}, true, false, false, 1572864},
      {"blocked with cover",
       Json{{"book", book}, {"blocked", true}, {"cover_base64", picture.toBase64().toStdString()}},
       true, true, true, std::nullopt},
      {"cover at the limit", Json{{"book", book}, {"cover_base64", std::string(90112, 'A')}}, true, false,
       true, std::nullopt},
      {"cover over the limit", Json{{"book", book}, {"cover_base64", std::string(90116, 'A')}}, true,
       false, false, std::nullopt},
      {"size as text", Json{{"book", book}, {"source_bytes", "12"}}, true, false, false, std::nullopt},
      {"book not a map", Json{{"book", "Anatomy"}, {"source_bytes", 10}}, false, true, false, std::nullopt},
      {"no book", Json{{"blocked", false}}, false, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OfflineDownload item = OfflineDownload::fromRecord(c.record);
    EXPECT_EQ(item.book.has_value(), c.hasBook);
    EXPECT_EQ(item.blocked, c.blocked);
    EXPECT_EQ(item.cover.has_value(), c.hasCover);
    EXPECT_EQ(item.sourceBytes, c.size);
    if (item.book) {
      EXPECT_TRUE(item.book->canOpen);  // a download always offers its book
      EXPECT_EQ(item.book->pdfTransport, BookPdfTransport::remote);
    }
  }
  // The table checks just whether a cover is there; this compares the bytes, which must survive
  // the way through base64 unchanged.
  EXPECT_EQ(OfflineDownload::fromRecord(cases[1].record).cover, picture);
  // Below a mebibyte the size reads in kilobytes, so a small file never shows as nothing.
  const struct {
    // The values sit around the change of unit. 1572864 / 1048576 is 1.5, and 1048576 is the first
    // size shown in MiB. One byte less is 1023.999 KB and reads 1024 KB; 5000 bytes are 4.88 KB
    // and read 5, and 100 bytes read 1 KB instead of 0. Zero itself stays 0 KB.
    qint64 bytes;
    const char* text;
  } sizes[] = {{1572864, "1.5 MiB"}, {1048576, "1.0 MiB"}, {1048575, "1024 KB"}, {5000, "5 KB"},
               {100, "1 KB"},        {0, "0 KB"}};
  for (const auto& size : sizes) EXPECT_EQ(offlineSizeText(size.bytes), QString::fromLatin1(size.text)) << size.bytes;
}

// Builds the content widget directly, with a loader that notes each id it is asked for, so the
// number of requests can be counted without a page or a store.
TEST_F(OfflineBooksTest, CoversAreAskedAgainOnlyAfterAReload) {
  // A real PNG encoded in memory, because the card has to decode what the loader returns before it
  // can show a picture.
  QImage red(8, 12, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  std::vector<qint64> asked;
  TalvoOfflineBooksContent::Actions actions;
  // The coroutine never suspends, so each id is noted before the call returns and the counts below
  // can be checked without waiting. The vector is declared before the content and so outlives the
  // loader that refers to it.
  actions.coverLoader = [&asked, png](qint64 id, QString) -> QCoro::Task<std::optional<QByteArray>> {
    asked.push_back(id);
    // Book 2 is asked for but gets nothing, which gives the case of a failed cover beside the
    // successful one.
    co_return id == 1 ? std::optional<QByteArray>(png) : std::nullopt;
  };
  const auto record = [](int id, const char* cover) {
    return Json{{"book", {{"id", id}, {"name", "Book " + std::to_string(id)}, {"cover_image", cover}}}};
  };
  // Three books for three outcomes: a cover that arrives, a cover that is asked for and does not
  // arrive, and no cover address.
  std::vector<Json> records = {record(1, "https://cdn.test/1.png"), record(2, "https://cdn.test/2.png"),
                               record(3, "")};
  TalvoOfflineBooksContent content({records, false, false, 1}, actions);
  EXPECT_EQ(asked, (std::vector<qint64>{1, 2}));  // a book without a cover address asks nothing
  // The search and the filter both still match all three books, so the list is worked through
  // again without any book dropping out. Neither step, nor new inputs under generation 1, may ask
  // for a cover again.
  content.setSearchText(QStringLiteral("book"));
  content.selectFilter(OfflineCatalogFilter::ready);
  content.setInputs({records, true, false, 1});
  EXPECT_EQ(asked.size(), 2u);  // the same generation keeps its covers
  content.setInputs({records, false, false, 2});
  // Generation 2 asks once more for both addresses: 2 earlier requests and 2 new ones make 4.
  EXPECT_EQ(asked.size(), 4u);
  // The loader has already answered, but the picture may reach the card later, so events are
  // pumped until it shows.
  ASSERT_TRUE(pumpUntil([&] {
    for (TalvoOfflineBookCard* card : content.cards())
      if (card->item().book->id == 1) return card->cover()->showsPicture();
    return false;
  }));
  // Checked after the first picture has appeared, when the others have had the same chance to show
  // one.
  for (TalvoOfflineBookCard* card : content.cards())
    if (card->item().book->id != 1) EXPECT_FALSE(card->cover()->showsPicture());
}

// Three downloads with one blocked give both kinds of card. The names are chosen so that "pharm"
// matches one ready and one blocked book, which lets search and filter be told apart.
TEST_F(OfflineBooksTest, ListsDownloadsWithCountsSearchAndFilters) {
  const int large = download(0, QStringLiteral("Organic Chemistry"), 1572864);
  const int blocked = download(1, QStringLiteral("Clinical Pharmacy"));
  download(2, QStringLiteral("Pharmacology Basics"));
  // Blocked before the page opens, so that its first read already finds the block.
  block(blocked);
  open();
  ASSERT_NE(content(), nullptr);
  EXPECT_EQ(titles().size(), 3);
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-ready-count")), QStringLiteral("Ready offline · 2"));
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-attention-count")),
            QStringLiteral("Needs connection · 1"));

  // The size is wrapped in the Unicode left-to-right isolate and its closing mark, which keep
  // number and unit in order inside right-to-left text. They are part of the label, so a
  // comparison with the bare text would fail.
  EXPECT_EQ(textOf(cardOf(large), QStringLiteral("offline-card-size")),
            QChar(0x2066) + QStringLiteral("1.5 MiB") + QChar(0x2069));
  // A download that is ready carries no status line at all, rather than an empty one.
  EXPECT_EQ(find(cardOf(large), QStringLiteral("offline-card-status")), nullptr);
  for (TalvoOfflineBookCard* card : content()->cards()) {
    if (card->item().book->id != blocked) continue;
    EXPECT_EQ(textOf(card, QStringLiteral("offline-card-status")), QStringLiteral("Connect to verify access"));
    EXPECT_EQ(chipText(card, QStringLiteral("offline-card-chip")), QStringLiteral("Needs connection"));
  }
  // The covers the download stored are shown.
  EXPECT_TRUE(waitFor([&] { return cardOf(large)->cover()->showsPicture(); }));

  // A search and a filter applied together, with the titles expected in alphabetical order because
  // titles() sorts them.
  struct Case {
    QString query;
    OfflineCatalogFilter filter;
    QStringList shown;
  };
  // The query is trimmed and its case ignored: "  PHARM " finds both pharmacy titles, and three
  // spaces find everything. Search and filter must both match, so "organic" under attention finds
  // nothing, since that book is ready.
  const Case cases[] = {
      {QStringLiteral("   "), OfflineCatalogFilter::all,
       {QStringLiteral("Clinical Pharmacy"), QStringLiteral("Organic Chemistry"), QStringLiteral("Pharmacology Basics")}},
      {QStringLiteral("  PHARM "), OfflineCatalogFilter::all,
       {QStringLiteral("Clinical Pharmacy"), QStringLiteral("Pharmacology Basics")}},
      {QStringLiteral("pharm"), OfflineCatalogFilter::ready, {QStringLiteral("Pharmacology Basics")}},
      {QString(), OfflineCatalogFilter::attention, {QStringLiteral("Clinical Pharmacy")}},
      {QStringLiteral("organic"), OfflineCatalogFilter::attention, {}},
  };
  // Each case sets both values on the same content, so nothing carries over from the case before.
  // The last one leaves "organic" and the attention filter in place, and the reload below depends
  // on that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    content()->setSearchText(c.query);
    content()->selectFilter(c.filter);
    EXPECT_EQ(titles(), c.shown);
    EXPECT_EQ(find(content(), QStringLiteral("offline-no-match")) != nullptr, c.shown.isEmpty());
    // The clear button follows the raw text, not the trimmed one: with three spaces the whole list
    // is shown and the button is there too. Visibility is taken relative to the content, so it
    // does not depend on the window being on screen.
    EXPECT_EQ(find(content(), QStringLiteral("offline-search-clear"))->isVisibleTo(content()),
              !c.query.isEmpty());
  }
  // The header still counts every download, and search and filter survive a reload.
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-ready-count")), QStringLiteral("Ready offline · 2"));
  page->_reload();
  // Still no titles after the reload, because "organic" and the attention filter still apply; had
  // either been reset, a book would show.
  ASSERT_TRUE(waitFor([this] { return page->lastList() && content() && titles().isEmpty(); }));
  EXPECT_EQ(content()->filter(), OfflineCatalogFilter::attention);
  vexa::ui::testing::tap(find(content(), QStringLiteral("offline-search-clear")));
  // Clearing the search leaves the filter alone, so the blocked book shows and not all three.
  EXPECT_EQ(titles(), QStringList{QStringLiteral("Clinical Pharmacy")});
}

// Takes one page from the error state to the empty state by signing in, without reopening it.
TEST_F(OfflineBooksTest, EmptyAndErrorStates) {
  // Has to come before the page opens, because the fixture has already signed the student in and
  // the first read would otherwise succeed.
  runTask(AppBloc::userCubit().onDeleteUser());
  open();
  // Read while signed out: the repository's authentication failure.
  EXPECT_EQ(page->body()->objectName(), QStringLiteral("offline-books-error"));
  runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                         QString::fromLatin1(fake_backend::demo::kPassword)));
  // No reload is called here: the change of user alone makes the page read again. The body is
  // fetched on each pass since the state change replaces it.
  ASSERT_TRUE(waitFor([this] { return page->body()->objectName() == QLatin1String("offline-books-empty"); }));
  auto* empty = qobject_cast<TalvoEmptyState*>(page->body());
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty->illustration(), nullptr);
}

TEST_F(OfflineBooksTest, SigningOutEmptiesThePageAtOnce) {
  const int book = download(0, QStringLiteral("Organic Chemistry"));
  open();
  ASSERT_NE(content(), nullptr);
  // Taken before signing out, so that the check below can tell one step of the counter from none
  // or several.
  const int before = page->requestCounter();
  runTask(AppBloc::userCubit().onDeleteUser());
  // No read is awaited: the empty state is there before any event is processed.
  EXPECT_EQ(page->body()->objectName(), QStringLiteral("offline-books-empty"));
  EXPECT_FALSE(page->lastList());
  EXPECT_EQ(page->requestCounter(), before + 1);
  // The page forgets the list, but the files stay on disk for the next sign-in. The lookup names
  // the demo student's store by a fixed id and works while nobody is signed in.
  EXPECT_TRUE(stored(book)) << "signing out touched the store";
}

// Three removals that differ in what happens while the dialog is open: it is cancelled, the token
// is renewed, or another member signs in. The first and the last must leave the book in the store.
TEST_F(OfflineBooksTest, RemovalGoesThroughTheDialog) {
  const int first = download(0, QStringLiteral("Organic Chemistry"));
  const int second = download(1, QStringLiteral("Clinical Pharmacy"));
  open();
  ASSERT_EQ(titles().size(), 2);

  // Cancelled: nothing happens.
  detach(page->_remove(cardOf(first)->item().book.value()), QStringLiteral("remove"));
  // The removal was started without waiting for it, because it cannot finish until this test
  // answers its dialog.
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-cancel")); }));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-cancel")));
  // Lets the cancelled task run to its end; checked earlier, the book would still be there
  // whatever the page was about to do.
  settle();
  EXPECT_TRUE(stored(first));

  // A renewed token of the same member still removes.
  Books book = cardOf(first)->item().book.value();
  detach(page->_remove(book), QStringLiteral("remove"));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  EXPECT_EQ(textOf(window.get(), QStringLiteral("talvo-confirm-message")),
            QStringLiteral("Only the downloaded book will be removed. Your notes and drawings will be kept."));
  // Changes the token and keeps the id while the dialog waits. The removal must compare the member
  // and not the whole credentials, or a routine renewal would drop it.
  renewToken();
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([this] { return content() && titles().size() == 1; }));
  EXPECT_FALSE(stored(first));

  // Another member signed in while the dialog is open: the removal is dropped.
  book = cardOf(second)->item().book.value();
  detach(page->_remove(book), QStringLiteral("remove"));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  // Kept so that the first member can be signed in again after the switch.
  const UserModel signedIn = *AppBloc::userCubit().state();
  switchMember();
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  // A dropped removal leaves no sign to wait for, so pending work is run through before the store
  // is looked at.
  settle();
  runTask(AppBloc::userCubit().onSaveUser(signedIn));
  EXPECT_TRUE(stored(second));
}

// The failure is brought about between the question and the answer, so that the list and the
// dialog work normally and the removal itself is what fails.
TEST_F(OfflineBooksTest, AFailedRemovalShowsTheSnackBarAndKeepsTheList) {
  const int book = download(0, QStringLiteral("Organic Chemistry"));
  open();
  ASSERT_EQ(titles().size(), 1);
  detach(page->_remove(content()->cards().value(0)->item().book.value()), QStringLiteral("remove"));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  pageRepository->dispose();  // every later store access of the page fails
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("offline-remove-failed")); }));
  EXPECT_EQ(titles().size(), 1);
  // Asked through a separate store object on the same folder, which still works although the
  // page's own repository has been disposed.
  EXPECT_TRUE(stored(book));
}

// The keys of the options menu a card's button opens, the menu left open.
QStringList optionsOf(QWidget* window, TalvoOfflineBookCard* card) {
  // Without a card, a button or a menu the list stays empty, so the caller's comparison fails
  // instead of crashing.
  QStringList keys;
  QWidget* button = card ? vexa::ui::testing::findByKey<QWidget>(card, QStringLiteral("offline-card-menu")) : nullptr;
  if (!button) return keys;
  vexa::ui::testing::tap(button);
  QWidget* menu = nullptr;
  if (!pumpUntil([&] { return (menu = vexa::ui::testing::findByKey<QWidget>(window, QStringLiteral("vexa-popup-menu"))); }))
    return keys;
  // The order comes from this list and not from the menu's layout. Entries with other keys are not
  // reported.
  for (const char* key : {"offline-card-download-again", "offline-card-remove"})
    if (vexa::ui::testing::findByKey<QWidget>(menu, QString::fromLatin1(key))) keys << QString::fromLatin1(key);
  return keys;
}

// One intact book, one whose source file is damaged and one whose record is damaged. The last two
// both need attention but offer different ways out: the readable record allows a new download, the
// unreadable one just removal.
TEST_F(OfflineBooksTest, ADamagedDownloadIsShownAsSuchAndCanBeDownloadedAgainOrRemoved) {
  const int whole = download(0, QStringLiteral("Organic Chemistry"));
  const int flipped = download(1, QStringLiteral("Clinical Pharmacy"));
  const int unreadable = download(2, QStringLiteral("Pharmacology Basics"));
  // The record as it was before the damage, held for comparison with the one that the new download
  // leaves.
  const std::optional<Json> kept = runTask(demoStore()->load(flipped));
  ASSERT_TRUE(kept);
  const QString digest = QString::fromStdString(kept->at("source_sha256").get<std::string>());
  // A disk fault in one book's file, found when it is read; another's record no longer reads.
  damage(filesOf(QStringLiteral("book-%1-*.source").arg(flipped)).value(0), 200);
  // Confirms that four changed bytes are enough for the store to refuse the source, before the
  // page is asked to show it.
  EXPECT_ANY_THROW(runTask(demoStore()->source(flipped, digest)));
  damage(QStringLiteral("book-%1.record").arg(unreadable), 40);
  open();
  ASSERT_NE(content(), nullptr);
  // The download whose record does not read keeps its card; otherwise it would take up space with
  // no way to remove it.
  ASSERT_EQ(content()->cards().size(), 3);
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-ready-count")), QStringLiteral("Ready offline · 1"));
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-attention-count")),
            QStringLiteral("Needs connection · 2"));
  const QString damagedText = QStringLiteral("This download is damaged and cannot be opened offline.");
  EXPECT_EQ(find(cardOf(whole), QStringLiteral("offline-card-status")), nullptr);
  EXPECT_EQ(textOf(cardOf(flipped), QStringLiteral("offline-card-status")), damagedText);
  EXPECT_EQ(chipText(cardOf(flipped), QStringLiteral("offline-card-chip")), QStringLiteral("Needs connection"));
  // This card has no book, so cardOf() cannot find it and it is looked up by its own key. It still
  // knows the book's id, which the removal needs.
  auto* nameless = find<TalvoOfflineBookCard>(content(), QStringLiteral("offline-card-unavailable"));
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(nameless->item().bookId, std::optional<qint64>(unreadable));
  EXPECT_EQ(textOf(nameless, QStringLiteral("offline-card-title")), QStringLiteral("Download unavailable"));
  EXPECT_EQ(textOf(nameless, QStringLiteral("offline-card-status")), damagedText);
  auto* openButton = find<TalvoStyledButton>(nameless, QStringLiteral("offline-card-open"));
  ASSERT_NE(openButton, nullptr);
  // The open button stays on the card and does not respond, rather than being left out.
  EXPECT_FALSE(openButton->isTappable());

  // The record that cannot be read goes, with every file of its book, through the usual dialog.
  ASSERT_EQ(optionsOf(window.get(), nameless), QStringList{QStringLiteral("offline-card-remove")});
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("offline-card-remove")));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([this] { return content() && content()->cards().size() == 2; }));
  EXPECT_TRUE(filesOf(QStringLiteral("book-%1*").arg(unreadable)).isEmpty());
  EXPECT_EQ(find(content(), QStringLiteral("offline-card-unavailable")), nullptr);

  // Downloading the damaged copy again: without the server it stays damaged and says why.
  fake_backend::ScriptedFailure down;
  // Just the source route is made to fail, so the page meets the error while fetching the file
  // itself.
  down.status = 503;
  backend_->scriptFailure("GET /api/v2/quillary/books/{id}/source", down);
  ASSERT_EQ(optionsOf(window.get(), cardOf(flipped)),
            (QStringList{QStringLiteral("offline-card-download-again"), QStringLiteral("offline-card-remove")}));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("offline-card-download-again")));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("offline-download-again-failed")); }));
  // The failed attempt must change nothing: the card is still marked as damaged and the store
  // still refuses the bytes.
  EXPECT_TRUE(cardOf(flipped)->item().damaged);
  EXPECT_ANY_THROW(runTask(demoStore()->source(flipped, digest)));

  // With it, the book is fetched afresh: whole, under its name, with the notes' record as it was.
  backend_->clearFailures();
  ASSERT_TRUE(optionsOf(window.get(), cardOf(flipped)).contains(QStringLiteral("offline-card-download-again")));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("offline-card-download-again")));
  // The reload may build new content, so both the content and the card are looked up on each pass
  // and may be missing for a while.
  ASSERT_TRUE(waitFor([&] { return content() && cardOf(flipped) && !cardOf(flipped)->item().damaged; }));
  EXPECT_EQ(textOf(cardOf(flipped), QStringLiteral("offline-card-title")), QStringLiteral("Clinical Pharmacy"));
  EXPECT_EQ(find(cardOf(flipped), QStringLiteral("offline-card-status")), nullptr);
  EXPECT_EQ(chipText(content(), QStringLiteral("offline-ready-count")), QStringLiteral("Ready offline · 2"));
  // The backend still serves the same bytes, so the fresh copy has to hash to the digest recorded
  // before the damage.
  EXPECT_EQ(hexSha256(runTask(demoStore()->source(flipped, digest))), digest);
  const std::optional<Json> again = runTask(demoStore()->load(flipped));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("manifest"), kept->at("manifest"));
  // A download consists of three files; a fourth would be a remainder of the damaged copy.
  EXPECT_EQ(filesOf(QStringLiteral("book-%1*").arg(flipped)).size(), 3);
}

// The room a damaged download takes must count against the limit and be recoverable from the page,
// while a file that is no download must do neither.
TEST_F(OfflineBooksTest, TheSpaceLimitCountsWhatThePageListsAndRemovingItFreesTheRoom) {
  const int damaged = download(0, QStringLiteral("Organic Chemistry"));
  // Sparse files stand in for a full folder: the damaged download's source at 2 GiB less
  // 1 MiB, and a stray file of 2 GiB that is no download at all.
  const QString source = folder() + QLatin1Char('/') + filesOf(QStringLiteral("book-%1-*.source").arg(damaged)).value(0);
  // The size becomes 2147483648 - 1048576 = 2146435072 bytes. Growing a file this way writes no
  // data, so the test does not fill a real disk where sparse files are supported.
  ASSERT_TRUE(QFile(source).resize(2147483648LL - 1048576));
  QFile stray(folder() + QStringLiteral("/stray"));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  ASSERT_TRUE(stray.resize(2147483648LL));
  stray.close();
  damage(QStringLiteral("book-%1.record").arg(damaged), 40);
  // Turns an attempted download into a word: the store's error code, or "stored". Exceptions of
  // other types pass through and fail the test.
  const auto outcome = [this](size_t index) {
    try {
      download(index, QStringLiteral("Clinical Pharmacy"));
    } catch (const TalvoOfflineException& failure) {
      return failure.code();
    }
    return QStringLiteral("stored");
  };
  EXPECT_EQ(outcome(1), QStringLiteral("storage_full"));

  // What takes the room is on the page, and removing it there makes the room.
  open();
  ASSERT_NE(content(), nullptr);
  // One card: the stray file is not listed, and the refused download has left no entry.
  ASSERT_EQ(content()->cards().size(), 1);
  auto* card = find<TalvoOfflineBookCard>(content(), QStringLiteral("offline-card-unavailable"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->item().bookId, std::optional<qint64>(damaged));
  ASSERT_TRUE(optionsOf(window.get(), card).contains(QStringLiteral("offline-card-remove")));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("offline-card-remove")));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([this] { return page->body()->objectName() == QLatin1String("offline-books-empty"); }));
  // The same download that was refused before. The stray file is still there and is larger than
  // the one removed, so this could not succeed if it were counted.
  EXPECT_EQ(outcome(1), QStringLiteral("stored"));
  EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/stray")));
}

TEST_F(OfflineBooksTest, DownloadsWhoseKeyIsLostCanBeRemovedAndTheBooksDownloadedAgain) {
  download(0, QStringLiteral("Organic Chemistry"));
  download(1, QStringLiteral("Clinical Pharmacy"));
  // Another keyring answered this run: the records are there, the key that reads them is not.
  runTask(storage->remove(QStringLiteral("talvo.offline.key.") + demoStore()->storeNamespace()));
  // Opened after the key is gone, so the very first read meets records that it cannot decrypt.
  open();
  ASSERT_EQ(page->body()->objectName(), QStringLiteral("offline-books-error"));
  EXPECT_NE(find(page->body(), QStringLiteral("talvo-empty-action")), nullptr) << "trying again is no longer offered";
  auto* removal = find<TalvoStyledButton>(page->body(), QStringLiteral("offline-remove-unreadable"));
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->accessibleName(), QStringLiteral("Remove unreadable downloads"));

  // Cancelled: nothing is removed.
  vexa::ui::testing::tap(removal);
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-cancel")); }));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-cancel")));
  settle();
  // Two books with three files each make six, so cancelling has removed nothing.
  ASSERT_EQ(filesOf(QStringLiteral("book-*")).size(), 6);

  // The button is looked up again instead of reusing the earlier pointer, since the body may have
  // been rebuilt in the meantime.
  vexa::ui::testing::tap(find(page->body(), QStringLiteral("offline-remove-unreadable")));
  ASSERT_TRUE(waitFor([this] { return find(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  EXPECT_EQ(textOf(window.get(), QStringLiteral("talvo-confirm-message")),
            QStringLiteral("All your downloads on this device will be removed. Your notes and drawings will be kept."));
  vexa::ui::testing::tap(find(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([this] { return page->body()->objectName() == QLatin1String("offline-books-empty"); }));
  EXPECT_TRUE(filesOf(QStringLiteral("book-*")).isEmpty()) << "their space is still taken";

  // Downloading from the library works as on a fresh device, and the page lists it.
  const int again = download(1, QStringLiteral("Clinical Pharmacy"));
  // The download went through another repository, so the page learns of it by reading again.
  runTask(page->_refresh());
  ASSERT_NE(content(), nullptr);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("Clinical Pharmacy")});
  EXPECT_TRUE(cardOf(again)->item().usable());
}

// A keyring that does not answer yet keeps the key safe: the downloads are not unreadable, so the
// page says the keyring is locked, offers no removal, and reads them again by itself once it
// answers.
TEST_F(OfflineBooksTest, ALockedKeyringIsSaidSoAndTheListComesBackWhenItAnswers) {
  // Stored while the keyring still answers, so that the key exists before access to it fails.
  download(0, QStringLiteral("Organic Chemistry"));
  storage->setFailing(true);
  open();
  ASSERT_EQ(page->body()->objectName(), QStringLiteral("offline-books-keyring-locked"));
  EXPECT_EQ(textOf(page->body(), QStringLiteral("talvo-empty-title")), QStringLiteral("Your keyring is locked"));
  // Searched in the whole window and not just in the body: offering removal here would invite the
  // student to delete books that can still be read.
  EXPECT_EQ(find(window.get(), QStringLiteral("offline-remove-unreadable")), nullptr);

  storage->setFailing(false);
  // The page's own timer reads again; it is let go at once rather than after its seconds, so a
  // loaded machine cannot outlast the wait.
  auto* again = page->body()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(again, nullptr) << "the page does not read again by itself";
  // With a single shot and no delay the timer fires once, on the next turn of the event loop.
  // Searching direct children finds the body's own timer and not one deeper in the page.
  again->setSingleShot(true);
  again->start(0);
  ASSERT_TRUE(waitFor([this] { return content() != nullptr; })) << "the downloads were not read again";
  EXPECT_EQ(titles(), QStringList{QStringLiteral("Organic Chemistry")});
  // The three files of the one book are all still there, so the locked state has cost nothing.
  EXPECT_EQ(filesOf(QStringLiteral("book-*")).size(), 3);
}

// Covers overlapping refreshes first, then one that fails, and in both the list already shown has
// to stay in place.
TEST_F(OfflineBooksTest, RefreshesKeepTheListAndTakeOnlyTheNewestRead) {
  download(0, QStringLiteral("Organic Chemistry"));
  open();
  ASSERT_EQ(titles().size(), 1);
  // Added behind the open page through another repository, so it cannot appear until a refresh
  // reads the store.
  download(1, QStringLiteral("Clinical Pharmacy"));
  // Two quick pulls: the list shown at the end is the second read's.
  QCoro::Task<void> first = page->_refresh();
  QCoro::Task<void> second = page->_refresh();
  // Looked for inside the content while both reads are pending: the list stays, with a bar, and is
  // not replaced by the spinner.
  EXPECT_NE(find(content(), QStringLiteral("offline-refresh-bar")), nullptr);
  // Both tasks are awaited, so a late end of the first read is covered as well. They are moved
  // because a task cannot be copied.
  runTask(std::move(first));
  runTask(std::move(second));
  settle();
  ASSERT_TRUE(page->lastList());
  EXPECT_EQ(page->lastList()->size(), 2u);
  EXPECT_EQ(titles().size(), 2);
  EXPECT_EQ(find(content(), QStringLiteral("offline-refresh-bar")), nullptr);

  // A failed refresh keeps the list and offers to retry.
  pageRepository->dispose();
  // The disposed repository makes the read fail, yet the task ends normally: the page turns the
  // failure into its retry notice instead of passing it on.
  runTask(page->_refresh());
  settle();
  ASSERT_NE(content(), nullptr);
  EXPECT_EQ(titles().size(), 2);
  EXPECT_NE(find(content(), QStringLiteral("offline-refresh-failed")), nullptr);
  EXPECT_NE(find(content(), QStringLiteral("offline-refresh-retry")), nullptr);
}

TEST_F(OfflineBooksTest, AListThatFitsShowsNoScrollBarAndAPullStillRefreshes) {
  download(0, QStringLiteral("Organic Chemistry"));
  open();
  ASSERT_EQ(titles().size(), 1);
  auto* scroll = find<vexa::ui::ScrollView>(content(), QStringLiteral("offline-books-scroll"));
  auto* pull = find<vexa::ui::RefreshIndicator>(content(), QStringLiteral("offline-books-pull"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(pull, nullptr);
  // The extents depend on the finished layout, so pending events are run first.
  settle();
  EXPECT_EQ(scroll->maxScrollExtent(), 0);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

  int started = 0;
  QObject::connect(pull, &vexa::ui::RefreshIndicator::refreshStarted, [&started] { ++started; });
  const QPointF at = QRectF(scroll->viewport()->rect()).center();
  // A delta of 120 is one notch of a usual mouse wheel, turned upwards. The list is already at its
  // top and has nowhere to go, so the movement counts as a pull.
  QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(0, 120), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // Delivered directly to the viewport and handled before the call returns, which is why the
  // counter can be checked on the next line.
  QCoreApplication::sendEvent(scroll->viewport(), &wheel);
  EXPECT_EQ(started, 1);
  // The page may build new content once the read is done.
  QPointer<vexa::ui::RefreshIndicator> held(pull);
  // The guarded pointer becomes null if the indicator is destroyed with the old content, and that
  // also counts as the end of the refresh.
  ASSERT_TRUE(waitFor([held] { return !held || !held->isRefreshing(); }));
}

// Changes the store while the reader covers the page, so the new state can reach the list just by
// the read made on returning.
TEST_F(OfflineBooksTest, ReturningFromTheReaderReloadsTheList) {
  const int book = download(0, QStringLiteral("Organic Chemistry"));
  open();
  TalvoOfflineBookCard* card = content()->cards().value(0);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(chipText(card, QStringLiteral("offline-card-chip")), QStringLiteral("Ready offline"));
  vexa::ui::testing::tap(find(card, QStringLiteral("offline-card-open")));
  // Two routes: the page itself and the reader on top of it.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
  EXPECT_EQ(navigator->currentRoute()->widget()->objectName(), QStringLiteral("BookReaderScreen"));
  block(book);
  navigator->pop();
  // The content may be missing or empty during the reload, and value(0) then gives a null card, so
  // the wait goes on instead of crashing.
  ASSERT_TRUE(waitFor([this, book] {
    TalvoOfflineBookCard* shown = content() ? content()->cards().value(0) : nullptr;
    return shown && shown->item().book->id == book && shown->item().blocked;
  }));
  // Fetched again because the reload may have replaced the card that the earlier pointer refers
  // to.
  card = content()->cards().value(0);
  EXPECT_EQ(chipText(card, QStringLiteral("offline-card-chip")), QStringLiteral("Needs connection"));
  EXPECT_EQ(textOf(card, QStringLiteral("offline-card-status")), QStringLiteral("Connect to verify access"));

  // Another member: nothing of the first account stays, and opening is refused.
  switchMember();
  // The other member has a store of their own with nothing in it, so the page ends in the empty
  // state and not in an error.
  ASSERT_TRUE(waitFor([this] { return page->body()->objectName() == QLatin1String("offline-books-empty"); }));
}

}  // namespace
}  // namespace talvo::testing
