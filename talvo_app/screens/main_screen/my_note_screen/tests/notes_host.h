#pragma once

// The notebooks page's test host: the fake backend over HTTPS with the demo student signed in
// (two notebooks, the first pinned), the real holders, the page as the first route of the root
// navigator with the shell on page 2, and a cover store double that the test fills.

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/talvo_note_cover_store.h"
#include "screens/auth/tests/page_host.h"
#include "screens/main_screen/my_note_screen/my_note_screen.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/my_note_screen/notebook_cards.h"
#include "screens/main_screen/my_note_screen/study_notes_content.h"
#include "state/login_cubit.h"
#include "state/navigator_cubit.h"
#include "state/note_cubit.h"
#include "state/user_cubit.h"
#include "vexa/ui/toasts.h"

#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QMap>

namespace talvo::testing {

// Covers as the store answers them: bytes per note, an account check the test flips, and
// reads that can be held until the test releases them.
class ScriptedCovers final : public TalvoNoteCoverCache {
 public:
  explicit ScriptedCovers(QString member) : member_(std::move(member)) {}
  QMap<int, QByteArray> bytes;
  bool current = true;
  bool hold = false;
  int reads = 0;
  QMap<int, int> readsOf;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  const QString& memberId() const override { return member_; }
  bool isCurrent() const override { return current; }
  QCoro::Task<std::optional<QByteArray>> read(int noteId) override {
    ++reads;
    ++readsOf[noteId];
    if (hold) {
      QFuture<void> wait = gate->future;
      co_await wait;
    }
    if (!bytes.contains(noteId)) co_return std::nullopt;
    co_return QByteArray(bytes.value(noteId));
  }

 private:
  QString member_;
};

class NotesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The demo notebooks as they start, whatever an earlier test made of them.
    backend_->withState([](fake_backend::BackendState& state) {
      fake_backend::BackendState fresh;
      fake_backend::loadDemoData(fresh);
      state.notes = fresh.notes;
    });
    NotebookPreview::setCoverStoreSource([this]() -> std::shared_ptr<TalvoNoteCoverCache> { return covers; });
  }
  void TearDown() override {
    window.reset();
    vexa::ui::testing::pumpEvents();
    NotebookPreview::setCoverStoreSource({});
    PageTest::TearDown();
  }

  void signIn() {
    if (manager) return;
    setUpHolders();
    installTalvoQuillaryNoteCreation();
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
  }

  // Shows the page with the shell on page 2 and waits for the notebooks.
  MyNoteScreen* openNotes(QSize size = {520, 1000}) {
    signIn();
    // The page tests stop at the reader's door: a page named as the note reader stands in.
    const auto reader = [](const NoteModel&, QWidget* parent) {
      return makeNamedPlaceholderPage(QStringLiteral("NoteReaderScreen"), parent);
    };
    host([this, reader](QWidget* parent) { return new MyNoteScreen(parent, clock, reader); }, size);
    appNavigatorKey().attach(navigator);
    AppBloc::navigatorCubit().changePage(2);
    screen = current<MyNoteScreen>();
    EXPECT_TRUE(waitFor([this] { return screen && AppBloc::noteCubit().state() == NoteState::loaded; }));
    return screen;
  }

  StudyNotesContent* content() const { return screen->content(); }
  QList<qint64> shown() const { return content()->shownIds(); }
  NoteModel note(qint64 id) const {
    for (const NoteModel& held : AppBloc::noteCubit().notes())
      if (held.id == id) return held;
    return {};
  }
  NoteCardWidget* card(qint64 id) const {
    for (NoteCardWidget* card : content()->cards())
      if (card->noteId() == id) return card;
    return nullptr;
  }

  int requestsTo(const std::string& method, const std::string& path) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog())
      if (entry.method == method && entry.path == path) ++count;
    return count;
  }

  // Another account for the holders: the same session under another member id.
  void switchMember(qint64 id) {
    UserModel user = *AppBloc::userCubit().state();
    user.id = id;
    runTask(AppBloc::userCubit().onSaveUser(user));
    settle();
  }

  QString routeName() const {
    auto* route = navigator->currentRoute();
    return route && route->widget() ? route->widget()->objectName() : QString();
  }
  QString scope() const { return AppBloc::noteCubit().scope().value_or(QString()); }

  // The text of the snack bar shown now ("" for none), taking it off.
  QString takeSnack() { return takeSnackBar(screen); }

  std::shared_ptr<ScriptedCovers> covers;
  MyNoteScreen* screen = nullptr;
};

}  // namespace talvo::testing
