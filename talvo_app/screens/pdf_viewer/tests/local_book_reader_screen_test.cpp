/*
 * Runs LocalBookReaderScreen against a fake editor engine and checks both what the screen sends
 * and what it shows. The fixture signs a demo member in and writes a small PDF; a test then
 * scripts engine replies, pushes the screen with show() and pumps Qt events through waitForCall()
 * until the wanted method is in the engine's call log. Replies meant for the opening have to be
 * scripted before show(), since the screen starts talking to the engine from there. The file
 * bytes, the member id, the key "local-book:17" and any older notes must agree between the screen
 * and answerPreparation(), because the object scope is computed from those four.
 */
#include "screens/pdf_viewer/local_book_reader_screen.h"

#include "editor/testing/editor_test_host.h"
#include "fake_backend/demo_data.h"
#include "platform/quillary/quillary_local_book.h"
#include "platform/quillary/talvo_legacy_import.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "screens/auth/tests/page_host.h"
#include "state/login_cubit.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace talvo::testing {
namespace {

using quillary_vexa::testing::EditorTestHost;
using quillary_vexa::testing::FakeQuillaryEngine;

// Gives null when the value holds something other than a map. The pointer leads into `value`, so
// the call record it came from has to stay alive while the map is read.
const vexa::EncodableMap* mapOf(const vexa::EncodableValue& value) {
  return std::get_if<vexa::EncodableMap>(&value);
}

// Tests presence alone: a key whose value is null still counts as present, which is stricter for
// the checks that expect no seed at all.
bool hasKey(const vexa::EncodableMap& map, const char* key) {
  return map.find(vexa::EncodableValue(std::string(key))) != map.end();
}

// A missing key and a value that is not a string both read as empty text, so comparing with a
// non-empty expectation fails the test in either case instead of throwing.
std::string stringAt(const vexa::EncodableMap& map, const char* key) {
  const auto found = map.find(vexa::EncodableValue(std::string(key)));
  if (found == map.end()) return {};
  const auto* text = std::get_if<std::string>(&found->second);
  return text ? *text : std::string();
}

class LocalBookReaderScreenTest : public PageTest {
 protected:
  // A fatal failure in here, also one raised inside signIn(), makes GoogleTest skip the test body,
  // so the tests may rely on the member and the file being there.
  void SetUp() override {
    PageTest::SetUp();
    setUpHolders();
    signIn();
    editors = std::make_unique<EditorTestHost>();
    // The first page view the host makes is editor 41.
    editors->engine.answerValue(FakeQuillaryEngine::editorChannel(41), "open",
                                vexa::EncodableValue(quillary_vexa::testing::defaultOpenState()));
    // Nine header bytes and 600 filler bytes, 609 in all. The same array is written to disk, fed
    // into the scope and compared with what the engine receives, so it must not change after this
    // point.
    pdf = QByteArray("%PDF-1.7\n") + QByteArray(600, 'p');
    QFile file(dir.filePath(QStringLiteral("Chemistry.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
  }
  // The editor host goes first, so it is destroyed while everything PageTest set up still stands.
  void TearDown() override {
    editors.reset();
    PageTest::TearDown();
  }

  // Runs the login to its end before checking the user state. SetUp uses it, and the sign-out test
  // calls it a second time to try to win access back.
  void signIn() {
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
  }

  // Id 17 is what makes the document key "local-book:17", which the scope, the preference key and
  // the expectations spell out by hand. Changing it here means changing it in those places too.
  Books localBook() const {
    Books book;
    book.id = 17;
    book.name = QStringLiteral("Chemistry");
    book.pdfFile = dir.filePath(QStringLiteral("Chemistry.pdf"));
    book.pdfTransport = BookPdfTransport::local;
    book.annotationOwnership = BookAnnotationOwnership::local;
    return book;
  }

  // The engine prepares a fresh object store for the scope the screen sends: the local
  // document's digest, the file's and the older notes' (`legacyXfdf`).
  void answerPreparation(const QString& legacyXfdf = {}) {
    // The scope comes from the same function and inputs as the real one rather than from fixed
    // strings. A test that stores older notes must therefore pass the identical XFDF text, or the
    // legacy part of the reply describes other notes.
    const quillary_vexa::QuillaryObjectScope scope =
        runTask(localBookScope(QString::number(fake_backend::demo::kMemberId),
                               QStringLiteral("local-book:17"), pdf, legacyXfdf));
    vexa::EncodableMap reply;
    reply[vexa::EncodableValue("token")] = vexa::EncodableValue(std::string(64, 'a'));
    vexa::EncodableMap scoped;
    scoped[vexa::EncodableValue("document")] = vexa::EncodableValue(scope.document.toStdString());
    scoped[vexa::EncodableValue("source")] = vexa::EncodableValue(scope.source.toStdString());
    scoped[vexa::EncodableValue("legacy")] = vexa::EncodableValue(scope.legacy.toStdString());
    reply[vexa::EncodableValue("scope")] = vexa::EncodableValue(std::move(scoped));
    reply[vexa::EncodableValue("root")] = vexa::EncodableValue();
    reply[vexa::EncodableValue("hasLegacyRecovery")] = vexa::EncodableValue(false);
    editors->engine.answerValue(FakeQuillaryEngine::editorChannel(41), "prepareAnnotationObjects",
                                vexa::EncodableValue(std::move(reply)));
  }

  // The route builder captures `book`, `services` and `screen` by reference, so it has to run
  // before this method returns. The returned pointer is not the caller's to delete: the screen is
  // built with the route's parent widget.
  LocalBookReaderScreen* show(Books book) {
    LocalBookReaderScreenServices services;
    services.editor.frames = &editors->frames;
    services.editor.timers = &editors->clock;
    // Hands out the fixture's own store, so notes a test puts into `preferences` before show() are
    // the ones the screen reads.
    services.preferences = [this] { return preferences; };
    LocalBookReaderScreen* screen = nullptr;
    (void)editors->navigator->push(std::make_unique<vexa::ui::PageRoute>([&](QWidget* parent) {
      screen = new LocalBookReaderScreen(book, parent, services);
      return screen;
    }));
    editors->settle();
    return screen;
  }

  // Spins until the engine saw `method` on the editor's channel.
  std::vector<FakeQuillaryEngine::Call> waitForCall(const std::string& method) {
    // The whole log for the method is returned, not just new entries, and a call already logged
    // ends the wait at once. After five seconds the result is simply empty, which is why callers
    // assert on its size before using front() or back().
    QElapsedTimer timer;
    timer.start();
    while (editors->engine.callsTo(method).empty() && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      editors->settle();
    }
    return editors->engine.callsTo(method);
  }

  std::unique_ptr<EditorTestHost> editors;
  std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
  QTemporaryDir dir;
  QByteArray pdf;
};

// A book without older notes must open with its own identity and its exact bytes, and with no
// trace of legacy seeding in the call.
TEST_F(LocalBookReaderScreenTest, OpensTheFileUnderItsLocalIdentityWithoutSeed) {
  answerPreparation();
  LocalBookReaderScreen* screen = show(localBook());
  ASSERT_TRUE(screen);
  const std::vector<FakeQuillaryEngine::Call> opens = waitForCall("open");
  ASSERT_EQ(opens.size(), 1u);
  const vexa::EncodableMap* open = mapOf(opens.front().argument);
  ASSERT_TRUE(open);
  EXPECT_EQ(stringAt(*open, "documentId"), "local-book:17");
  EXPECT_EQ(stringAt(*open, "memberId"), std::to_string(fake_backend::demo::kMemberId));
  // at() throws when "bytes" is absent, which GoogleTest reports as a failure; a value of another
  // type gives null and is caught by the next assertion.
  const auto bytes = std::get_if<std::vector<uint8_t>>(&open->at(vexa::EncodableValue(std::string("bytes"))));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())), pdf);
  // No older notes: nothing to seed the engine with.
  EXPECT_FALSE(hasKey(*open, "initialSnapshot"));
  EXPECT_FALSE(hasKey(*open, "legacyAdditions"));
  EXPECT_TRUE(editors->engine.callsTo("prepareLegacyInk").empty());
  // The notes live in the prepared object store of the local scope.
  const std::vector<FakeQuillaryEngine::Call> prepared = editors->engine.callsTo("prepareAnnotationObjects");
  // Read without waiting: the store must already have been asked for, exactly once, by the time
  // the wait for "open" returned.
  ASSERT_EQ(prepared.size(), 1u);
  const vexa::EncodableMap* preparation = mapOf(prepared.front().argument);
  ASSERT_TRUE(preparation);
  EXPECT_EQ(stringAt(*preparation, "documentId"), "local-book:17");
  ASSERT_TRUE(hasKey(*open, "annotationObjects"));
  // Once opened, access is applied: not suspended.
  const std::vector<FakeQuillaryEngine::Call> access = waitForCall("accessSuspended");
  ASSERT_FALSE(access.empty());
  EXPECT_EQ(access.back().argument, vexa::EncodableValue(false));
  EXPECT_FALSE(screen->accessEnded());
}

// Losing the user is final for a screen that is already open. It must suspend the engine, show the
// ended panel and keep both that way after a new login.
TEST_F(LocalBookReaderScreenTest, SignOutEndsAccessForGoodAndSuspendsTheEngine) {
  answerPreparation();
  LocalBookReaderScreen* screen = show(localBook());
  ASSERT_FALSE(waitForCall("accessSuspended").empty());
  // Opening has already logged an access call with the value false. Without clearing it, the next
  // wait would return at once with that old entry instead of the one caused by signing out.
  editors->engine.clearCalls();
  runTask(AppBloc::userCubit().onDeleteUser());
  const std::vector<FakeQuillaryEngine::Call> suspended = waitForCall("accessSuspended");
  ASSERT_EQ(suspended.size(), 1u);
  EXPECT_EQ(suspended.front().argument, vexa::EncodableValue(true));
  EXPECT_TRUE(screen->accessEnded());
  editors->settle();
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("localAccessEndedPanel")));
  // Signing in again does not give the book back.
  signIn();
  editors->settle();
  EXPECT_TRUE(screen->accessEnded());
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("localAccessEndedPanel")));
  // The log was cleared before the sign-out, so it holds the suspending call and whatever the
  // second login caused. A single false here would mean the engine had been given access again.
  for (const FakeQuillaryEngine::Call& call : editors->engine.callsTo("accessSuspended")) {
    EXPECT_EQ(call.argument, vexa::EncodableValue(true));
  }
}

TEST_F(LocalBookReaderScreenTest, RefusedAccessCallEndsAccess) {
  // If the engine refuses the access call, the screen cannot know that its access state took
  // effect, so it is expected to end access rather than leave the book readable.
  editors->engine.fail(FakeQuillaryEngine::editorChannel(41), "accessSuspended", "quillary_error", "refused");
  answerPreparation();
  LocalBookReaderScreen* screen = show(localBook());
  ASSERT_FALSE(waitForCall("accessSuspended").empty());
  editors->settle();
  EXPECT_TRUE(screen->accessEnded());
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("localAccessEndedPanel")));
}

// Notes found under the member's preference key are converted by the engine first, and the
// resulting archive must reach "open" unchanged under both seed keys.
TEST_F(LocalBookReaderScreenTest, OlderNotesOfTheMemberSeedTheEngine) {
  const QString xfdf = QStringLiteral(
      "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
      "<ink page=\"0\" rect=\"10,10,60,60\" color=\"#FF0000\" width=\"2\">"
      "<inklist><gesture>10,10;30,30;60,60</gesture></inklist></ink></annots></xfdf>");
  // The key joins a prefix, the member id and the document key, so notes kept for another member
  // or another book would not be picked up.
  preferences->setString(QStringLiteral("pdf_annotations:") + QString::number(fake_backend::demo::kMemberId) +
                             QStringLiteral(":local-book:17"),
                         xfdf);
  // The fake engine returns these bytes as they are; the test needs them merely to be recognisable
  // when they come back in the "open" argument.
  const QByteArray seed("QLRYANNO seeded archive");
  editors->engine.answerValue(FakeQuillaryEngine::editorChannel(41), "prepareLegacyInk",
                              vexa::EncodableValue(std::vector<uint8_t>(seed.begin(), seed.end())));
  answerPreparation(xfdf);
  show(localBook());
  const std::vector<FakeQuillaryEngine::Call> opens = waitForCall("open");
  ASSERT_EQ(opens.size(), 1u);
  ASSERT_EQ(editors->engine.callsTo("prepareLegacyInk").size(), 1u);
  const vexa::EncodableMap* open = mapOf(opens.front().argument);
  ASSERT_TRUE(open);
  const vexa::EncodableValue expected(std::vector<uint8_t>(seed.begin(), seed.end()));
  EXPECT_EQ(open->at(vexa::EncodableValue(std::string("initialSnapshot"))), expected);
  EXPECT_EQ(open->at(vexa::EncodableValue(std::string("legacyAdditions"))), expected);
}

// The notices under the reader, in the order shown.
QStringList noticesOf(const LocalBookReaderScreen* screen) {
  // A missing notice container gives an empty list, just like a container without labels, so an
  // expected notice fails as a plain list mismatch instead of a crash.
  QStringList texts;
  const QWidget* notices = screen->findChild<QWidget*>(QStringLiteral("localReaderNotices"));
  if (!notices) return texts;
  for (const QLabel* label : notices->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// How the engine answers the page boxes asked for once it refused a note's place.
struct PageGeometryCase {
  // Also becomes the suffix of the test's name, so it must be unique among the cases and made of
  // letters, digits or underscores.
  const char* name;
  // Called before the screen is shown, so the geometry reply is waiting when the refusal makes the
  // screen ask for it.
  std::function<void(FakeQuillaryEngine&, const std::string&)> answer;
};

class OlderNotesRefused : public LocalBookReaderScreenTest,
                          public ::testing::WithParamInterface<PageGeometryCase> {};

// Whatever the page boxes say, a refusal that cannot be pinned on a single note must cost the
// notes and not the book: it opens unseeded and one notice tells the reader.
TEST_P(OlderNotesRefused, TheBookOpensWithoutThemSayingSo) {
  // The note lies on its page, so the engine's refusal stands and nothing is sent again.
  const QString xfdf = QStringLiteral(
      "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
      "<ink page=\"0\" rect=\"10,10,60,60\" color=\"#FF0000\" width=\"2\">"
      "<inklist><gesture>10,10;30,30;60,60</gesture></inklist></ink></annots></xfdf>");
  preferences->setString(QStringLiteral("pdf_annotations:") + QString::number(fake_backend::demo::kMemberId) +
                             QStringLiteral(":local-book:17"),
                         xfdf);
  const std::string channel = FakeQuillaryEngine::editorChannel(41);
  editors->engine.fail(channel, "prepareLegacyInk", "quillary_error", "Invalid legacy ink record");
  GetParam().answer(editors->engine, channel);
  answerPreparation(xfdf);
  LocalBookReaderScreen* screen = show(localBook());
  const std::vector<FakeQuillaryEngine::Call> opens = waitForCall("open");
  ASSERT_EQ(opens.size(), 1u);
  // One geometry request and one conversion attempt: the screen looked for a note to leave out,
  // found none and did not repeat the same request.
  EXPECT_EQ(editors->engine.callsTo("legacyPageGeometry").size(), 1u);
  EXPECT_EQ(editors->engine.callsTo("prepareLegacyInk").size(), 1u);
  const vexa::EncodableMap* open = mapOf(opens.front().argument);
  ASSERT_TRUE(open);
  EXPECT_FALSE(hasKey(*open, "initialSnapshot"));
  EXPECT_FALSE(hasKey(*open, "legacyAdditions"));
  ASSERT_FALSE(waitForCall("accessSuspended").empty());
  editors->settle();
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(screen);
  EXPECT_EQ(noticesOf(screen), QStringList{strings.text(QString::fromUtf8(kLegacyRefusedNotice))});
  // The engine's message, "Invalid legacy ink record", contains these words, so this catches raw
  // engine text leaking into the notice.
  EXPECT_FALSE(noticesOf(screen).join(u' ').contains(QStringLiteral("legacy ink")));
}

INSTANTIATE_TEST_SUITE_P(
    PageBoxes, OlderNotesRefused,
    ::testing::Values(
        PageGeometryCase{"TheNoteLiesOnItsPage",
                         [](FakeQuillaryEngine& engine, const std::string& channel) {
                           // The box is 600 by 800 and the ink spans 10 to 60 both ways, so no
                           // note can be blamed for the refusal.
                           engine.answerValue(channel, "legacyPageGeometry",
                                              vexa::EncodableValue(vexa::EncodableList{vexa::EncodableValue(
                                                  std::vector<double>{0, 0, 600, 800, 0})}));
                         }},
        PageGeometryCase{"TheEngineCannotMeasureThePages",
                         [](FakeQuillaryEngine& engine, const std::string& channel) {
                           engine.fail(channel, "legacyPageGeometry", "quillary_error", "Cannot open PDF source");
                         }},
        PageGeometryCase{"ThePagesComeBackUnreadable",
                         [](FakeQuillaryEngine& engine, const std::string& channel) {
                           // Three numbers where the usable reply above has five, so the page's
                           // box cannot be read from it.
                           engine.answerValue(channel, "legacyPageGeometry",
                                              vexa::EncodableValue(vexa::EncodableList{
                                                  vexa::EncodableValue(std::vector<double>{0, 0, 600})}));
                         }}),
    [](const ::testing::TestParamInfo<PageGeometryCase>& info) { return std::string(info.param.name); });

// Walks the retry: both inks are sent, the engine refuses, the page box shows which one sticks
// out, and the remaining ink is sent again and seeds the book.
TEST_F(LocalBookReaderScreenTest, AnOlderNoteOffItsPageIsLeftOutAndTheOthersSeedTheEngine) {
  // Page 0 of the book is 600 by 800 units from its origin; the second ink reaches past it.
  const QString xfdf = QStringLiteral(
      "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
      "<ink page=\"0\" rect=\"10,10,60,60\" color=\"#FF0000\" width=\"2\">"
      "<inklist><gesture>10,10;30,30;60,60</gesture></inklist></ink>"
      "<ink page=\"0\" rect=\"500,10,700,60\" color=\"#FF0000\" width=\"2\">"
      "<inklist><gesture>500,10;700,60</gesture></inklist></ink></annots></xfdf>");
  preferences->setString(QStringLiteral("pdf_annotations:") + QString::number(fake_backend::demo::kMemberId) +
                             QStringLiteral(":local-book:17"),
                         xfdf);
  const std::string channel = FakeQuillaryEngine::editorChannel(41);
  // Holding the method lets the test answer the two calls differently, the first with an error and
  // the second with an archive; one scripted reply could not do that.
  editors->engine.hold(channel, "prepareLegacyInk");
  editors->engine.answerValue(channel, "legacyPageGeometry",
                              vexa::EncodableValue(vexa::EncodableList{
                                  vexa::EncodableValue(std::vector<double>{0, 0, 600, 800, 0})}));
  answerPreparation(xfdf);
  LocalBookReaderScreen* screen = show(localBook());
  // Counts the strokes in the given call, 0 being the first. at() throws if that call was not
  // made, so the log's size is asserted before each use.
  const auto strokesSent = [&](std::size_t call) {
    const auto calls = editors->engine.callsTo("prepareLegacyInk");
    const vexa::EncodableMap* sent = mapOf(calls.at(call).argument);
    return std::get<vexa::EncodableList>(sent->at(vexa::EncodableValue(std::string("strokes")))).size();
  };
  ASSERT_FALSE(waitForCall("prepareLegacyInk").empty());
  EXPECT_EQ(strokesSent(0), 2u);
  ASSERT_TRUE(editors->engine.release(channel, "prepareLegacyInk",
                                      vexa::MethodReply::Error("quillary_error",
                                                               "Legacy ink extends outside the visible page")));
  QElapsedTimer timer;
  timer.start();
  // waitForCall() would return immediately here because the first conversion is already logged.
  // The number of held calls dropped to zero with the release, so a rise marks the second attempt.
  while (editors->engine.waiting(channel, "prepareLegacyInk") == 0 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    editors->settle();
  }
  ASSERT_EQ(editors->engine.callsTo("prepareLegacyInk").size(), 2u);
  // The second ink runs from x 500 to 700 on a page 600 wide and is dropped; the first, from 10 to
  // 60, stays.
  EXPECT_EQ(strokesSent(1), 1u);
  const QByteArray seed("QLRYANNO seeded archive");
  ASSERT_TRUE(editors->engine.release(
      channel, "prepareLegacyInk",
      vexa::MethodReply::Success(vexa::EncodableValue(std::vector<uint8_t>(seed.begin(), seed.end())))));
  const std::vector<FakeQuillaryEngine::Call> opens = waitForCall("open");
  ASSERT_EQ(opens.size(), 1u);
  const vexa::EncodableMap* open = mapOf(opens.front().argument);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->at(vexa::EncodableValue(std::string("initialSnapshot"))),
            vexa::EncodableValue(std::vector<uint8_t>(seed.begin(), seed.end())));
  ASSERT_FALSE(waitForCall("accessSuspended").empty());
  editors->settle();
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(screen);
  // The partial notice, not the refused one: some of the older notes did reach the book.
  EXPECT_EQ(noticesOf(screen), QStringList{strings.text(QString::fromUtf8(kLegacyPartialNotice))});
}

TEST_F(LocalBookReaderScreenTest, NotesSetAsideByTheEngineAreToldUnderTheReader) {
  vexa::EncodableMap state = quillary_vexa::testing::defaultOpenState();
  // Starts from the default open reply and adds one flag, so the notice can be put down to that
  // flag alone.
  state[vexa::EncodableValue("localNotesSetAside")] = vexa::EncodableValue(true);
  editors->engine.answerValue(FakeQuillaryEngine::editorChannel(41), "open", vexa::EncodableValue(state));
  answerPreparation();
  LocalBookReaderScreen* screen = show(localBook());
  ASSERT_FALSE(waitForCall("accessSuspended").empty());
  editors->settle();
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(screen);
  EXPECT_EQ(noticesOf(screen), QStringList{strings.text(QString::fromUtf8(kLocalNotesSetAsideNotice))});
}

}  // namespace
}  // namespace talvo::testing
