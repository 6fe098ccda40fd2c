/*
 * Runs the home, notebook and folder holders against a fake backend and real preference storage.
 * Requests go out through the repositories, scripted delays and failures shape the replies, and
 * the tests then compare the published states with the lists. Much of it concerns timing: a reply
 * that is outdated or belongs to another account must not change what is shown. The session token,
 * the current user and the stored preferences are shared state, so the fixture sets them up before
 * each test and detaches the storage afterwards.
 */
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "repository/catalogue_repositories.h"
#include "state/folder_cubit.h"
#include "state/home_cubit.h"
#include "state/note_cubit.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/backend_fixture.h"
#include "utils/virtual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;
using testing::runTask;

// Must differ from the demo member's id, or SetUp would overwrite that member instead of adding a
// second one.
constexpr int kOtherMember = 2;

UserModel userOf(qint64 id, const std::string& token) {
  UserModel user;
  user.id = id;
  user.facilityId = 1;
  user.academicYearId = 1;
  user.token = QString::fromStdString(token);
  return user;
}

// Transport and annotation ownership are both set to local. The path comes from the id, so 501
// gives /tmp/501.pdf; no test here creates that file.
Books localBook(qint64 id, const char* name) {
  Books book;
  book.id = id;
  book.name = QString::fromLatin1(name);
  book.pdfFile = QStringLiteral("/tmp/%1.pdf").arg(id);
  book.pdfTransport = BookPdfTransport::local;
  book.annotationOwnership = BookAnnotationOwnership::local;
  return book;
}

Subjects localFolder(qint64 id, qint64 moduleId, const char* name) {
  Subjects folder;
  folder.id = id;
  folder.name = QString::fromLatin1(name);
  folder.moduleId = moduleId;
  folder.isLocal = true;
  return folder;
}

// With times set to 1 the script serves a single request and the next one gets the ordinary reply.
// Callers that leave out status and body want only a late reply, not a changed one.
fake_backend::ScriptedFailure delayed(std::chrono::milliseconds by, int status = 0,
                                      std::string body = {}) {
  fake_backend::ScriptedFailure slow;
  slow.delay = by;
  slow.status = status;
  slow.body = std::move(body);
  slow.times = 1;
  return slow;
}

// Preferences in a real file of a fresh folder, secure storage in memory, and a second
// member with one notebook of its own.
class BrowsingHoldersTest : public testing::BackendTest {
 protected:
  // The helper and the user value are process-wide, so they are pointed at fresh stores and
  // cleared here; otherwise one test would read what another left behind.
  void SetUp() override {
    BackendTest::SetUp();
    ASSERT_TRUE(folder_.isValid());
    preferences_ = std::make_shared<FilePreferencesStore>(folder_.filePath("preferences.json"));
    SharedValueHelper::init(preferences_, std::make_shared<MemorySecureStorage>());
    UserDataValue::instance().clearMemory();
    // The member is added before its token is issued below. Notebook 30 belongs to it alone, which
    // makes a mix-up of accounts visible in the list of ids.
    backend().withState([](fake_backend::BackendState& state) {
      fake_backend::Member other;
      other.id = kOtherMember;
      other.email = "other@talvo.test";
      other.facilityId = 1;
      other.academicYearId = 1;
      state.members[other.id] = other;
      state.notes[30] = {30,
                         other.id,
                         "Other's notebook",
                         false,
                         "2026-01-08T08:00:00.000Z",
                         "2026-01-08T08:00:00.000Z",
                         "",
                         ""};
    });
    demoToken_ = backend().issueToken(fake_backend::demo::kMemberId);
    otherToken_ = backend().issueToken(kOtherMember);
    session_.token = QString::fromStdString(demoToken_);
    user_ = userOf(fake_backend::demo::kMemberId, demoToken_);
  }
  // Detaches the process-wide helper from this test's stores before the base fixture is taken
  // down.
  void TearDown() override {
    SharedValueHelper::reset();
    BackendTest::TearDown();
  }

  QTemporaryDir folder_;
  std::shared_ptr<FilePreferencesStore> preferences_;
  std::string demoToken_, otherToken_;
  // The home holders read this through a lambda that captures the fixture, so assigning it in
  // mid-test acts as a change of account.
  std::optional<UserModel> user_;
};

// --- home ---

struct HomeLog {
  int success = 0;
};

// The first request is held for 400 ms while the second, sent after 100 ms, gets the normal reply
// with two modules. Applying the late empty reply as well would raise the count to 2 and leave no
// modules.
TEST_F(BrowsingHoldersTest, HomeAppliesOnlyTheNewestReply) {
  HomeCubit home([this] { return user_; });
  HomeLog log;
  auto subscription = home.listen([&log](const HomeState& state) {
    if (std::holds_alternative<HomeSuccess>(state)) ++log.success;
  });
  // The first request is answered late and with no modules at all.
  backend().scriptFailure(
      "GET /api/v2/home",
      delayed(400ms, 200, R"({"success":true,"data":{"banner":[],"modules":[]}})"));
  SharedTask<void> first(home.onLoad());
  // Gives the first request time to reach the backend and use up the single scripted delay, which
  // the second could otherwise take.
  pumpFor(100ms);
  SharedTask<void> second(home.onLoad());
  // Both loads are awaited, so the outdated reply has already come in when the checks run.
  runTask(second);
  runTask(first);
  EXPECT_EQ(log.success, 1);
  ASSERT_EQ(home.modules().size(), 2);
  EXPECT_EQ(home.banners().size(), 2);
  EXPECT_EQ(home.modules()[0].name, QStringLiteral("Pharmaceutical Chemistry"));
}

// The account changes at about 100 ms and the reply arrives at 300 ms. A dropped reply publishes
// neither success nor error, so the state stays at HomeLoading.
TEST_F(BrowsingHoldersTest, HomeDropsAReplyForAnotherAccount) {
  HomeCubit home([this] { return user_; });
  backend().scriptFailure("GET /api/v2/home", delayed(300ms));
  SharedTask<void> load(home.onLoad());
  pumpFor(100ms);
  user_ = userOf(kOtherMember, otherToken_);  // signed in as someone else meanwhile
  runTask(load);
  EXPECT_TRUE(std::holds_alternative<HomeLoading>(home.state()));
  EXPECT_TRUE(home.modules().isEmpty());
}

// A failed load has two outcomes. With modules already loaded the holder stays at HomeSuccess and
// only shows a toast; with none it ends in HomeError and shows the toast too.
TEST_F(BrowsingHoldersTest, HomeErrorKeepsCachedModulesAndToasts) {
  HomeCubit home([this] { return user_; });
  runTask(home.onLoad());
  ASSERT_TRUE(std::holds_alternative<HomeSuccess>(home.state()));
  const auto modules = home.modules();
  backend().scriptFailure("GET /api/v2/home",
                          testing::scriptedReply(200, R"({"success":false,"message":"Busy"})"));
  runTask(home.onLoad());
  EXPECT_TRUE(std::holds_alternative<HomeSuccess>(home.state()));
  EXPECT_EQ(home.modules(), modules);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("Busy"), ToastKind::error));

  // The scripted refusal is still in force, as it is not limited to one request like delayed(), so
  // the new holder meets the same message.
  HomeCubit fresh([this] { return user_; });
  runTask(fresh.onLoad());
  ASSERT_TRUE(std::holds_alternative<HomeError>(fresh.state()));
  EXPECT_EQ(std::get<HomeError>(fresh.state()).message, QStringLiteral("Busy"));
  EXPECT_EQ(toasts_.size(), 2u);
}

// A banner or module element that cannot be read fails the load as a refused reply does,
// instead of escaping the holder.
TEST_F(BrowsingHoldersTest, AnUnreadableHomeElementCountsAsAFailedLoad) {
  // All three are valid JSON with success set to true, so the failure has to come from reading an
  // element: a banner without order, a banner whose id is text, and a module with nothing but an
  // id.
  const char* unreadable[] = {
      R"({"success":true,"data":{"banner":[{"id":1,"image":"a.png"}],"modules":[]}})",
      R"({"success":true,"data":{"banner":[{"id":"1","image":"a.png","order":1}],"modules":[]}})",
      R"({"success":true,"data":{"banner":[],"modules":[{"id":1}]}})",
  };
  for (const char* body : unreadable) {
    // Toasts and scripts carry over between rounds; without clearing both, the count of one toast
    // would fail on the second body.
    toasts_.clear();
    backend().clearFailures();
    HomeCubit fresh([this] { return user_; });
    backend().scriptFailure("GET /api/v2/home", testing::scriptedReply(200, body));
    runTask(fresh.onLoad());
    ASSERT_TRUE(std::holds_alternative<HomeError>(fresh.state())) << body;
    EXPECT_TRUE(fresh.modules().isEmpty());
    ASSERT_EQ(toasts_.size(), 1u) << body;
    EXPECT_EQ(toasts_[0].second, ToastKind::error);
  }

  // The same kind of reply after a good load must leave the loaded modules in place.
  backend().clearFailures();
  HomeCubit home([this] { return user_; });
  runTask(home.onLoad());
  const auto modules = home.modules();
  ASSERT_EQ(modules.size(), 2);
  backend().scriptFailure("GET /api/v2/home", testing::scriptedReply(200, unreadable[0]));
  runTask(home.onLoad());
  EXPECT_TRUE(std::holds_alternative<HomeSuccess>(home.state()));
  EXPECT_EQ(home.modules(), modules);
}

// Expected order is the server's entries first and local ones after them: subjects 1, 2, then
// folder 9000; in subject 2, book 3 and then 501.
TEST_F(BrowsingHoldersTest, HomeMergesLocalFoldersAndBooksInOrder) {
  Subjects folder = localFolder(9000, 1, "My folder");
  // Folder 9000 gets books from two places: 700 sits inside the folder's own record, while 502 is
  // saved separately under module 1 and the folder's id. The merge puts 700 first and 502 second.
  folder.books = {localBook(700, "In folder")};
  ASSERT_TRUE(SharedValueHelper::saveLocalSubjects(1, {folder}));
  ASSERT_TRUE(SharedValueHelper::saveBooks(1, 2, localBook(501, "Imported")));
  ASSERT_TRUE(SharedValueHelper::saveBooks(1, 9000, localBook(502, "Added later")));

  HomeCubit home([this] { return user_; });
  runTask(home.onLoad());
  const ModuleModel& module = home.modules()[0];
  ASSERT_EQ(module.id, 1);
  ASSERT_EQ(module.subjects.size(), 3);
  EXPECT_EQ(module.subjects[0].id, 1);
  EXPECT_EQ(module.subjects[1].id, 2);
  EXPECT_EQ(module.subjects[2].id, 9000);
  EXPECT_TRUE(module.subjects[2].isLocal);
  ASSERT_EQ(module.subjects[1].books.size(), 2);
  EXPECT_EQ(module.subjects[1].books[0].id, 3);  // the server's book first
  EXPECT_EQ(module.subjects[1].books[1].id, 501);
  ASSERT_EQ(module.subjects[2].books.size(), 2);
  EXPECT_EQ(module.subjects[2].books[1].id, 502);

  // Adding a book must change the shown list at once, without a reload, and also write it to
  // storage. Subject 1 had no stored books, hence the count of 1.
  home.addBook(localBook(503, "Dropped in"), 1, 1);
  EXPECT_EQ(home.modules()[0].subjects[0].books.last().id, 503);
  EXPECT_EQ(SharedValueHelper::getBooks(1, 1)->size(), 1);
}

// The folder text does not parse at all, while the book text is valid JSON but an object instead
// of a list. Home ignores both and shows the server's data; the folder holder reports the bad
// folder text as an error.
TEST_F(BrowsingHoldersTest, CorruptLocalFoldersHideOnHomeButFailTheFolderHolder) {
  ASSERT_TRUE(preferences_->setString(SharedValueHelper::localSubjectsKey(1), "[not json"));
  ASSERT_TRUE(preferences_->setString(SharedValueHelper::booksKey(1, 2), "{}"));
  HomeCubit home([this] { return user_; });
  runTask(home.onLoad());
  ASSERT_TRUE(std::holds_alternative<HomeSuccess>(home.state()));
  EXPECT_EQ(home.modules()[0].subjects.size(), 2);           // the server's subjects only
  EXPECT_EQ(home.modules()[0].subjects[1].books.size(), 1);  // no local books either

  FolderCubit folders;
  runTask(folders.loadFolders(1));
  ASSERT_TRUE(std::holds_alternative<FolderError>(folders.state()));
  EXPECT_TRUE(std::get<FolderError>(folders.state())
                  .message.startsWith(QStringLiteral("Failed to load folders: ")));
}

// --- notebooks ---

class NoteHolderTest : public BrowsingHoldersTest {
 protected:
  // createNewNote is left unset, so a test that creates a notebook must supply it.
  static NoteCubit::Calls repositoryCalls() {
    NoteCubit::Calls calls;
    calls.getAllNotes = &NoteRepository::getAllNotes;
    calls.openNote = &NoteRepository::openNote;
    calls.updateMetadata = &NoteRepository::updateMetadata;
    return calls;
  }
  // The scope is worked out from the current user on each call, which is how the holder can notice
  // a change of account. Sign in first: the tests never ask for the first load, they just wait for
  // loaded.
  std::unique_ptr<NoteCubit> makeNotes(NoteCubit::Calls calls = repositoryCalls()) {
    auto scope = [this] {
      return NoteCubit::scopeOf(QStringLiteral("https://api.test/api/v2"), users_.state());
    };
    auto notes = std::make_unique<NoteCubit>(std::move(calls), scope, users_);
    // Cleared before subscribing, so states_ holds only what the new holder publishes from here
    // on, not what it did while being constructed.
    states_.clear();
    subscription_ = notes->listen([this](NoteState state) { states_.push_back(state); });
    return notes;
  }
  // The token is replaced before the user is saved. Saving the user makes a live holder reload,
  // and that request must already carry the new account's token.
  void signInAs(const UserModel& user) {
    session_.token = user.token;
    runTask(users_.onSaveUser(user));
  }
  static std::vector<qint64> ids(const NoteCubit& notes) {
    std::vector<qint64> result;
    for (const NoteModel& note : notes.notes()) result.push_back(note.id);
    return result;
  }

  // Holders keep using this cubit. They are local to each test and so are gone before the fixture
  // destroys it.
  UserCubit users_;
  std::vector<NoteState> states_;
  Subscription subscription_;
};

// The old refresh is answered after 400 ms, the switch comes at about 100 ms. The list has to be
// empty right after the switch, before any reply, and the states are exactly init, loading,
// loaded: the late reply adds none and does not bring back notebooks 1 and 2.
TEST_F(NoteHolderTest, AnAccountSwitchEmptiesAndReloadsAndDropsTheOldReply) {
  signInAs(*user_);
  auto notes = makeNotes();
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));
  EXPECT_EQ(ids(*notes), (std::vector<qint64>{1, 2}));

  backend().scriptFailure("GET /api/v1/notes", delayed(400ms));
  SharedTask<void> refresh(notes->loadNotes());  // the demo member's, answered late
  // Lets the old refresh take the one scripted delay, so the reload after the switch is answered
  // normally.
  pumpFor(100ms);
  states_.clear();
  signInAs(userOf(kOtherMember, otherToken_));
  EXPECT_TRUE(notes->notes().isEmpty());
  runTask(refresh);
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));
  EXPECT_EQ(ids(*notes), std::vector<qint64>{30});
  EXPECT_EQ(states_,
            (std::vector<NoteState>{NoteState::init, NoteState::loading, NoteState::loaded}));
}

TEST_F(NoteHolderTest, AFailedRefreshKeepsTheList) {
  // Scripted before the holder exists, because its first load starts without being asked.
  backend().scriptFailure("GET /api/v1/notes", testing::scriptedReply(500, ""));
  signInAs(*user_);
  auto empty = makeNotes();
  ASSERT_TRUE(pumpUntil([&] { return empty->state() == NoteState::faild; }));
  backend().clearFailures();

  auto notes = makeNotes();
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));
  backend().scriptFailure("GET /api/v1/notes", testing::scriptedReply(500, ""));
  // With a list in hand a failed refresh goes updating, then loaded, and never faild; the first
  // holder had nothing to keep and did end in faild.
  states_.clear();
  runTask(notes->loadNotes());
  EXPECT_EQ(states_, (std::vector<NoteState>{NoteState::updating, NoteState::loaded}));
  EXPECT_EQ(ids(*notes), (std::vector<qint64>{1, 2}));
}

TEST_F(NoteHolderTest, ListChangesPublishUpdatingThenLoaded) {
  signInAs(*user_);
  NoteModel created;
  created.id = 77;
  NoteCubit::Calls calls = repositoryCalls();
  // A coroutine lambda reads its captures from the closure, not from its own frame. The closure is
  // moved into the holder with the calls, so the note is still there when the body runs.
  calls.createNewNote = [created]() -> QCoro::Task<std::optional<NoteModel>> { co_return created; };
  auto notes = makeNotes(std::move(calls));
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));

  states_.clear();
  // A copy, since the call that follows changes the list this element comes from.
  NoteModel again = notes->notes()[0];
  notes->addNoteToList(again);  // known id: moved last, not doubled
  EXPECT_EQ(ids(*notes), (std::vector<qint64>{2, 1}));
  EXPECT_EQ(states_, (std::vector<NoteState>{NoteState::updating, NoteState::loaded}));

  // The new notebook is appended by the holder itself; the test does not call addNoteToList for
  // 77.
  auto made = runTask(notes->createNewNote());
  ASSERT_TRUE(made);
  EXPECT_EQ(ids(*notes), (std::vector<qint64>{2, 1, 77}));

  states_.clear();
  EXPECT_TRUE(runTask(notes->updateMetadata(1, QStringLiteral("Renamed"))));
  EXPECT_EQ(ids(*notes), (std::vector<qint64>{2, 1, 77}));  // replaced in place
  // The order is 2, 1, 77, so notebook 1 is at index 1.
  EXPECT_EQ(notes->notes()[1].title, QStringLiteral("Renamed"));
  EXPECT_EQ(states_, (std::vector<NoteState>{NoteState::updating, NoteState::loaded}));

  // A refused change returns false and leaves the holder at loaded, so the list stays usable.
  backend().scriptFailure("POST /api/v1/notes/{id}/metadata", testing::scriptedReply(500, ""));
  EXPECT_FALSE(runTask(notes->updateMetadata(2, std::nullopt, true)));
  EXPECT_EQ(notes->state(), NoteState::loaded);
}

// The reply for notebook 1 comes about 200 ms after the switch and is answered with nothing,
// because the account that asked is no longer signed in. The new member can still open its own
// notebook 30.
TEST_F(NoteHolderTest, OwnedCallsAnswerNothingForAnotherAccount) {
  signInAs(*user_);
  auto notes = makeNotes();
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));
  backend().scriptFailure("GET /api/v1/notes/open", delayed(300ms));
  SharedTask<std::optional<NoteModel>> opening(notes->openNote(QStringLiteral("1")));
  pumpFor(100ms);
  signInAs(userOf(kOtherMember, otherToken_));
  EXPECT_FALSE(runTask(opening));
  ASSERT_TRUE(pumpUntil([&] { return notes->state() == NoteState::loaded; }));
  EXPECT_TRUE(runTask(notes->openNote(QStringLiteral("30"))));

  runTask(users_.onDeleteUser());  // signed out: nothing is asked
  EXPECT_EQ(notes->state(), NoteState::init);
  // Emptied after signing out, so an entry found below could only come from the openNote call.
  backend().clearRequestLog();
  EXPECT_FALSE(runTask(notes->openNote(QStringLiteral("30"))));
  EXPECT_TRUE(backend().requestLog().empty());
}

// --- folders ---

class FolderHolderTest : public BrowsingHoldersTest {
 protected:
  // This clock stands still unless a test advances it, so folder ids and update times can be
  // predicted.
  VirtualClock clock_{QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC)};
};

// Both creates start before either is awaited. They must queue up: if each read the stored list
// and then wrote its own result, the second write would lose the first folder.
TEST_F(FolderHolderTest, TwoQuickCreatesStoreBothUnderDifferentIds) {
  FolderCubit folders(clock_);
  // The counter belongs to the class and keeps its value between tests, so only the difference is
  // compared.
  const int changesBefore = FolderCubit::changes().value();
  SharedTask<void> first(folders.createFolder(5, QStringLiteral("Anatomy")));
  SharedTask<void> second(folders.createFolder(5, QStringLiteral("Histology")));
  runTask(first);
  runTask(second);
  preferences_->reload();  // what the file holds
  const QList<Subjects> stored = SharedValueHelper::getLocalSubjects(5);
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].id, clock_.now().toMSecsSinceEpoch());
  // Ids are taken from the clock in milliseconds. With both creates at time T the first gets T,
  // and the second moves on to T + 1 instead of sharing the id.
  EXPECT_EQ(stored[1].id, stored[0].id + 1);  // same millisecond
  EXPECT_EQ(stored[1].name, QStringLiteral("Histology"));
  EXPECT_TRUE(stored[1].isLocal);
  EXPECT_EQ(stored[1].moduleId, 5);
  EXPECT_EQ(FolderCubit::changes().value(), changesBefore + 2);
  ASSERT_TRUE(std::holds_alternative<FolderLoaded>(folders.state()));
  EXPECT_EQ(std::get<FolderLoaded>(folders.state()).folders, stored);

  runTask(folders.deleteFolder(stored[0].id, 5));
  ASSERT_EQ(folders.folders().size(), 1);
  EXPECT_EQ(folders.folders()[0].id, stored[1].id);
}

// Two holders work on one stored list. The first still shows folder 1 after the second has deleted
// it, so the rename has to go by storage; it fails and does not bring the folder back.
TEST_F(FolderHolderTest, RenamingAFolderDeletedMeanwhileFails) {
  ASSERT_TRUE(SharedValueHelper::saveLocalSubjects(
      5, {localFolder(1, 5, "Old"), localFolder(2, 5, "Kept")}));
  FolderCubit shown(clock_);
  runTask(shown.loadFolders(5));
  FolderCubit other(clock_);  // the module page's own holder
  runTask(other.deleteFolder(1, 5));

  runTask(shown.renameFolder(1, QStringLiteral("New")));
  ASSERT_TRUE(std::holds_alternative<FolderError>(shown.state()));
  EXPECT_EQ(std::get<FolderError>(shown.state()).message,
            QStringLiteral("Failed to rename folder: Folder no longer exists"));
  ASSERT_EQ(SharedValueHelper::getLocalSubjects(5).size(), 1);

  // The same holder goes on working after the error. Both changes go to folder 2, now the only one
  // and so at index 0.
  runTask(shown.renameFolder(2, QStringLiteral("Renamed")));
  runTask(shown.addFileToFolder(2, localBook(9, "Scan")));
  const auto stored = SharedValueHelper::getLocalSubjects(5);
  EXPECT_EQ(stored[0].name, QStringLiteral("Renamed"));
  ASSERT_EQ(stored[0].books.size(), 1);
  EXPECT_EQ(stored[0].books[0].id, 9);
  // The update time is stored as local time, so the expected text is derived the same way: 09:30
  // UTC reads 11:30:00.000 on a machine at UTC+2.
  EXPECT_EQ(stored[0].updatedAt,
            clock_.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// Three creates run on one holder: no storage at all, storage that refuses the write, then working
// storage. Each failure has its own message, and neither may block the operations queued after it.
TEST_F(FolderHolderTest, StorageFailuresLeaveTheListAndTheChainGoesOn) {
  FolderCubit folders(clock_);
  SharedValueHelper::reset();
  runTask(folders.createFolder(5, QStringLiteral("A")));
  ASSERT_TRUE(std::holds_alternative<FolderError>(folders.state()));
  EXPECT_EQ(std::get<FolderError>(folders.state()).message,
            QStringLiteral("Failed to create folder: Folder storage unavailable"));

  auto refusing = std::make_shared<MemoryPreferencesStore>();
  refusing->setRefuseWrites(true);
  // The holder is not rebuilt; it picks up the new store through the helper on its next operation.
  SharedValueHelper::init(refusing, std::make_shared<MemorySecureStorage>());
  const int changesBefore = FolderCubit::changes().value();
  runTask(folders.createFolder(5, QStringLiteral("B")));
  EXPECT_EQ(std::get<FolderError>(folders.state()).message,
            QStringLiteral("Failed to create folder: Folder write failed"));
  EXPECT_TRUE(folders.folders().isEmpty());
  // A refused write must not be announced as a change, or other listeners would reload for
  // nothing.
  EXPECT_EQ(FolderCubit::changes().value(), changesBefore);

  refusing->setRefuseWrites(false);
  refusing->reload();  // storage never took the refused list
  runTask(folders.createFolder(5, QStringLiteral("C")));
  ASSERT_TRUE(std::holds_alternative<FolderLoaded>(folders.state()));
  // A count of 1 shows that neither of the failed folders, A and B, comes back with C.
  ASSERT_EQ(folders.folders().size(), 1);
  EXPECT_EQ(folders.folders()[0].name, QStringLiteral("C"));
}

}  // namespace
}  // namespace talvo
