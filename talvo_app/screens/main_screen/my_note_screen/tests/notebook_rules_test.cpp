/*
 * Checks the rules behind the notebooks page without building the page: reading date texts,
 * choosing and ordering the visible notebooks, wording the edited label and checking a name. Most
 * tests run a table of cases through one function and print the failing input. Results that depend
 * on local time are pinned to Eastern time for the length of a test, and those that depend on
 * wording use the English translation loaded by the fixture.
 */
#include "localization/translate.h"
#include "screens/main_screen/my_note_screen/notebook_rules.h"
#include "screens/main_screen/my_note_screen/vexa_date_time.h"
#include "testing/qt_test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>

namespace talvo {
namespace {

// Local time is the zone the test names, whatever the machine's.
class PinnedZone {
 public:
  // The flag is kept beside the old value because qgetenv gives an empty array both for an unset
  // variable and for an empty one, and the two must be restored differently.
  explicit PinnedZone(const char* zone) : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // The C library keeps its own copy of the zone, so a changed TZ counts only after tzset; the
    // destructor needs the same call after restoring.
    tzset();
  }
  ~PinnedZone() {
    if (had_)
      qputenv("TZ", before_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray before_;
  bool had_;
};

// Eastern time with its daylight-saving rules; fixed rules, so no zone database is needed.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

// Expected instants are parsed by Qt, independently of the parser under test. The texts passed in
// end in Z, so the pinned zone does not shift them.
qint64 utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch(); }

// Installs the English texts as the current translation, which the names of untitled notebooks and
// the edited labels need. It is global, so TearDown takes it away again and each test starts with
// a fresh one.
class NotebookRulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vexa::ui::testing::ensureApplication(); }
  void SetUp() override {
    auto bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    translate = std::make_shared<Translate>(Locale(QStringLiteral("en")), bundle);
    // A failed load in SetUp keeps the test body from running, so a missing asset shows up as
    // itself and not as a row of wrong labels.
    ASSERT_TRUE(testing::runTask(translate->load()));
    Translate::setCurrent(translate);
  }
  void TearDown() override { Translate::setCurrent(nullptr); }
  std::shared_ptr<Translate> translate;
};

TEST(VexaDateTime, ParsesTheToolkitGrammar) {
  PinnedZone zone(kEastern);
  struct Case {
    const char* text;
    const char* utcIso;  // nullptr: does not parse
  };
  // A text without an offset is local time: 10:30 in January is EST, five hours behind, so 15:30
  // UTC. A written offset is subtracted: 10:30 at -05:30 gives 16:00 UTC. The fraction is kept to
  // milliseconds, so .5 means 500 and .123456 means 123. The last row is a date in Arabic-Indic
  // digits, which must not parse.
  const Case cases[] = {
      {"2026-01-07T10:30:00.000Z", "2026-01-07T10:30:00.000Z"},
      {"2026-01-07t10:30:00z", "2026-01-07T10:30:00.000Z"},
      {"2026-01-07 10:30:00.123", "2026-01-07T15:30:00.123Z"},  // local, EST
      {"2026-07-07 10:30:00", "2026-07-07T14:30:00.000Z"},      // local, EDT
      {"2026-01-07", "2026-01-07T05:00:00.000Z"},
      {"2026-01-07T10:30:00.123456Z", "2026-01-07T10:30:00.123Z"},
      {"2026-01-07T10:30:00.5Z", "2026-01-07T10:30:00.500Z"},
      {"2026-01-07T10:30:00,25Z", "2026-01-07T10:30:00.250Z"},
      {"2026-01-07T10:30Z", "2026-01-07T10:30:00.000Z"},
      {"2026-01-07T10Z", "2026-01-07T10:00:00.000Z"},
      {"20260107T103000Z", "2026-01-07T10:30:00.000Z"},
      {"2026-01-07T10:30:00+02:00", "2026-01-07T08:30:00.000Z"},
      {"2026-01-07T10:30:00-0530", "2026-01-07T16:00:00.000Z"},
      {"2026-01-07T10:30:00+05", "2026-01-07T05:30:00.000Z"},
      {"+002026-01-07T00:00:00Z", "2026-01-07T00:00:00.000Z"},
      {"", nullptr},
      {"yesterday", nullptr},
      {" 2026-01-07", nullptr},
      {"2026-1-7", nullptr},
      {"2026-13-01", nullptr},
      {"2026-02-30", nullptr},
      {"2026-01-07T25:00", nullptr},
      {"2026-01-07T10:60", nullptr},
      {"2026-01-07X10:30", nullptr},
      {"2026-01-07T", nullptr},
      {"2026-01-07T10:30:00.", nullptr},
      {"2026-01-07T10:30:00Zjunk", nullptr},
      {"2026-01-07T10:30:00+2", nullptr},
      {"2026-01-07Z", nullptr},
      {"\u0662\u0660\u0662\u0666-\u0660\u0661-\u0660\u0667", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<qint64> parsed = parseVexaDateTime(QString::fromUtf8(c.text));
    if (!c.utcIso) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    } else {
      // ASSERT, not EXPECT, because the next line reads the value; it also ends the table at this
      // row.
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(*parsed, utc(c.utcIso)) << c.text;
    }
  }
}

// The dates go in as raw text, created before updated, so that cases can carry texts that do not
// parse.
NoteModel notebook(qint64 id, const char* title, bool pinned, const char* created, const char* updated) {
  NoteModel note;
  note.id = id;
  note.title = QString::fromUtf8(title);
  note.isPinned = pinned;
  note.createdAt = QString::fromUtf8(created);
  note.updatedAt = QString::fromUtf8(updated);
  return note;
}

TEST_F(NotebookRulesTest, VisibleNotebooksFilterAndOrder) {
  PinnedZone zone(kEastern);
  // Two rows hide a conversion. Notebook 2 was created at 01:15 local time, which is 06:15 UTC and
  // so before the 08:00 of 5 and 6. Notebook 3's 12:00 at +02:00 is 10:00 UTC.
  const QList<NoteModel> notes = {
      notebook(1, "Organic chemistry summary", true, "2026-01-05T08:00:00Z", "2026-01-07T10:30:00.000Z"),
      notebook(2, "Lab notes", false, "2026-01-06 01:15:00.000", "2026-01-09T00:00:00Z"),
      notebook(3, "", false, "2026-01-08T12:00:00+02:00", "2026-01-08T12:00:00+02:00"),
      notebook(4, "  zeta  ", false, "garbage", "garbage"),
      notebook(5, "alpha", false, "2026-01-06T08:00:00Z", "not a date"),
      notebook(6, "Beta", false, "2026-01-06T08:00:00Z", "2026-01-06T08:00:00Z"),
      notebook(7, "\xF0\x9F\x98\x80 emoji", false, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"),
      notebook(8, "\xEF\xBD\x9A full width", false, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"),
  };
  struct Case {
    bool pinnedOnly;
    const char* search;
    StudyNotesSort sort;
    QList<qint64> ids;
  };
  // By updated, pinned 1 leads although 2 and 3 are newer. Notebook 5 has no readable update and
  // falls back to its creation, the same instant as 6, so the higher id goes first. Notebook 4 has
  // no readable date and comes last. By title, untitled 3 sorts as \"my notes #3\", between \"lab
  // notes\" and \"zeta\".
  const Case cases[] = {
      // Edited = updated, else created; unparsable last; ties by the higher id.
      {false, "", StudyNotesSort::updated, {1, 2, 3, 6, 5, 8, 7, 4}},
      {false, "", StudyNotesSort::created, {1, 3, 6, 5, 2, 8, 7, 4}},
      // Lower-cased, by UTF-16 code units: the emoji's surrogates come before U+FF5A.
      {false, "", StudyNotesSort::title, {1, 5, 6, 2, 3, 4, 7, 8}},
      {false, "my notes", StudyNotesSort::updated, {3}},  // the shown name of an untitled one
      {false, "#3", StudyNotesSort::title, {3}},
      {false, "  NOTE ", StudyNotesSort::updated, {2, 3}},
      {false, "   ", StudyNotesSort::updated, {1, 2, 3, 6, 5, 8, 7, 4}},
      {true, "", StudyNotesSort::title, {1}},
      {true, "lab", StudyNotesSort::updated, {}},
      {false, "nothing like it", StudyNotesSort::updated, {}},
  };
  for (const Case& c : cases) {
    // The naming function is passed in, so search and title order work on the name the user sees
    // and not on the stored title.
    const QList<NoteModel> visible =
        visibleNotebooks(notes, c.pinnedOnly, QString::fromUtf8(c.search), c.sort, notebookTitle);
    QList<qint64> ids;
    for (const NoteModel& note : visible) ids.append(note.id);
    EXPECT_EQ(ids, c.ids) << "search \"" << c.search << "\" sort " << int(c.sort) << " pinned " << c.pinnedOnly;
  }
  EXPECT_EQ(notes.size(), 8);  // the input stays as it was
  EXPECT_EQ(notes[0].id, 1);
  EXPECT_EQ(notebookTitle(notes[2]), QStringLiteral("My notes #3"));  // as the reader names it
  EXPECT_EQ(notebookTitle(notes[3]), QStringLiteral("zeta"));
}

TEST_F(NotebookRulesTest, EditedLabelsAtAFixedZone) {
  PinnedZone zone(kEastern);
  const QLocale english(QStringLiteral("en"));
  const QDateTime winter = QDateTime::fromMSecsSinceEpoch(utc("2026-01-15T15:00:00.000Z"));  // 10:00 EST
  // The day after clocks went forward (8 March): local midnight less 86,400 s is 7 March.
  const QDateTime afterChange = QDateTime::fromMSecsSinceEpoch(utc("2026-03-09T16:00:00.000Z"));
  struct Case {
    QDateTime now;
    bool use24Hour;
    const char* created;
    const char* updated;
    QString label;
  };
  // The created date stands in when the updated one is empty or unreadable, and if neither parses
  // the created text is shown as it came. The 12-hour time is formatted by QLocale, so the case
  // does not depend on the spacing or AM/PM wording of its data. For 9 March, local midnight is
  // 04:00 UTC; 86,400 s earlier is 23:00 EST on the 7th, hence the last two rows.
  const Case cases[] = {
      {winter, true, "", "2026-01-15T14:59:00Z", QStringLiteral("Edited today at 09:59")},
      {winter, true, "2026-01-15T14:59:00Z", "", QStringLiteral("Edited today at 09:59")},
      {winter, false, "", "2026-01-15T19:05:00Z", QStringLiteral("Edited today at ") +
                                                       english.toString(QTime(14, 5), QLocale::ShortFormat)},
      {winter, true, "", "2026-01-14T20:00:00Z", QStringLiteral("Edited yesterday")},
      // 23:59 local on the 14th, though already the 15th in UTC.
      {winter, true, "", "2026-01-15T04:59:00Z", QStringLiteral("Edited yesterday")},
      {winter, true, "", "2026-01-13T23:00:00Z", QStringLiteral("Edited Jan 13, 2026")},
      {winter, true, "2026-01-07T10:30:00Z", "not a date", QStringLiteral("Edited Jan 7, 2026")},
      {winter, true, "last spring", "", QStringLiteral("Created last spring")},
      {winter, true, "", "", QStringLiteral("Date unavailable")},
      {afterChange, true, "", "2026-03-08T15:00:00Z", QStringLiteral("Edited Mar 8, 2026")},
      {afterChange, true, "", "2026-03-07T15:00:00Z", QStringLiteral("Edited yesterday")},
  };
  for (const Case& c : cases) {
    const NoteModel note = notebook(1, "n", false, c.created, c.updated);
    EXPECT_EQ(notebookEditedLabel(note, {c.now, english, c.use24Hour}), c.label) << c.created << " / " << c.updated;
  }
  // The medium date of another language keeps its own order and digits, without the weekday.
  EXPECT_EQ(notebookMediumDate(QDate(2026, 1, 7), QLocale(QStringLiteral("ar"))),
            QString::fromUtf8("\u0667 \u064A\u0646\u0627\u064A\u0631 \u0662\u0660\u0662\u0666"));
}

// The limit is 160 code points after trimming, so neither outer spaces nor surrogate pairs use it
// up.
TEST(NotebookName, CountsCodePointsOfTheTrimmedText) {
  const QString astral = QString::fromUtf8("\xF0\x9F\x93\x98");  // one code point, two UTF-16 units
  struct Case {
    QString text;
    std::optional<QString> error;
  };
  // The rows sit on both sides of the limit: 160 emoji pass although they take 320 UTF-16 units,
  // and 161 fail. The mixed rows put the emoji last, where 159 letters leave room for it and 160
  // do not.
  const Case cases[] = {
      {QString(), QStringLiteral("notes_name_required")},
      {QStringLiteral(" \t "), QStringLiteral("notes_name_required")},
      {QStringLiteral("a"), std::nullopt},
      {QString(160, u'a'), std::nullopt},
      {QStringLiteral("  ") + QString(160, u'a') + QStringLiteral("  "), std::nullopt},
      {QString(161, u'a'), QStringLiteral("notes_name_too_long")},
      {astral.repeated(160), std::nullopt},
      {astral.repeated(161), QStringLiteral("notes_name_too_long")},
      {QString(159, u'a') + astral, std::nullopt},
      {QString(160, u'a') + astral, QStringLiteral("notes_name_too_long")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notebookNameError(c.text), c.error) << c.text.size() << " units";
}

}  // namespace
}  // namespace talvo
