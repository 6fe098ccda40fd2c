// A student's day in the real Talvo against the demo backend, in English and in Arabic: sign in,
// browse to the free book, mark it up, leave and reopen it, download it; then the same home
// folder with the server stopped (the offline copy opens with its notes), then with the server
// back (the notes sync with no conflict). Three runs of the program drive the screens (the
// "journey" road of the test driver); this side checks what the server holds between them and
// makes one contact sheet of the screenshots. Every request of a run names the interface's
// language in Accept-Language, and no screenshot of the Arabic day shows English of the
// program's own. The demo server keeps objects: the free book's notes go up as objects, the
// workbook's first as whole archives and, once it is opened again, as objects. Runs of their
// own write hundreds of pen strokes on the free book's objects and check that every one stays
// on the page; a longer one (a ctest test of its own) writes 2,500 and places eight photos.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

namespace talvo::testing {
namespace {

constexpr int kBookId = 1;
constexpr int kWorkbookId = 2;  // first on whole archives, promoted on its next opening
constexpr const char* kSnapshotRoute = "PUT /api/v2/quillary/books/{id}/snapshot";
constexpr const char* kObjectCommitRoute =
    "POST /api/v3/quillary/books/{id}/uploads/{lease}/commit";
constexpr const char* kObjectPutRoute =
    "PUT /api/v3/quillary/books/{id}/uploads/{lease}/objects/{sha256}";

// The requests of `route` for one book.
int requestsFor(const fake_backend::FakeBackend& backend, const char* route, int book) {
  const std::string prefix = "/books/" + std::to_string(book) + "/";
  int count = 0;
  for (const auto& request : backend.requestLog())
    if (request.route == route && request.path.find(prefix) != std::string::npos) ++count;
  return count;
}

// A port nobody listens on now, so a stopped server can start again where the app expects it.
uint16_t freePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

// Runs of the journey road and what each left behind.
class JourneyRun : public AppRunTest {
 protected:
  // One run of the journey road in `phase`; its result, notes and screenshots.
  std::map<std::string, std::string> RunPhase(const std::string& phase, const std::string& origin,
                                              std::chrono::seconds limit = 100s) {
    const std::string result = RunRoad(program_, "journey", suffix_, origin, limit, phase);
    EXPECT_EQ(result, "OK") << phase;
    const auto notes = Notes();
    // The Arabic run notes each screenshot that showed English of the program's own.
    for (const auto& [key, texts] : notes) {
      if (key.rfind("english_", 0) == 0)
        ADD_FAILURE() << phase << ": " << key.substr(8) << " shows English: " << texts;
    }
    // A stroke the page dropped and the road drew again: worth knowing when reading a slow run.
    if (notes.count("redrawn"))
      std::printf("%s: redrawn %s\n", phase.c_str(), notes.at("redrawn").c_str());
    return notes;
  }

  // The test app's bundle, and the demo backend started on a free port.
  std::unique_ptr<fake_backend::FakeBackend> Prepare() {
    program_ = MakeBundle(TALVO_STARTUP_TEST_APP);
    fake_backend::FakeBackend::Options options;
    options.port = freePort();
    options.keepsObjects = true;  // as the demo program serves
    options.noDelay = true;
    EXPECT_NE(options.port, 0);
    auto backend = std::make_unique<fake_backend::FakeBackend>(options);
    backend->start();
    return backend;
  }

  // Every request the backend saw asked for the interface's language; names those that did not.
  void ExpectTheLanguageOnEveryRequest(const fake_backend::FakeBackend& backend,
                                       const std::string& phase) {
    const std::vector<fake_backend::LoggedRequest> log = backend.requestLog();
    EXPECT_FALSE(log.empty()) << phase;
    std::set<std::string> without;
    for (const auto& request : log) {
      const std::string language = request.header("Accept-Language").value_or("none");
      if (language != suffix_)
        without.insert(request.method + " " + request.path + " (" + language + ")");
    }
    std::string named;
    for (const std::string& request : without) named += "\n  " + request;
    EXPECT_TRUE(without.empty()) << phase << ": sent without Accept-Language: " << suffix_ << named;
  }

  std::string suffix_;
  fs::path program_;
};

class JourneyTest : public JourneyRun, public ::testing::WithParamInterface<const char*> {
 protected:
  // Every journey screenshot of this language, in the order they were taken, on one sheet.
  void ContactSheet(const std::vector<std::string>& steps) {
    constexpr int kColumns = 4;
    constexpr int kThumbWidth = 400;
    constexpr int kThumbHeight = 225;  // the window's 16:9
    constexpr int kLabel = 28;
    const int rows = int(steps.size() + kColumns - 1) / kColumns;
    QImage sheet(kColumns * (kThumbWidth + 8) + 8, rows * (kThumbHeight + kLabel + 8) + 8,
                 QImage::Format_RGB32);
    sheet.fill(QColor(0xec, 0xee, 0xf2));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    for (size_t i = 0; i < steps.size(); ++i) {
      const int x = 8 + int(i % kColumns) * (kThumbWidth + 8);
      const int y = 8 + int(i / kColumns) * (kThumbHeight + kLabel + 8);
      const fs::path path =
          fs::path(TALVO_SCREENSHOT_DIR) / ("journey_" + steps[i] + "_" + suffix_ + ".png");
      const QImage shot(QString::fromStdString(path.string()));
      EXPECT_FALSE(shot.isNull()) << steps[i];
      painter.setPen(Qt::black);
      painter.drawText(
          QRect(x, y, kThumbWidth, kLabel), Qt::AlignLeft | Qt::AlignVCenter,
          QString::number(i + 1) + QStringLiteral(". ") + QString::fromStdString(steps[i]));
      if (!shot.isNull()) {
        painter.drawImage(
            QRect(x, y + kLabel, kThumbWidth, kThumbHeight),
            shot.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      }
    }
    painter.end();
    const fs::path out = fs::path(TALVO_SCREENSHOT_DIR) / ("journey_contact_" + suffix_ + ".png");
    EXPECT_TRUE(sheet.save(QString::fromStdString(out.string())));
  }
};

TEST_P(JourneyTest, AStudentsDayFromSignInToTheOfflineBookAndBackInSync) {
  suffix_ = GetParam();
  const std::unique_ptr<fake_backend::FakeBackend> started = Prepare();
  fake_backend::FakeBackend& backend = *started;
  StoreLanguage(suffix_);

  // Online: sign in, the book marked up, left, reopened with every mark, downloaded.
  const auto online = RunPhase("online", backend.origin());
  ExpectTheLanguageOnEveryRequest(backend, "online");
  const int marks = number(online, "marks");
  EXPECT_GT(marks, number(online, "opened_marks"));
  EXPECT_EQ(number(online, "reopened_marks"), marks);
  // The words written into the sticky note are drawn on the page and come back with it.
  EXPECT_EQ(number(online, "text_words"), 1);
  EXPECT_EQ(number(online, "reopened_words"), 1);
  // The server holds the notes the reader saved on leaving.
  const fake_backend::Json synced =
      backend.readerState("book", kBookId, fake_backend::demo::kMemberId);
  ASSERT_TRUE(synced.is_object());
  const int64_t revision = synced.value("revision", int64_t{0});
  EXPECT_GT(revision, 0);
  EXPECT_TRUE(synced["snapshot_sha256"].is_string()) << synced.dump();
  // The free book's notes went up as objects, never as a whole archive.
  EXPECT_TRUE(synced.value("object_mode", false)) << synced.dump();
  EXPECT_GT(requestsFor(backend, kObjectCommitRoute, kBookId), 0);
  EXPECT_EQ(requestsFor(backend, kSnapshotRoute, kBookId), 0);
  // The workbook's went up as a whole archive, as its server took them then.
  EXPECT_GT(number(online, "workbook_marks"), number(online, "workbook_opened_marks"));
  const fake_backend::Json workbook =
      backend.readerState("book", kWorkbookId, fake_backend::demo::kMemberId);
  EXPECT_GT(workbook.value("revision", int64_t{0}), 0) << workbook.dump();
  EXPECT_FALSE(workbook.value("object_mode", true)) << workbook.dump();
  EXPECT_GT(requestsFor(backend, kSnapshotRoute, kWorkbookId), 0);
  // The later runs need what this one left: stop here (the step screenshots and
  // journey_failed_<lang>.png show how far it got).
  if (HasFailure()) return;

  // Offline: the server is gone; the downloaded copy opens from the offline books page.
  backend.stop();
  const auto offline = RunPhase("offline", backend.origin());
  EXPECT_EQ(number(offline, "offline_notice"), 1);
  EXPECT_EQ(number(offline, "offline_marks"), marks);
  EXPECT_EQ(number(offline, "offline_words"), 1);
  // A stroke made offline waits on this device.
  const int offlineMarks = number(offline, "offline_drawn_marks");
  EXPECT_EQ(offlineMarks, marks + 1);

  // Back online: the book opens from the subject page and its notes sync without a conflict.
  backend.start();
  backend.clearRequestLog();
  const auto back = RunPhase("back_workbook", backend.origin());
  ExpectTheLanguageOnEveryRequest(backend, "back");
  EXPECT_EQ(number(back, "back_marks"), offlineMarks);
  EXPECT_EQ(number(back, "back_words"), 1);
  EXPECT_EQ(number(back, "back_conflict"), 0);
  for (const auto& request : backend.requestLog()) {
    EXPECT_NE(request.status, 409) << request.route;
  }
  EXPECT_EQ(requestsFor(backend, kSnapshotRoute, kBookId), 0);
  // The workbook opened again was promoted: its marks kept, its next stroke up as objects.
  EXPECT_EQ(number(back, "workbook_back_opened_marks"), number(online, "workbook_marks"));
  EXPECT_GT(number(back, "workbook_back_marks"), number(back, "workbook_back_opened_marks"));
  const fake_backend::Json promoted =
      backend.readerState("book", kWorkbookId, fake_backend::demo::kMemberId);
  EXPECT_TRUE(promoted.value("object_mode", false)) << promoted.dump();
  EXPECT_GT(promoted.value("revision", int64_t{0}), workbook.value("revision", int64_t{0}));
  EXPECT_GT(requestsFor(backend, kObjectCommitRoute, kWorkbookId), 0);
  EXPECT_EQ(requestsFor(backend, kSnapshotRoute, kWorkbookId), 0);
  // The offline stroke reached the server as a newer revision of the notes.
  const fake_backend::Json after =
      backend.readerState("book", kBookId, fake_backend::demo::kMemberId);
  EXPECT_GT(after.value("revision", int64_t{0}), revision) << after.dump();
  EXPECT_NE(after["snapshot_sha256"], synced["snapshot_sha256"]) << after.dump();
  backend.stop();

  const std::vector<std::string> steps{"intro",
                                       "sign_in",
                                       "email",
                                       "home",
                                       "library",
                                       "module",
                                       "subject",
                                       "reader",
                                       "pen",
                                       "highlight",
                                       "sticky",
                                       "text",
                                       "undo",
                                       "redo",
                                       "reopen",
                                       "download",
                                       "workbook",
                                       "workbook_synced",
                                       "offline_home",
                                       "offline_books",
                                       "offline_reader",
                                       "offline_pen",
                                       "back_online",
                                       "workbook_back",
                                       "workbook_back_synced"};
  ContactSheet(steps);
}

INSTANTIATE_TEST_SUITE_P(Languages, JourneyTest, ::testing::Values("en", "ar"));

// The notes a run of strokes left, printed so that a slow run can be read.
void printNotes(const std::map<std::string, std::string>& notes) {
  for (const auto& [key, value] : notes) std::printf("%s=%s\n", key.c_str(), value.c_str());
}

// A student writing on the free book: 300 short pen strokes 150 ms apart are all on the page
// with no failure card, all there again when the book is left and reopened, and 60 quick ones
// 20 ms apart (the dot of an i, the bar of a t) are all kept too. They go up as objects while
// the student writes, never as a whole archive.
TEST_F(JourneyRun, EveryStrokeAStudentWritesStaysOnThePage) {
  suffix_ = "en";
  const std::unique_ptr<fake_backend::FakeBackend> backend = Prepare();
  const auto notes = RunPhase("strokes", backend->origin(), 300s);
  backend->stop();
  printNotes(notes);
  EXPECT_EQ(number(notes, "slow_strokes"), 300);
  EXPECT_EQ(number(notes, "reopened_strokes"), 300);
  EXPECT_EQ(number(notes, "quick_strokes"), 60);
  EXPECT_EQ(number(notes, "stroke_failure"), 0);
  EXPECT_EQ(number(notes, "refused_presses"), 0) << "presses while the page took no strokes";
  // The sync went up as objects while the student wrote, never as a whole archive.
  EXPECT_GT(requestsFor(*backend, kObjectPutRoute, kBookId), 0);
  EXPECT_EQ(requestsFor(*backend, kSnapshotRoute, kBookId), 0);
}

// Far past the old whole-archive budgets: after the strokes above, many more at 20 ms gaps,
// 2,500 in all, and eight phone photos of about 3 MB, all kept and synced as objects; after a
// restart the book opens with every one of them. Each stroke's save takes 100-250 ms on a loaded
// machine, so the run takes over ten minutes: ctest runs it as a test of its own
// (talvo_journey_many_strokes_window_tests), and the journey's parts leave it out.
TEST_F(JourneyRun, ThousandsOfStrokesAndEightPhotosOutlastARestart) {
  suffix_ = "en";
  const std::unique_ptr<fake_backend::FakeBackend> backend = Prepare();
  const auto notes = RunPhase("strokes_many", backend->origin(), 3000s);
  printNotes(notes);
  EXPECT_EQ(number(notes, "many_strokes"), 2140);
  EXPECT_EQ(number(notes, "total_strokes"), 2500);
  EXPECT_EQ(number(notes, "photos"), 8);
  EXPECT_EQ(notes.count("photo_failure"), 0u) << notes.at("photo_failure");
  EXPECT_GT(number(notes, "photo_bytes"), 2500000);
  EXPECT_EQ(number(notes, "stroke_failure"), 0);
  EXPECT_EQ(number(notes, "refused_presses"), 0) << "presses while the page took no strokes";
  EXPECT_GT(requestsFor(*backend, kObjectCommitRoute, kBookId), 0);
  EXPECT_EQ(requestsFor(*backend, kSnapshotRoute, kBookId), 0);
  if (HasFailure()) return;

  const auto restarted = RunPhase("strokes_restart", backend->origin(), 180s);
  backend->stop();
  EXPECT_EQ(number(restarted, "restart_photos"), 8);
  EXPECT_EQ(number(restarted, "restart_marks"), number(notes, "strokes_opened_marks") + 2500 + 8);
}

}  // namespace
}  // namespace talvo::testing
