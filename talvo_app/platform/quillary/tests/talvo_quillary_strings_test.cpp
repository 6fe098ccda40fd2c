// The reader screens' texts: Arabic as written, English through the table, placeholders after.

#include "platform/quillary/talvo_quillary_strings.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using Values = TalvoQuillaryStringValues;

// These constants serve as lookup keys as well as expected texts, so they have to match the table
// character for character, including the line break in `kCannotCheck`.
const QString kVersion = QStringLiteral("الإصدار {revision}");
const QString kMigrationText = QStringLiteral(
    "بعض التعليقات القديمة تحتاج دعمًا إضافيًا للترحيل ({count} تعليق). النسخة الأصلية لم تتغيّر.");
const QString kUpdateApp = QStringLiteral("تحديث التطبيق");
const QString kCannotCheck = QStringLiteral(
    "تعذّر التحقق من إمكانية فتح الكتاب.\nتحقق من الاتصال وصلاحية حسابك.");

// Builds a new strings object for each lookup, so no language choice carries over from one check
// to the next.
QString in(const char* locale, const QString& source, const Values& values = {}) {
  return TalvoQuillaryStrings(QLocale(QString::fromLatin1(locale))).text(source, values);
}

// Collects the distinct lowercase names in braces, braces included. A name used twice counts once,
// and something like {Count} would not be recognised as a placeholder.
QSet<QString> placeholders(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("\\{[a-z]+\\}"));
  QSet<QString> found;
  for (auto it = pattern.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
  return found;
}

TEST(TalvoQuillaryStrings, TableRowsAreDistinctAndKeepTheirPlaceholders) {
  const auto table = talvoQuillaryStringTable();
  // The exact size guards against rows lost or added by accident. Adding a row means changing this
  // number and the key count below, and perhaps the number of rows with placeholders.
  ASSERT_EQ(table.size(), 123u);
  QSet<QString> keys;
  int withPlaceholders = 0;
  for (const TalvoQuillaryStringRow& row : table) {
    const QString arabic = QString::fromUtf8(row.arabic);
    const QString english = QString::fromUtf8(row.english);
    // The Arabic text is the key, so a repeated one would make the set smaller than the table and
    // leave one of the two translations unreachable.
    keys.insert(arabic);
    // Compared as sets, because English may put its placeholders in a different order. A name
    // present on one side alone would leave a raw {name} on screen or drop a value.
    EXPECT_EQ(placeholders(arabic), placeholders(english)) << row.arabic;
    EXPECT_FALSE(english.isEmpty()) << row.arabic;
    withPlaceholders += !placeholders(arabic).isEmpty();
  }
  EXPECT_EQ(keys.size(), 123);
  EXPECT_EQ(withPlaceholders, 3);
  // The table's order is the screens' order: first, last and the two-line row.
  EXPECT_STREQ(table.front().arabic, "الحلول");
  EXPECT_STREQ(table.back().english, "Show older versions");
  // Index 61 pins a row in the middle, so a reordering that leaves both ends in place can still be
  // noticed.
  EXPECT_EQ(QString::fromUtf8(table[61].arabic), kCannotCheck);
}

// Arabic is returned for the language with or without a region. The other locales tried get
// English, French included, since there is no third column. An object built without a locale gives
// English too.
TEST(TalvoQuillaryStrings, LanguageDecidesEveryRow) {
  for (const TalvoQuillaryStringRow& row : talvoQuillaryStringTable()) {
    const QString arabic = QString::fromUtf8(row.arabic);
    const QString english = QString::fromUtf8(row.english);
    for (const char* locale : {"ar", "ar_EG"}) EXPECT_EQ(in(locale, arabic), arabic) << locale;
    for (const char* locale : {"en", "fr", "iw"}) EXPECT_EQ(in(locale, arabic), english) << locale;
    EXPECT_EQ(TalvoQuillaryStrings().text(arabic), english);
  }
  // Qt maps the old code iw to he, and the region is dropped from ar_EG, so callers compare plain
  // language codes.
  EXPECT_EQ(TalvoQuillaryStrings(QLocale(QStringLiteral("iw"))).languageCode(), QStringLiteral("he"));
  EXPECT_EQ(TalvoQuillaryStrings(QLocale(QStringLiteral("ar_EG"))).languageCode(), QStringLiteral("ar"));
}

// The lookup takes the whole source text as the key, and values are filled in afterwards. A
// trailing space or a missing full stop is therefore a miss, and the source comes back unchanged.
// In the Arabic case filling still happens although nothing is translated.
TEST(TalvoQuillaryStrings, LookupsAndFilling) {
  struct Case {
    const char* what;
    const char* locale;
    QString source;
    // Values may be numbers or strings. A value whose name does not occur in the text is ignored,
    // and a placeholder without a value is left in its braces.
    Values values;
    QString expected;
  } cases[] = {
      {"a given English text", "en", kUpdateApp, {}, QStringLiteral("Update app")},
      {"a text outside the table stays Arabic",
       "en",
       QStringLiteral("نص آخر"),
       {},
       QStringLiteral("نص آخر")},
      {"an extra space is another text",
       "en",
       kUpdateApp + QLatin1Char(' '),
       {},
       kUpdateApp + QLatin1Char(' ')},
      {"without its final full stop",
       "en",
       QStringLiteral("تعذّر إكمال هذه الخطوة. حاول مرة أخرى"),
       {},
       QStringLiteral("تعذّر إكمال هذه الخطوة. حاول مرة أخرى")},
      {"revision in English",
       "en",
       kVersion,
       {{QStringLiteral("revision"), 7}},
       QStringLiteral("Version 7")},
      {"revision in Arabic",
       "ar",
       kVersion,
       {{QStringLiteral("revision"), 7}},
       QStringLiteral("الإصدار 7")},
      {"a string value",
       "en",
       kVersion,
       {{QStringLiteral("revision"), QStringLiteral("r-9")}},
       QStringLiteral("Version r-9")},
      {"a placeholder without a value stays",
       "en",
       kVersion,
       {{QStringLiteral("count"), 3}},
       QStringLiteral("Version {revision}")},
      {"a count",
       "en",
       kMigrationText,
       {{QStringLiteral("count"), 12}},
       QStringLiteral("Some older annotations need additional migration support (12 annotations). "
                      "The original is unchanged.")},
      {"the line break of the key",
       "en",
       kCannotCheck,
       {},
       QStringLiteral("Could not check whether this book can be opened.\nCheck your connection "
                      "and account access.")},
      {"the typographic apostrophe",
       "en",
       QStringLiteral("ملاحظات هذا الجهاز تحتاج مراجعة قبل المزامنة. لم نستبدلها. اختر «الحلول» "
                      "للحفظ محليًا أو مراجعة السحابة."),
       {},
       QStringLiteral(
           "This device\u2019s notes need review before syncing. They have not been "
           "replaced. Choose Recovery options to save locally or review cloud versions.")},
  };
  for (const Case& c : cases) EXPECT_EQ(in(c.locale, c.source, c.values), c.expected) << c.what;
}

}  // namespace
}  // namespace talvo
