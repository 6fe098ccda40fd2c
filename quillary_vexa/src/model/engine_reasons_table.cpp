/*
 * Supplies English to Arabic rows for engine messages and for the notices about a full book, and
 * sorts some engine messages under those notices. QuillaryStrings::reason asks
 * quillaryNotesBudgetText for a notice first; the notice is an English key, which
 * QuillaryStrings::text then looks up in a table merged from these rows and the main Arabic ones.
 */
#include "model/localization.h"

#include <array>

namespace quillary_vexa {
namespace {

// The engine's message, word for word -> Arabic text. Only what a student's own edit can meet:
// the book's budgets and the limits of one gesture.
constexpr std::array<QuillaryStringEntry, 17> kReasons{{
    {"Desktop annotations exceed the shared editing budget",
     "تجاوزت ملاحظات هذا الكتاب الحد المسموح به للتحرير"},
    {"Image exceeds the shared asset budget", "الصورة أكبر من الحد المسموح به"},
    {"Images exceed the shared asset budget", "تجاوزت صور هذا الكتاب الحد المسموح به"},
    {"Catalog image budget exceeded", "تجاوزت صور هذا الكتاب الحد المسموح به"},
    {"Selected image exceeds the 24 MiB import limit",
     "الصورة المختارة أكبر من حد الاستيراد البالغ 24 ميغابايت"},
    {"Annotation snapshot exceeds transport limit", "تجاوزت ملاحظات هذا الكتاب حجم الحفظ المسموح به"},
    {"Catalog drawing budget exceeded", "تجاوزت رسومات هذا الكتاب الحد المسموح به"},
    {"Catalog drawing count exceeded", "تجاوز عدد رسومات هذا الكتاب الحد المسموح به"},
    {"Session drawing limit reached", "بلغ عدد الرسومات الحد الأقصى"},
    {"Session point limit reached", "بلغت نقاط الرسم الحد الأقصى"},
    {"Catalog page limit reached", "بلغ عدد الصفحات الحد الأقصى"},
    {"Stroke limit reached \u2014 use shorter strokes", "بلغ الخط حده الأقصى \u2014 ارسم خطوطًا أقصر"},
    {"Partial erase complexity limit reached \u2014 use a shorter gesture",
     "المسح الجزئي معقّد أكثر من اللازم \u2014 استخدم حركة أقصر"},
    {"Partial erase budget reached; use a shorter gesture", "بلغ المسح الجزئي حده؛ استخدم حركة أقصر"},
    {"Selection complexity limit reached \u2014 select a smaller area",
     "التحديد معقّد أكثر من اللازم \u2014 حدّد مساحة أصغر"},
    {"Desktop worker busy; retry command", "المحرر مشغول؛ أعد المحاولة"},
    {"Desktop drawing input capacity exceeded", "كُتب الخط أسرع مما يحتمله المحرر؛ أعد رسمه"},
}};

// The keys are the header's shared constants, so the notice that quillaryNotesBudgetText returns
// and the row that translates it cannot drift apart. The array length must match the rows: a
// larger number would leave trailing entries with null pointers.
constexpr std::array<QuillaryStringEntry, 3> kNotesBudget{{
    {kQuillaryNotesFull,
     "امتلأت ملاحظات هذا الكتاب على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر"},
    {kQuillaryPicturesFull, "امتلأت صور هذا الكتاب على هذا الجهاز: احذف صورة، أو ضعها في دفتر"},
    {kQuillaryNotesAlmostFull,
     "اقتربت ملاحظات هذا الكتاب من الامتلاء على هذا الجهاز: امسح بعض العلامات، أو اكتب في دفتر"},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const QuillaryStringEntry> quillaryEngineReasonStrings() { return kReasons; }

std::span<const QuillaryStringEntry> quillaryNotesBudgetStrings() { return kNotesBudget; }

// Matching is exact and case-sensitive over the whole message, so an engine message that changes
// by one character no longer gets a notice. The result is an untranslated key, to be passed
// through QuillaryStrings::text.
const char* quillaryNotesBudgetText(const QString& reason) {
  // The budgets of a book kept as whole archives: what an older server takes.
  static const char* const notes[] = {"Desktop annotations exceed the shared editing budget",
                                      "Catalog drawing budget exceeded",
                                      "Catalog drawing count exceeded",
                                      "Session drawing limit reached",
                                      "Session point limit reached",
                                      "Annotation snapshot exceeds transport limit"};
  static const char* const pictures[] = {"Images exceed the shared asset budget",
                                         "Catalog image budget exceeded"};
  for (const char* key : notes)
    if (reason == QLatin1String(key)) return kQuillaryNotesFull;
  for (const char* key : pictures)
    if (reason == QLatin1String(key)) return kQuillaryPicturesFull;
  // Limits on a single item or gesture end here, for instance "Image exceeds the shared asset
  // budget", as do unknown messages; the caller then goes on to its other rules.
  return nullptr;
}

}  // namespace quillary_vexa
