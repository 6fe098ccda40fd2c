/*
 * Checks the reader's English and Arabic wording and the two things views take from their
 * environment, language and motion. English texts are their own table keys, so text() in English
 * returns the key and in Arabic looks it up, falling back to the key; reason() does the same for
 * engine messages but rewords some of them and hides unknown ones in Arabic. The ReaderStrings
 * tests need no application, while the ViewTest ones build widgets and so get one first. Counts,
 * positions and sentences are written out, so changing the table means changing them here.
 */
#include "model/localization.h"
#include "model/motion.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quillary_vexa {
namespace {

using namespace std::chrono_literals;

const QuillaryStrings kEnglish{QLocale(QStringLiteral("en"))};
const QuillaryStrings kArabic{QLocale(QStringLiteral("ar"))};

// Sorting lets two texts match although a translation puts its placeholders in another order;
// repeats stay in the list, so their number has to match too. Names are letters alone: {count} is
// found, {item2} is not.
QStringList placeholders(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("\\{[A-Za-z]+\\}"));
  QStringList found;
  for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
    found.append(match.captured());
  }
  found.sort();
  return found;
}

TEST(ReaderStrings, TableHoldsEachOf442KeysOnceInItsOrder) {
  const auto table = quillaryArabicStrings();
  // Asserted rather than expected, since the fixed positions below would read past the end of a
  // shorter table.
  ASSERT_EQ(table.size(), 442u);
  QSet<QString> keys;
  for (const QuillaryStringEntry& entry : table) keys.insert(QString::fromUtf8(entry.key));
  EXPECT_EQ(keys.size(), 442);
  EXPECT_STREQ(table.front().key, "All tools");
  // Sampled positions pin the order; inserting a row before one of them shifts it.
  EXPECT_STREQ(table[7].key, "Pages: {count}");
  EXPECT_STREQ(table[229].key, "Study Labels · English");
  EXPECT_STREQ(table[409].key, "Opening document…");
  EXPECT_STREQ(table.back().key, "Width {width}");
}

TEST(ReaderStrings, EngineReasonsReadInTheStudentsLanguage) {
  QSet<QString> fixed;
  for (const QuillaryStringEntry& entry : quillaryArabicStrings()) fixed.insert(QString::fromUtf8(entry.key));
  for (const QuillaryStringEntry& entry : quillaryEngineReasonStrings()) {
    const QString reason = QString::fromUtf8(entry.key);
    // The two tables may not share a key, so a text cannot have a translation in each.
    EXPECT_FALSE(fixed.contains(reason)) << entry.key;
    // reason() is called with no values, so a placeholder would be shown unfilled.
    EXPECT_TRUE(placeholders(reason).isEmpty()) << entry.key;
    if (quillaryNotesBudgetText(reason)) continue;  // said as what to do, below
    EXPECT_EQ(kEnglish.reason(reason), reason);
    EXPECT_EQ(kArabic.reason(reason), QString::fromUtf8(entry.arabic));
    // text() finds engine reasons as well, so a caller that uses it gets the same Arabic.
    EXPECT_EQ(kArabic.text(reason), QString::fromUtf8(entry.arabic));
  }
  const QString unknown = QStringLiteral("Unheard-of engine refusal");
  // A reason in neither table passes through in English; in Arabic one general sentence replaces
  // it, so English words do not turn up in an Arabic view.
  EXPECT_EQ(kEnglish.reason(unknown), unknown);
  EXPECT_EQ(kArabic.reason(unknown), QStringLiteral("تعذّر إكمال هذه العملية."));
  EXPECT_EQ(kArabic.reason(QStringLiteral("Stroke limit reached \u2014 use shorter strokes")),
            QStringLiteral("بلغ الخط حده الأقصى \u2014 ارسم خطوطًا أقصر"));
}

// The engine's words for notes it could not store never reach a student.
TEST(ReaderStrings, NotesThatCouldNotBeStoredSaySoInTheStudentsLanguage) {
  const QString outOfSpace = QStringLiteral(
      "This device is out of space. Your latest notes are kept while the app stays open; free "
      "some space to save them.");
  const QString notSaved = QStringLiteral(
      "Could not save your notes on this device. They are kept while the app stays open.");
  // Lack of space is told apart because it comes with advice; the other three causes share one
  // sentence.
  const std::pair<const char*, QString> rows[] = {
      {"Device out of space for private recovery", outOfSpace},
      {"Windows could not protect private recovery", notSaved},
      {"Cannot write private recovery", notSaved},
      {"Cannot access private recovery storage", notSaved},
  };
  for (const auto& [engine, student] : rows) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(kEnglish.reason(QString::fromUtf8(engine)), student);
    EXPECT_EQ(kArabic.reason(QString::fromUtf8(engine)), kArabic.text(student));
    // text() returns an untranslated key as it is, so the comparison above would pass with English
    // on both sides; this catches that.
    EXPECT_NE(kArabic.text(student), student);
  }
}

// A whole-archive book's full budget reads as what happened and what to do, never as the
// engine's words; other reasons keep theirs.
TEST(ReaderStrings, AFullBookSaysWhatToDoInTheStudentsLanguage) {
  const QString notes = QStringLiteral("This book's notes are full on this device: erase some marks, or write in a notebook");
  const QString notesArabic = QStringLiteral("امتلأت ملاحظات هذا الكتاب على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر");
  const QString pictures =
      QStringLiteral("This book's pictures are full on this device: remove a picture, or place it in a notebook");
  const QString picturesArabic = QStringLiteral("امتلأت صور هذا الكتاب على هذا الجهاز: احذف صورة، أو ضعها في دفتر");
  struct Row {
    const char* reason;
    QString english, arabic;
  };
  // Four reasons lead to the notes sentence and two to the pictures one. The stroke limit is the
  // contrast: it concerns one stroke, not the book, and keeps its own words and translation.
  const Row rows[] = {
      {"Desktop annotations exceed the shared editing budget", notes, notesArabic},
      {"Catalog drawing count exceeded", notes, notesArabic},
      {"Session point limit reached", notes, notesArabic},
      {"Annotation snapshot exceeds transport limit", notes, notesArabic},
      {"Images exceed the shared asset budget", pictures, picturesArabic},
      {"Catalog image budget exceeded", pictures, picturesArabic},
      {"Stroke limit reached \u2014 use shorter strokes", QStringLiteral("Stroke limit reached \u2014 use shorter strokes"),
       QStringLiteral("بلغ الخط حده الأقصى \u2014 ارسم خطوطًا أقصر")},
  };
  for (const Row& row : rows) {
    const QString reason = QString::fromUtf8(row.reason);
    EXPECT_EQ(kEnglish.reason(reason), row.english) << row.reason;
    EXPECT_EQ(kArabic.reason(reason), row.arabic) << row.reason;
  }
  const QString warning =
      QStringLiteral("This book's notes are almost full on this device: erase some marks, or write in a notebook");
  // A warning goes through text(), not reason(), because it is a ready-worded table key and not an
  // engine message.
  EXPECT_EQ(kEnglish.text(warning), warning);
  EXPECT_EQ(kArabic.text(warning),
            QStringLiteral("اقتربت ملاحظات هذا الكتاب من الامتلاء على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر"));
}

TEST(ReaderStrings, EveryArabicTextKeepsExactlyItsKeysPlaceholders) {
  for (const QuillaryStringEntry& entry : quillaryArabicStrings()) {
    const QString key = QString::fromUtf8(entry.key);
    const QString arabic = QString::fromUtf8(entry.arabic);
    EXPECT_FALSE(arabic.isEmpty()) << entry.key;
    // Values are filled by searching for the exact {name}, so a translated or misspelt name would
    // leave the braces on the page, and a dropped one would lose its value.
    EXPECT_EQ(placeholders(arabic), placeholders(key)) << entry.key;
  }
}

TEST(ReaderStrings, GivenRowsInBothLanguages) {
  struct Row {
    const char* key;
    const char* arabic;
  };
  // Written-out pairs catch a translation changed or attached to the wrong key, which the
  // table-wide checks cannot see. No values are given, so placeholders come back as they stand.
  // HEX reads the same in both languages.
  const Row rows[] = {
      {"All tools", "كل الأدوات"},
      {"Opening document…", "جارٍ فتح الكتاب…"},
      {"Retry opening", "إعادة الفتح"},
      {"Retry save", "إعادة محاولة الحفظ"},
      {"The editor could not finish this action.", "تعذّر إكمال هذه العملية."},
      {"Could not close safely. Keep this screen open and try Back again.",
       "تعذّر إكمال الحفظ والإغلاق. أبقِ الشاشة مفتوحة وحاول الرجوع مرة أخرى."},
      {"Pages: {count}", "عدد الصفحات: {count}"},
      {"Showing {shown} of {total}. Narrow your search.",
       "عرض {shown} من {total}. حدّد البحث أكثر."},
      {"Checklist item {number}: {text}", "بند المهام {number}: {text}"},
      {"Page {page}", "الصفحة {page}"},
      {"{count} selected", "تم تحديد {count}"},
      {"Color #{hex}", "اللون #{hex}"},
      {"Width {width}", "السُمك {width}"},
      {"Stickers", "الملصقات"},
      {"All packs", "كل المجموعات"},
      {"Search stickers", "البحث في الملصقات"},
      {"Close search", "إغلاق البحث"},
      {"No matching stickers", "لا توجد ملصقات مطابقة"},
      {"No stickers available", "لا توجد ملصقات متاحة"},
      {"All stickers", "كل الملصقات"},
      {"Recent", "الأخيرة"},
      {"Favorites", "المفضلة"},
      {"Remove favorite", "إزالة من المفضلة"},
      {"Add favorite", "إضافة للمفضلة"},
      {"Custom color", "لون مخصص"},
      {"Use color", "استخدام اللون"},
      {"Cancel", "إلغاء"},
      {"Hue", "درجة اللون"},
      {"HEX", "HEX"},
      {"Enter six hexadecimal digits", "أدخل ستة رموز للون"},
      {"Saturation and brightness", "التشبع والسطوع"},
      {"Fine adjustment", "ضبط دقيق"},
      {"Saturation", "التشبع"},
      {"Brightness", "السطوع"},
      {"Pen", "قلم"},
      {"Study Labels · English", "عناوين المذاكرة · الإنجليزية"},
      {"Study Labels · العربية", "عناوين المذاكرة · العربية"},
      {"Month Labels", "عناوين الشهور"},
      {"Pastel Washi", "أشرطة بألوان هادئة"},
      {"Planner Cards", "بطاقات التخطيط"},
      {"Pastel Paper Stickers", "ملصقات ورقية بألوان هادئة"},
      {"Flowers & Wreaths", "زهور وأكاليل"},
      {"Seasonal Decorations", "زينة موسمية"},
      {"School & Science", "الدراسة والعلوم"},
      {"Animals", "حيوانات"},
      {"Food & Kitchen", "طعام ومطبخ"},
      {"Flowers & Nature", "زهور وطبيعة"},
      {"Celebration & Seasons", "احتفالات ومواسم"},
      {"Everyday & Faces", "الحياة اليومية والوجوه"},
      {"Abstract Shapes", "أشكال تجريدية"},
      {"Happy Stars", "نجوم مرحة"},
      {"Study Essentials", "أساسيات المذاكرة"},
      {"Arrows & Directions", "أسهم واتجاهات"},
      {"Study Labels", "عناوين المذاكرة"},
  };
  for (const Row& row : rows) {
    const QString key = QString::fromUtf8(row.key);
    EXPECT_EQ(kEnglish.text(key), key);
    EXPECT_EQ(kArabic.text(key).toStdString(), row.arabic) << row.key;
  }
}

TEST(ReaderStrings, ArabicByLanguageOnlyAfterCanonicalisingTheCode) {
  struct Row {
    const char* locale;
    bool arabic;
  };
  // Only the language part counts: Arabic in Latin script is still Arabic, and Hebrew is not,
  // although it too is written right to left. iw is the old code for Hebrew, so it must give the
  // same answer as he.
  const Row rows[] = {{"ar", true},  {"ar_EG", true}, {"ar-Latn-EG", true}, {"en", false},
                      {"fr", false}, {"he", false},   {"iw", false},        {"C", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(QuillaryStrings(QLocale(QString::fromLatin1(row.locale))).isArabic(), row.arabic)
        << row.locale;
  }
}

TEST(ReaderStrings, PlaceholdersFillInTheValuesOrderByPlainReplacement) {
  struct Row {
    const char* name;
    const QuillaryStrings& strings;
    QString key;
    QuillaryStringValues values;
    const char* expected;
  };
  // Values are applied one after another, each to the whole text so far. With a = {b} then b =
  // done, {a} becomes {b} and then done; in the other order b finds nothing to replace, and the
  // {b} that a brings in stays. An unmatched name is ignored. The integer 12 prints as 12, the
  // double 2.0 as 2.0, and 1200 keeps Western digits with no separator in Arabic.
  const Row rows[] = {
      {"page 12", kEnglish, "Page {page}", {{"page", 12}}, "Page 12"},
      {"page 12 in Arabic", kArabic, "Page {page}", {{"page", 12}}, "الصفحة 12"},
      {"number sign kept", kArabic, "Color #{hex}", {{"hex", "FF00D4"}}, "اللون #FF00D4"},
      {"missing key stays English", kArabic, "Close {what}", {{"what", "panel"}}, "Close panel"},
      {"unknown name changes nothing", kEnglish, "Page {page}", {{"count", 3}}, "Page {page}"},
      {"every occurrence", kEnglish, "{a} and {a}", {{"a", "x"}}, "x and x"},
      {"a later value fills what an earlier one brought",
       kEnglish,
       "{a}",
       {{"a", "{b}"}, {"b", "done"}},
       "done"},
      {"an earlier value does not", kEnglish, "{a}", {{"b", "done"}, {"a", "{b}"}}, "{b}"},
      {"double keeps its fraction", kEnglish, "Width {width}", {{"width", 2.0}}, "Width 2.0"},
      {"two placeholders",
       kArabic,
       "Showing {shown} of {total}. Narrow your search.",
       {{"shown", 500}, {"total", 1200}},
       "عرض 500 من 1200. حدّد البحث أكثر."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.strings.text(row.key, row.values).toStdString(), row.expected) << row.name;
  }
}

class ViewTest : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is created.
  void SetUp() override { vexa::ui::testing::ensureApplication(); }
};

TEST_F(ViewTest, StringsFollowTheViewsEnvironment) {
  QWidget root;
  auto* child = new QWidget(&root);
  vexa::ui::Environment environment;
  // The environment covers root and what lies below it; child sets nothing itself and finds it
  // through its parent.
  environment.setScope(&root);
  environment.setLocale(QStringLiteral("ar-EG"));
  EXPECT_TRUE(QuillaryStrings::of(child).isArabic());
  // The next call sees the change, so the answer is not remembered per view.
  environment.setLocale(QStringLiteral("iw"));
  EXPECT_FALSE(QuillaryStrings::of(child).isArabic());
  // Has no parent inside the scope, so it falls back to the global environment.
  QWidget outside;
  EXPECT_EQ(QuillaryStrings::of(&outside).locale(), vexa::ui::Environment::global().locale());
}

TEST_F(ViewTest, DurationIsZeroWhenNegativeOrUnderReducedMotion) {
  QWidget view;
  vexa::ui::Environment environment;
  environment.setScope(&view);
  EXPECT_EQ(kQuillaryMotion.durationFor(&view, 140ms), 140ms);
  EXPECT_EQ(kQuillaryMotion.durationFor(&view, 0ms), 0ms);
  EXPECT_EQ(kQuillaryMotion.durationFor(&view, -1ms), 0ms);
  environment.setReducedMotion(true);
  EXPECT_EQ(kQuillaryMotion.durationFor(&view, 140ms), 0ms);
  EXPECT_EQ(kQuillaryMotion.durationFor(&view, 180ms), 0ms);
  // The same view still has reduced motion on, so 180 ms coming back shows that this flag alone
  // switches the check off.
  const QuillaryMotionConfiguration ignoring{.followPlatformAnimations = false};
  EXPECT_EQ(ignoring.durationFor(&view, 180ms), 180ms);
  EXPECT_EQ(kQuillaryMotion.shortDuration, 140ms);
  EXPECT_EQ(kQuillaryMotion.curve, QEasingCurve::OutCubic);
}

}  // namespace
}  // namespace quillary_vexa
