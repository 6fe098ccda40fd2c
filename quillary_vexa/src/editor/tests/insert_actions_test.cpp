// Insertion through the editor: the "Add content" menu, images on the page where they began and
// behind no overlay, stickers and sticky notes, against the engine double.

#include "editor_test_support.h"

#include "chrome/page_paper.h"
#include "chrome/sticky_paper.h"
#include "editor/insert_actions.h"
#include "editor/responsive_editor_chrome.h"
#include "model/stickers.h"
#include "utils/json.h"
#include "vexa/asset_bundle.h"

#include <QBuffer>
#include <QImage>

// Drives the editor's insertion paths through its widgets and coroutines, then judges them by the
// method calls the engine double recorded and by the editor's error and busy flags. Most tests
// open the editor, start an insertion, settle the host and only then look. Image bytes come from
// the engine's chooseImage reply, which a test can hold and release to stop an insertion midway,
// or from a source passed in directly. States pushed in that gap show which page the image keeps
// and what makes it wait. Stickers end in the same insertImage command, with their bytes read from
// an in-memory bundle.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// 24 * 1024 * 1024 bytes. The limit is inclusive: exactly this many bytes are sent, one more is
// refused.
constexpr qsizetype kImageLimit = 25165824;

// Encodes a small one-colour picture in memory. Tests compare the bytes sent with a second call of
// this function, so its result has to be the same each time.
QByteArray png() {
  QImage image(8, 6, QImage::Format_ARGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

V byteValue(const QByteArray& bytes) { return V(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

// Reads a list of doubles whether it arrives as a typed double vector or as a general list. An
// element of another type, an integer for example, makes std::get throw instead of being
// converted.
std::vector<double> numbers(const V& value) {
  if (const auto* typed = std::get_if<std::vector<double>>(&value)) return *typed;
  std::vector<double> out;
  for (const V& item : std::get<vexa::EncodableList>(value)) out.push_back(std::get<double>(item));
  return out;
}

// The outer lambda is no coroutine: it hands its bytes to an inner one as an argument. A
// coroutine's parameters are copied into its frame, while captures stay in the lambda object, so
// the bytes remain valid even if the source is destroyed before the coroutine has finished.
QuillaryEditor::ImageSource bytesOf(QByteArray bytes) {
  return [bytes]() -> QCoro::Task<std::optional<QByteArray>> {
    return [](QByteArray given) -> QCoro::Task<std::optional<QByteArray>> { co_return given; }(bytes);
  };
}

class InsertTest : public EditorTest {
 protected:
  // The page view adds the page and revision the engine's schema asks for; the double here
  // sees the controller's own commands.
  InsertTest() { host.engine.setSchemaChecked(false); }

  // With no source the editor asks the engine through chooseImage. The task object goes away on
  // return, yet an insertion that is still waiting carries on, and the tests with a held reply
  // depend on that.
  void insertImage(QuillaryEditor::ImageSource source = {}) {
    QCoro::Task<void> insert = host.editor()->_insertImage({}, std::move(source));
    host.settle();
  }
  // Takes the inputs from the host on each call, so block(false) simply leaves the overlay builder
  // out. Nothing has to be undone.
  void block(bool blocked) {
    QuillaryEditorInputs inputs = host.inputs();
    if (blocked) inputs.blockingOverlay = [](QWidget* parent) { return new QWidget(parent); };
    host.editor()->setInputs(inputs);
    host.settle();
  }
  // One page per insertImage call in the order sent, so a single comparison checks both how many
  // images went out and where they went.
  std::vector<int64_t> insertedPages() const {
    std::vector<int64_t> pages;
    for (const auto& call : host.sent("insertImage")) pages.push_back(entry(call.argument, "page").LongValue());
    return pages;
  }
  // Looks for host events that begin with "failure"; rfind from position 0 matches the prefix
  // only. This is separate from the editor's own error(): a refused image sets that error and
  // still leaves this false.
  bool reported() const {
    return std::any_of(host.events.begin(), host.events.end(),
                       [](const std::string& event) { return event.rfind("failure", 0) == 0; });
  }
  QWidget* find(const char* key) const { return findByKey(host.root.get(), QString::fromLatin1(key)); }
  // Does not assert that the menu appeared, because in a read-only preview the tests expect it to
  // stay away.
  void openMenu() {
    QCoro::Task<void> menu = host.editor()->_insertMedia();
    host.settle();
  }
  // A failed ASSERT leaves this helper only. The calling test is marked as failed but runs on.
  void choose(const char* entryKey) {
    ASSERT_NE(find(entryKey), nullptr) << entryKey;
    tap(find(entryKey));
    host.settle();
  }
};

// An entry keeps its number when others drop out: without photos the list is {1, 2}, not {0, 1}.
// The widget keys "quillary-insert-N" used below rely on these numbers: 0 for an image, 1 for
// stickers, 2 for a sticky note.
TEST(InsertEntriesTest, TheMenuOffersImageAndStickersOnlyWhenTheyCanBeInserted) {
  const QuillaryChromeConfiguration configuration;
  const struct {
    bool photo, stickers;
    std::vector<int> numbers;
  } rows[] = {{true, true, {0, 1, 2}}, {false, true, {1, 2}}, {true, false, {0, 2}}, {false, false, {2}}};
  for (const auto& row : rows) {
    std::vector<int> numbers;
    for (const QuillaryInsertEntry& shown : quillaryInsertEntries(configuration, row.photo, row.stickers)) {
      numbers.push_back(shown.number);
    }
    EXPECT_EQ(numbers, row.numbers) << row.photo << row.stickers;
  }
  // This index is a position in the list. It matches the entry's number only because all three
  // entries are present.
  EXPECT_EQ(quillaryInsertEntries(configuration, true, true)[1].label, QStringLiteral("Stickers"));
}

TEST_F(InsertTest, TheMenuFollowsPhotoImportAndIsNotOfferedInAPreview) {
  open();
  EXPECT_TRUE(host.editor()->_hasStickers());
  openMenu();
  EXPECT_TRUE(shown(host.root.get(), "quillary-insert-0"));
  EXPECT_TRUE(shown(host.root.get(), "quillary-insert-1"));
  EXPECT_TRUE(shown(host.root.get(), "quillary-insert-2"));
  EXPECT_TRUE(host.editor()->insertingMedia());
  tap(find("quillary-panel-close"));
  host.settle();
  EXPECT_FALSE(host.editor()->insertingMedia());

  // Without photo import the menu still opens; only the image entry is missing.
  host.pushState(withEntries(host.openState, {{"supportsPhotoImport", V(false)}}));
  EXPECT_FALSE(host.editor()->_canPickPhoto());
  openMenu();
  EXPECT_EQ(find("quillary-insert-0"), nullptr);
  EXPECT_TRUE(shown(host.root.get(), "quillary-insert-2"));
  tap(find("quillary-panel-close"));
  host.settle();

  // Built from openState again, so the earlier supportsPhotoImport override is gone and the
  // preview flag alone accounts for what follows.
  host.pushState(withEntries(host.openState, {{"readOnlyPreview", V(true)}}));
  EXPECT_FALSE(host.editor()->_canPickPhoto());
  openMenu();
  EXPECT_EQ(find("quillary-insert-media"), nullptr);
  EXPECT_FALSE(host.editor()->insertingMedia());
}

TEST_F(InsertTest, AnImageLandsOnThePageWhereTheInsertionBegan) {
  open();
  // The hold has to be in place before the menu entry is tapped. Otherwise the double would answer
  // at once and leave no time in which to turn the page.
  host.engine.hold(host.editorChannel(), "chooseImage");
  openMenu();
  choose("quillary-insert-0");
  EXPECT_TRUE(host.editor()->insertingImage());
  // The reader moves to page 5 while the picker is open. The image must still go to page 1, where
  // the insertion began.
  host.pushState(withEntries(host.openState, {{"page", V(int32_t(5))}}));
  ASSERT_TRUE(host.engine.release(host.editorChannel(), "chooseImage", vexa::MethodReply::Success(byteValue(png()))));
  host.settle();
  EXPECT_EQ(insertedPages(), std::vector<int64_t>{1});
  EXPECT_EQ(entry(host.sent("insertImage")[0].argument, "bytes"), byteValue(png()));
  EXPECT_FALSE(host.editor()->insertingImage());
  EXPECT_FALSE(host.editor()->insertingMedia());
}

// A null reply means that nothing was chosen and stays silent. Empty bytes are a different case:
// the size test below expects an error for them.
TEST_F(InsertTest, ACancelledPickerInsertsNothingAndSaysNothing) {
  open();
  insertImage();  // the engine double answers null: the student cancelled
  EXPECT_EQ(count(host.sentMethods(), "chooseImage"), 1);
  EXPECT_TRUE(host.sent("insertImage").empty());
  EXPECT_FALSE(host.editor()->error());
  EXPECT_FALSE(host.editor()->insertingImage());
}

// Covers two reasons to wait, one after the other. In both, the image is kept, goes out once when
// the obstacle is gone, and lands on the page it was started from.
TEST_F(InsertTest, BehindAnOverlayOrSuspendedAccessTheImageWaits) {
  open();
  host.engine.hold(host.editorChannel(), "chooseImage");
  insertImage();
  block(true);
  host.engine.release(host.editorChannel(), "chooseImage", vexa::MethodReply::Success(byteValue(png())));
  host.settle();
  EXPECT_TRUE(host.sent("insertImage").empty());
  block(false);
  EXPECT_EQ(insertedPages(), std::vector<int64_t>{1});

  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}}));
  // Access is already suspended when this insertion starts, and it waits all the same. An overlay
  // acts differently: behind one, a new insertion does not start at all.
  insertImage(bytesOf(png()));
  EXPECT_EQ(host.sent("insertImage").size(), 1u);
  // A page change alone must not let the waiting image go while access is still suspended.
  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}, {"page", V(int32_t(3))}}));
  EXPECT_EQ(host.sent("insertImage").size(), 1u);
  // Leaving out accessSuspended lifts it. The editor is now on page 3, but both images are
  // expected on page 1: the first from behind the overlay, the second from the suspension.
  host.pushState(withEntries(host.openState, {{"page", V(int32_t(3))}}));
  EXPECT_EQ(insertedPages(), (std::vector<int64_t>{1, 1}));
  EXPECT_FALSE(reported());
}

TEST_F(InsertTest, LeavingWhileTheImageWaitsInsertsNothingAndSaysNothing) {
  // The checks after _leave still question host.editor(), so closing is not followed by a pop
  // here.
  host.afterClosePops = false;
  open();
  block(true);
  // Blocked, a new insertion does not start; one that was choosing waits.
  insertImage(bytesOf(png()));
  EXPECT_FALSE(host.editor()->insertingImage());
  block(false);
  host.engine.hold(host.editorChannel(), "chooseImage");
  insertImage();
  block(true);
  host.engine.release(host.editorChannel(), "chooseImage", vexa::MethodReply::Success(byteValue(png())));
  host.settle();
  // Access is suspended before the overlay goes, so there is no moment with both obstacles gone.
  // In the other order the image would be sent as soon as the overlay was removed.
  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}}));
  block(false);  // the overlay went, but access stays suspended
  EXPECT_TRUE(host.editor()->insertingImage());
  EXPECT_TRUE(host.sent("insertImage").empty());
  // Leaving has to end the waiting insertion, not just abandon it: insertingImage() turns false
  // with nothing sent and no error set.
  QCoro::Task<void> leave = host.editor()->_leave();
  host.settle();
  EXPECT_TRUE(host.editor()->closed());
  EXPECT_TRUE(host.sent("insertImage").empty());
  EXPECT_FALSE(host.editor()->error());
  EXPECT_FALSE(reported());
  EXPECT_FALSE(host.editor()->insertingImage());
}

TEST_F(InsertTest, ImagesUpTo24MiBAreSentAndOthersShownAsInvalid) {
  open();
  const struct {
    qsizetype size;
    bool sent;
  } rows[] = {{kImageLimit, true}, {kImageLimit + 1, false}, {0, false}, {1, true}};
  // Running total of images sent. Over the four rows it goes 1, 1, 1, 2, so a refused row must
  // leave the recorded calls exactly as they were.
  std::size_t sent = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    // An error outlasts the row that caused it, and the one-byte row, which follows two refusals,
    // expects none.
    host.editor()->_clearError();
    // A repeated byte is not a picture, yet even a single one is sent. On this path the editor
    // judges the size and leaves the format to the engine.
    insertImage(bytesOf(QByteArray(row.size, '\x89')));
    if (row.sent) {
      ASSERT_EQ(host.sent("insertImage").size(), ++sent);
      EXPECT_EQ(std::get<std::vector<uint8_t>>(entry(host.sent("insertImage").back().argument, "bytes")).size(),
                static_cast<std::size_t>(row.size));
      EXPECT_FALSE(host.editor()->error());
    } else {
      EXPECT_EQ(host.sent("insertImage").size(), sent);
      ASSERT_TRUE(host.editor()->error());
      EXPECT_EQ(failureText(host.editor()->error()), "Invalid image input or page");
    }
  }
  EXPECT_FALSE(reported());
}

// The engine's own wording reaches the user through _message. The missing sticker picture at the
// end of this set gets a general sentence instead.
TEST_F(InsertTest, AnEngineRefusalIsShownAsTheEngineWordsIt) {
  QuillaryEditor* editor = open();
  host.engine.fail(host.editorChannel(), "insertImage", "quillary_error", "Unsupported image format");
  insertImage(bytesOf(png()));
  ASSERT_TRUE(editor->error());
  EXPECT_EQ(editor->_message(editor->error()), QStringLiteral("Unsupported image format"));
  EXPECT_FALSE(reported());
  EXPECT_FALSE(editor->insertingImage());
}

// The image is sent in all three rows; the switch to the select tool is an addition that needs
// both the host's configuration and the engine's support.
TEST(InsertSelectTest, SelectBecomesActiveOnlyWhenConfiguredAndSupported) {
  const struct {
    const char* name;
    bool configured, supported;
    QuillaryTool after;
  } rows[] = {
      {"configured and supported", true, true, QuillaryTool::select},
      {"not configured", false, true, QuillaryTool::hand},
      {"not supported", true, false, QuillaryTool::hand},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own host, because a tool chosen in one row would otherwise carry over and
    // spoil the hand tool expected at the start of the next.
    EditorTestHost local;
    local.engine.setSchemaChecked(false);
    if (!row.supported) {
      // The engine's list lacks "select" while the configuration still allows it, which separates
      // the two conditions.
      vexa::EncodableList tools{V(std::string("pen")), V(std::string("hand"))};
      local.openState = withEntries(defaultOpenState(), {{"supportedTools", V(tools)}});
    }
    QuillaryEditorInputs inputs = local.inputs();
    if (!row.configured) {
      QuillaryChromeConfiguration::Settings settings;
      settings.tools = {QuillaryTool::pen, QuillaryTool::hand};
      inputs.configuration = QuillaryChromeConfiguration(settings);
    }
    QuillaryEditor* editor = local.show(std::move(inputs));
    local.settle();
    ASSERT_EQ(editor->toolPreferences().tool(), QuillaryTool::hand);
    QCoro::Task<void> insert = editor->_insertImage({}, bytesOf(png()));
    local.settle();
    ASSERT_EQ(local.sent("insertImage").size(), 1u);
    EXPECT_EQ(editor->toolPreferences().tool(), row.after);
  }
}

TEST_F(InsertTest, AFailedSaveStaysShownAfterAnInsertion) {
  QuillaryEditor* editor = open();
  run(host, [](QuillaryController&) -> QCoro::Task<void> {
    throw talvo::StateError(QStringLiteral("Could not save"));
    // Never reached, but it makes the lambda a coroutine. The exception is then kept in the task
    // and thrown where that is awaited, not at the call itself.
    co_return;
  }, true, true);
  ASSERT_TRUE(editor->error());
  insertImage(bytesOf(png()));
  // The image does go out. A successful insertion must not wipe an error that came from something
  // else.
  ASSERT_EQ(host.sent("insertImage").size(), 1u);
  ASSERT_TRUE(editor->error());
  EXPECT_EQ(failureText(editor->error()), "Could not save");

  // The engine's own error, when it reports one, is what shows.
  host.pushState(withEntries(host.openState, {{"error", V(std::string("Disk full"))}}));
  insertImage(bytesOf(png()));
  EXPECT_EQ(failureText(editor->error()), "Disk full");
}

TEST_F(InsertTest, AChosenStickyPaperIsSentAndRemembered) {
  QuillaryEditor* editor = open();
  openMenu();
  choose("quillary-insert-2");
  ASSERT_NE(find("quillary-sticky-paper-picker"), nullptr);
  // Confirmed without touching a choice, so the first preset is what gets sent.
  tap(find("quillary-sticky-confirm"));
  host.settle();
  const auto notes = host.sent("stickyNote");
  ASSERT_EQ(notes.size(), 1u);
  // Red, green and blue as fractions of 255: 229 / 255 is 0.898 and 154 / 255 is 0.604. Alpha is
  // not part of the list.
  EXPECT_EQ(numbers(entry(notes[0].argument, "color")),
            (std::vector<double>{1.0, 0.8980392156862745, 0.6039215686274509}));
  const QuillaryStickyPaper first = quillaryStickyPresets().front();
  EXPECT_TRUE(sameNativeValue(entry(notes[0].argument, "paper"), codecFromJson(first.toMap())));
  ASSERT_FALSE(editor->uxPreferences().recentPapers().empty());
  // The paper just used goes to the front of the recent ones, stored in its preference form.
  EXPECT_EQ(editor->uxPreferences().recentPapers().front(), first.toPreference());
  EXPECT_FALSE(editor->insertingMedia());

  // Dismissed, the chooser sends nothing.
  openMenu();
  choose("quillary-insert-2");
  tap(find("quillary-heading-close"));
  host.settle();
  EXPECT_EQ(host.sent("stickyNote").size(), 1u);
  EXPECT_EQ(find("quillary-sticky-paper-picker"), nullptr);
}

TEST_F(InsertTest, TheChosenPaperSurvivesThePanelBeingBuiltAgain) {
  QuillaryEditor* editor = open();
  // The outer optional is empty until the chooser has finished; the inner one is empty if it
  // finished without a paper. One level could not tell "still open" from "dismissed".
  auto chosen = std::make_shared<std::optional<std::optional<QuillaryStickyPaper>>>();
  // The lambda captures nothing and takes what it needs as parameters, since the lambda object is
  // gone after this statement while the coroutine still waits for the choice.
  [](QuillaryEditor* editor, auto chosen) -> QCoro::Task<void> {
    QCoro::Task<std::optional<QuillaryStickyPaper>> choose = editor->_chooseStickyPaper();
    *chosen = co_await std::move(choose);
  }(editor, chosen);
  host.settle();
  tap(find("quillary-sticky-color-mint"));
  host.settle();
  // A new engine state rebuilds the editor and, with it, the open panel.
  const int builds = findByKey<QuillaryAdaptivePanel>(host.root.get(), QStringLiteral("quillary-adaptive-panel"))->builds();
  host.pushState(withEntries(host.openState, {{"revision", V(int32_t(2))}}));
  // Proves that the panel really was rebuilt. Without this check the test could pass with the mint
  // choice never put at risk.
  EXPECT_GT(findByKey<QuillaryAdaptivePanel>(host.root.get(), QStringLiteral("quillary-adaptive-panel"))->builds(), builds);
  tap(find("quillary-sticky-confirm"));
  host.settle();
  ASSERT_TRUE(chosen->has_value() && chosen->value().has_value());
  EXPECT_EQ(chosen->value()->color, 0xFF91E5DE);
}

TEST_F(InsertTest, TheSelectedNotesPaperChangesOnlyWithAPaperAndAToken) {
  // The engine's form of a paper. Its colour channels of 0.5 become 127.5 of 255, rounded to 128
  // or 0x80, which gives the 0xFFFF8080 expected at the end; kind 1 reads as ruled.
  const V paper(codecMap({{"kind", V(int32_t(1))},
                          {"spacing", V(40.0)},
                          {"width", V(300.0)},
                          {"height", V(180.0)},
                          {"color", V(vexa::EncodableList{V(1.0), V(0.5), V(0.5)})}}));
  const V style(codecMap({{"token", V(std::string("sel-7"))}}));
  QuillaryEditor* editor = open();
  const struct {
    const char* name;
    bool paper, style;
  } rows[] = {{"neither", false, false}, {"no token", true, false}, {"no paper", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from openState in each row, so a paper or token from the row before cannot complete
    // the pair.
    vexa::EncodableMap state = host.openState;
    if (row.paper) state = withEntries(state, {{"selectedStickyPaper", paper}});
    if (row.style) state = withEntries(state, {{"selectionStyle", style}});
    host.pushState(state);
    QCoro::Task<void> change = editor->_changeStickyPaper();
    host.settle();
    EXPECT_EQ(find("quillary-sticky-paper-picker"), nullptr);
  }
  host.pushState(withEntries(host.openState, {{"selectedStickyPaper", paper}, {"selectionStyle", style}}));
  QCoro::Task<void> change = editor->_changeStickyPaper();
  host.settle();
  QWidget* confirm = find("quillary-sticky-confirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->toolTip(), QStringLiteral("Done"));
  // Nothing was altered in the picker, so the paper sent must equal the one read from the state,
  // together with the token that names the selection.
  tap(confirm);
  host.settle();
  const auto sent = host.sent("stickyPaper");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(entry(sent[0].argument, "token"), V(std::string("sel-7")));
  EXPECT_TRUE(sameNativeValue(entry(sent[0].argument, "paper"),
                              codecFromJson(QuillaryStickyPaper{QuillaryPaperKind::ruled, 0xFFFF8080, 40, 300, 180}.toMap())));
}

TEST_F(InsertTest, ARestoredPaperOfItsOwnSizeReachesThePageInsertionWithThatSize) {
  QuillaryEditor* editor = open();
  std::vector<QuillaryPagePaper> chosen;
  QuillaryPagePaperPicker::Inputs inputs;
  inputs.uxPreferences = &editor->uxPreferences();
  inputs.onSelected = [&chosen](QuillaryPagePaper paper) { chosen.push_back(paper); };
  auto* picker = new QuillaryPagePaperPicker(inputs, editor);
  picker->setGeometry(0, 0, 420, 700);
  picker->show();
  // A size of 600 by 800 that the picker has to carry along as it is: it shows "Same size", and
  // the pair must come out unchanged in the insertPage command.
  picker->_restore(QuillaryPagePaper{QuillaryPaperKind::grid, 0xFFFFFFFF, 0xFFBFCDE5, 20, 24, 0.5,
                                     QuillaryPaperSize{600, 800}});
  host.settle();
  EXPECT_EQ(picker->sizeName(), QStringLiteral("Same size"));
  tap(findByKey(picker, QStringLiteral("quillary-page-paper-add")));
  ASSERT_EQ(chosen.size(), 1u);
  // What the page navigator then sends.
  QCoro::Task<void> insert = host.controller()->insertPage(1, 1, chosen[0]);
  host.settle();
  const auto sent = host.sent("insertPage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numbers(entry(entry(sent[0].argument, "paper"), "size")), (std::vector<double>{600, 800}));
  // The editor is the picker's parent and outlives this test body, while onSelected refers to the
  // local vector, so the picker has to go first.
  delete picker;
}

// Stickers come from an asset bundle of the test: one picture made here, the rest missing.
class StickerInsertTest : public InsertTest {
 protected:
  StickerInsertTest() {
    const QuillarySticker& first = sticker(0);
    const QByteArray picture = png();
    bundle.add(first.assetKey().toStdString(), std::vector<uint8_t>(picture.begin(), picture.end()));
    QuillarySticker::setAssets(&bundle);
  }
  // The asset source is static and points at a member of this fixture. The destructor body runs
  // before members are destroyed, so the pointer is cleared while the bundle still exists, and
  // later tests do not inherit it.
  ~StickerInsertTest() override { QuillarySticker::setAssets(nullptr); }

  // Indexes the first built-in pack. The at() call throws if the pack has fewer stickers than a
  // test asks for.
  static const QuillarySticker& sticker(std::size_t index) {
    return quillaryBuiltInStickerPacks().front().stickers().at(index);
  }
  // Walks the whole way: menu, sticker list, one sticker, confirmation. The answer is the key of
  // the button tapped last, either insert or cancel.
  void pickSticker(const QuillarySticker& chosen, const char* answer) {
    openMenu();
    choose("quillary-insert-1");
    EXPECT_TRUE(host.editor()->choosingSticker());
    const std::string key = "sticker-" + chosen.id().toStdString();
    choose(key.c_str());
    ASSERT_NE(find("quillary-sticker-confirm"), nullptr);
    choose(answer);
  }

  vexa::InMemoryAssetBundle bundle;
};

TEST_F(StickerInsertTest, AnInsertedStickerIsSentUnchangedAndGoesFirstInTheRecent) {
  QuillaryEditor* editor = open();
  pickSticker(sticker(0), "quillary-sticker-insert");
  const auto inserted = host.sent("insertImage");
  ASSERT_EQ(inserted.size(), 1u);
  // The bytes match the bundle's entry exactly, so the picture is not decoded and encoded again on
  // the way.
  EXPECT_EQ(entry(inserted[0].argument, "bytes"), byteValue(png()));
  EXPECT_EQ(entry(inserted[0].argument, "page").LongValue(), 1);
  ASSERT_FALSE(editor->uxPreferences().recentStickers().isEmpty());
  EXPECT_EQ(editor->uxPreferences().recentStickers().front(), sticker(0).id());
  EXPECT_FALSE(contains(host.sentMethods(), "chooseImage"));
  EXPECT_FALSE(editor->choosingSticker());
  EXPECT_FALSE(editor->insertingImage());
}

TEST_F(StickerInsertTest, DecliningInsertsNothingAndOpensNoPicker) {
  QuillaryEditor* editor = open();
  pickSticker(sticker(0), "quillary-sticker-cancel");
  EXPECT_TRUE(host.sent("insertImage").empty());
  // An insertion without a source asks the engine for a picture. A declined sticker must not fall
  // through to that picker.
  EXPECT_FALSE(contains(host.sentMethods(), "chooseImage"));
  EXPECT_TRUE(editor->uxPreferences().recentStickers().isEmpty());
  EXPECT_FALSE(editor->error());
  EXPECT_FALSE(editor->insertingMedia());
}

TEST_F(StickerInsertTest, AMissingPictureInsertsNothingAndSaysTheEditorCouldNotFinish) {
  QuillaryEditor* editor = open();
  // The second sticker has no entry in the bundle, so loading it fails after the user has already
  // confirmed.
  pickSticker(sticker(1), "quillary-sticker-insert");
  EXPECT_TRUE(host.sent("insertImage").empty());
  ASSERT_TRUE(editor->error());
  EXPECT_EQ(editor->_message(editor->error()), QStringLiteral("The editor could not finish this action."));
  EXPECT_FALSE(reported());
  // A sticker counts as recent only once it has been inserted; the failed attempt leaves no trace.
  EXPECT_TRUE(editor->uxPreferences().recentStickers().isEmpty());
}

}  // namespace
}  // namespace quillary_vexa::testing
