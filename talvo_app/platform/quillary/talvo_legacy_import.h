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
inline constexpr const char* kLegacyRefusedNotice =
    "تعذّر استيراد التعليقات القديمة، فالكتاب مفتوح بدونها؛ أصلها محفوظ.";
inline constexpr const char* kLocalNotesSetAsideNotice =
    "تعذّرت قراءة الملاحظات المحفوظة على هذا الجهاز، فنُقلت جانبًا ولم تُحذف.";

// The engine's archive of a book's older notes. An engine that refuses them leaves the book to
// open without them: `refused` is then set and `archive` empty.
struct TalvoLegacyImport {
  std::optional<QByteArray> archive;
  bool refused = false;
};

// `always` sends the migration even when it holds no records (a book whose only notes are the
// older ones needs the engine's empty archive as its seed).
QCoro::Task<TalvoLegacyImport> talvoImportLegacyInk(quillary_vexa::QuillaryController& controller,
                                                    quillary_vexa::QuillaryXfdfInkMigration migration,
                                                    QByteArray sourceBytes, bool always);

}  // namespace talvo
