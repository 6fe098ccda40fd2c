// Both readers send a book's older notes through talvoImportLegacyInk: what reaches the engine
// and how the book is to open, for each way the engine answers.

#include "platform/quillary/talvo_legacy_import.h"

#include "controller/controller.h"
#include "testing/fake_editor.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "vexa/message_hub.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace talvo {
namespace {

using quillary_vexa::testing::FakeQuillaryEngine;

// Runs talvoImportLegacyInk against a fake engine, with a table that scripts the answers to
// prepareLegacyInk and legacyPageGeometry. Each case compares the result, reduced to a short text,
// and the number of calls made. Pages are measured only after a refusal about placement, and the
// engine's answer to that does not change the refusal. A failure of the channel itself is passed
// on as an exception.
constexpr int64_t kEditor = 5;
// One note well inside page 0 of a 600 by 800 page.
constexpr const char* kOneNote =
    "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
    "<ink page=\"0\" rect=\"10,10,60,60\" color=\"#FF0000\" width=\"2\">"
    "<inklist><gesture>10,10;30,30;60,60</gesture></inklist></ink></annots></xfdf>";

// The page covers every point of the note, so this answer contradicts the engine's refusal, and
// the notes are left out all the same.
vexa::EncodableValue onePage() {
  return vexa::EncodableValue(vexa::EncodableList{vexa::EncodableValue(std::vector<double>{0, 0, 600, 800, 0})});
}

TEST(TalvoLegacyImport, ARefusedPlacementOpensWithoutTheNotesWhateverThePagesAnswer) {
  testing::ensureApp();
  using Script = std::function<void(FakeQuillaryEngine&, const std::string&)>;
  const auto refusePlacement = [](FakeQuillaryEngine& engine, const std::string& channel) {
    // The other refusal in the table carries the same code, quillary_error, so the message is what
    // decides whether the pages are measured.
    engine.fail(channel, "prepareLegacyInk", "quillary_error", "Legacy ink extends outside the visible page");
  };
  // One way the engine may answer, with the result it must lead to.
  struct Case {
    const char* name;
    Script send;
    Script pages;
    std::string outcome;  // "refused", "archive", or the failure passed on
    size_t measured;      // page-geometry calls made
  };
  // The test checks only that an archive came back, not what is in it.
  const std::vector<uint8_t> archive{'Q', 'L', 'R', 'Y'};
  const Case cases[] = {
      {"the engine takes every note",
       [&](FakeQuillaryEngine& engine, const std::string& channel) {
         engine.answerValue(channel, "prepareLegacyInk", vexa::EncodableValue(archive));
       },
       [](FakeQuillaryEngine&, const std::string&) {}, "archive", 0},
      {"another refusal asks for no pages",
       [](FakeQuillaryEngine& engine, const std::string& channel) {
         engine.fail(channel, "prepareLegacyInk", "quillary_error", "Legacy ink exceeds its limits");
       },
       [](FakeQuillaryEngine&, const std::string&) {}, "refused", 0},
      {"the note lies on its page", refusePlacement,
       [](FakeQuillaryEngine& engine, const std::string& channel) {
         engine.answerValue(channel, "legacyPageGeometry", onePage());
       },
       "refused", 1},
      {"the engine cannot measure the pages", refusePlacement,
       [](FakeQuillaryEngine& engine, const std::string& channel) {
         // This failure has the engine's own code, so it counts as an answer and the book still
         // opens without its notes.
         engine.fail(channel, "legacyPageGeometry", "quillary_error", "Cannot open PDF source");
       },
       "refused", 1},
      {"the pages come back unreadable", refusePlacement,
       [](FakeQuillaryEngine& engine, const std::string& channel) {
         // A null value where a list of pages is expected.
         engine.answerValue(channel, "legacyPageGeometry", vexa::EncodableValue());
       },
       "refused", 1},
      // A channel that fails is no answer about the notes: the opening fails as for any call.
      {"the channel fails while measuring", refusePlacement,
       [](FakeQuillaryEngine& engine, const std::string& channel) {
         // The code differs from quillary_error, and that sets this case apart from the engine's
         // refusals.
         engine.fail(channel, "legacyPageGeometry", "channel-error", "Engine stopped");
       },
       "PlatformException: Engine stopped", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hub and engine for each case, so the call counts start at zero and no script carries
    // over.
    vexa::MessageHub hub;
    FakeQuillaryEngine engine(hub);
    const std::string channel = FakeQuillaryEngine::editorChannel(kEditor);
    engine.serveEditor(kEditor);
    c.send(engine, channel);
    c.pages(engine, channel);
    quillary_vexa::QuillaryController controller(hub.appMessenger(), kEditor);
    const quillary_vexa::QuillaryXfdfInkMigration migration =
        testing::runTask(quillary_vexa::QuillaryXfdfInkMigration::prepare(QString::fromLatin1(kOneNote)));
    // Makes sure the note was really read; without a stroke the import would have nothing to
    // place.
    ASSERT_EQ(migration.strokes().size(), 1u);
    std::string outcome;
    try {
      const TalvoLegacyImport imported = testing::runTask(
          talvoImportLegacyInk(controller, migration, QByteArray("%PDF-1.7\n") + QByteArray(600, 'p'), false));
      EXPECT_FALSE(imported.partial);
      // An archive is present exactly when the notes were not refused.
      EXPECT_EQ(imported.refused, !imported.archive.has_value());
      outcome = imported.refused ? "refused" : "archive";
    } catch (...) {
      outcome = testing::describeFailure(std::current_exception());
    }
    // Only the beginning is compared, so a failure may add details after the expected text.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
    EXPECT_EQ(engine.callsTo("legacyPageGeometry").size(), c.measured);
    // The engine is asked once in every case; measuring the pages does not lead to a second
    // attempt.
    EXPECT_EQ(engine.callsTo("prepareLegacyInk").size(), 1u);
  }
}

}  // namespace
}  // namespace talvo
