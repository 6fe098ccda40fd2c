#pragma once

#include "controller/xfdf_ink_migration.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace quillary_vexa {
class QuillaryController;
}

namespace talvo {

// Notices of both readers about notes a book opened without (Arabic source texts, shown
// through TalvoQuillaryStrings).
inline constexpr const char* kLegacyPartialNotice = "بعض التعليقات القديمة مش ظاهرة هنا؛ أصلها محفوظ.";
inline constexpr const char* kLegacyRefusedNotice =
    "تعذّر استيراد التعليقات القديمة، فالكتاب مفتوح بدونها؛ أصلها محفوظ.";
inline constexpr const char* kLocalNotesSetAsideNotice =
    "تعذّرت قراءة الملاحظات المحفوظة على هذا الجهاز، فنُقلت جانبًا ولم تُحذف.";

// The engine's archive of a book's older notes. Notes the engine finds off their page, or on a
// page the book lacks, are left out and the rest sent again (`partial`); an engine that still
// refuses leaves the book to open without them (`refused`, no `archive`).
struct TalvoLegacyImport {
  std::optional<QByteArray> archive;
  bool partial = false;
  bool refused = false;
};

// `always` sends the migration even when it holds no records (a book whose only notes are the
// older ones needs the engine's empty archive as its seed).
QCoro::Task<TalvoLegacyImport> talvoImportLegacyInk(quillary_vexa::QuillaryController& controller,
                                                    quillary_vexa::QuillaryXfdfInkMigration migration,
                                                    QByteArray sourceBytes, bool always);

}  // namespace talvo
