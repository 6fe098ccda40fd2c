#pragma once

// The subject page's test host: the fake backend over HTTPS with the demo student signed
// in, the real holders, the catalogue loaded, the root navigator in a shown window, and
// stand-ins for the reader services the page reads (reading positions, offline records,
// the prefetch) and for the folder of private copies.

#include "fake_backend/demo_data.h"
#include "screens/auth/tests/page_host.h"
#include "screens/main_screen/subject_screen/subject_screen.h"
#include "screens/main_screen/widgets/study_services.h"
#include "platform/quillary/quillary_repository.h"
#include "state/home_cubit.h"
#include "state/login_cubit.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"

#include "vexa/ui/toasts.h"

#include <QLabel>
#include <QTemporaryDir>

#include <map>

namespace talvo::testing {

class ScriptedPositions final : public StudyRecentBooks {
 public:
  QList<StudyRecentEntry> entries;
  int loads = 0;
  QCoro::Task<QList<StudyRecentEntry>> load() override {
    ++loads;
    co_return QList<StudyRecentEntry>(entries);  // a copy: co_return moves from a member
  }
  void changed() { changes().setValue(changes().value() + 1); }
};

class SubjectTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    positions = std::make_shared<ScriptedPositions>();
    StudyRecentBooks::setInstance(positions);
    setStudyOfflineBooks([this](QuillaryRepository&) -> QCoro::Task<std::vector<Json>> {
      ++offlineReads;
      co_return std::vector<Json>(offlineRecords);
    });
    SubjectScreen::setPrefetchOffer([this](const QList<Books>& books) { offered.append(books); });
    SubjectScreen::setLocalPdfsFolder(copies.filePath(QStringLiteral("local_pdfs")));
    signIn();
  }
  void TearDown() override {
    window.reset();
    vexa::ui::testing::pumpEvents();
    StudyRecentBooks::setInstance(nullptr);
    setStudyOfflineBooks({});
    SubjectScreen::setPrefetchOffer({});
    SubjectScreen::setLocalPdfsFolder({});
    PageTest::TearDown();
  }

  // Once per test: the demo student and the catalogue.
  void signIn() {
    if (manager) return;
    setUpHolders();
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
    runTask(AppBloc::homeCubit().onLoad());
  }

  const ModuleModel& module(qint64 id = 1) {
    for (const ModuleModel& m : AppBloc::homeCubit().modules())
      if (m.id == id) return m;
    static ModuleModel none;
    return none;
  }
  Subjects subjectOf(qint64 moduleId, qint64 subjectId) {
    for (const Subjects& s : module(moduleId).subjects)
      if (s.id == subjectId) return s;
    return {};
  }

  // Shows the subject page on the root navigator and waits for its books.
  SubjectScreen* open(const Subjects& subject, QSize size = {700, 900}) {
    if (!manager) signIn();
    const ModuleModel shown = module(subject.moduleId ? subject.moduleId : 1);
    host([subject, shown, this](QWidget* parent) {
      return new SubjectScreen(subject, shown, 0, parent, clock);
    }, size);
    appNavigatorKey().attach(navigator);
    page = current<SubjectScreen>();
    EXPECT_TRUE(waitFor([this] { return page && !page->loading(); }));
    return page;
  }

  int requestsTo(const std::string& path) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog())
      if (entry.path == path) ++count;
    return count;
  }

  QList<qint64> shownIds() const {
    QList<qint64> ids;
    for (SubjectBookCard* card : page->content()->cards()) ids.append(card->fields().book.id);
    return ids;
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = picks.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
  }

  std::shared_ptr<ScriptedPositions> positions;
  std::vector<Json> offlineRecords;
  int offlineReads = 0;
  QList<Books> offered;
  QTemporaryDir copies;
  QTemporaryDir picks;
  SubjectScreen* page = nullptr;
};

}  // namespace talvo::testing
