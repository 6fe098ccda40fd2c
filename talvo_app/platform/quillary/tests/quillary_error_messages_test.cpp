// The reader screen's failure texts: the rule table (first rule wins) and the engine errors
// that arrive over the editor channel.

#include "platform/quillary/quillary_error_messages.h"

#include "reader_errors/quillary_errors.h"
#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "utils/exceptions.h"
#include "vexa/encodable_value.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvo {
namespace {

// An exception_ptr lets one table hold errors of unrelated types. The concrete type is kept
// inside, so the functions under test can still tell the errors apart by rethrowing.
std::exception_ptr access(const char* code) {
  return std::make_exception_ptr(QuillaryAccessException(QString::fromLatin1(code)));
}
// Null details leave the QVariant invalid, which stands for an engine error that carries none;
// otherwise the QVariant holds the EncodableValue itself.
std::exception_ptr platform(const char* code, const char* message, vexa::EncodableValue details = {}) {
  QVariant packed;
  if (!details.IsNull()) packed = QVariant::fromValue(details);
  return std::make_exception_ptr(
      PlatformException(QString::fromLatin1(code), QString::fromUtf8(message), packed));
}
// Recovery errors are told apart by these two string entries and not by their message, so both
// keys must be spelled exactly as the reader of the map expects.
vexa::EncodableValue recoveryDetails(const char* phase, const char* reason) {
  vexa::EncodableMap map;
  map[vexa::EncodableValue(std::string("phase"))] = vexa::EncodableValue(std::string(phase));
  map[vexa::EncodableValue(std::string("reason"))] = vexa::EncodableValue(std::string(reason));
  return vexa::EncodableValue(map);
}

// The start of each rule's Arabic source text.
const char* const kRevoked = "انتهت صلاحية الوصول.";
// Cases compare only the start of a text, so a prefix has to be long enough to tell its rule from
// the others. kConflictReview and kConflict, for instance, are both answers to a
// QuillarySyncConflict.
const char* const kConflictReview = "ملاحظات هذا الجهاز تحتاج مراجعة";
const char* const kSyncSetUp = "تعذّر تجهيز المزامنة.";
const char* const kLegacyUnsupported = "بعض التعليقات القديمة تحتاج دعمًا";
const char* const kLegacyUnreadable = "تعذّر قراءة التعليقات القديمة";
const char* const kConflict = "هناك نسخة أخرى من الملاحظات.";
const char* const kUpdate = "حدّث Talvo لآخر إصدار";
const char* const kMigration = "هذا الكتاب يحتاج ترحيل";
const char* const kUnavailable = "قارئ Quillary غير مفعّل";
const char* const kRevision = "نسخة الكتاب أو الملاحظات تغيّرت.";
const char* const kAccount = "تعذّر تأكيد صلاحية حسابك";
const char* const kConnect = "تعذّر الاتصال بالكتاب.";
const char* const kOpen = "تعذّر فتح الكتاب. حاول إعادة فتحه.";
const char* const kAction = "تعذّر إكمال هذه الخطوة.";
const char* const kLocalSave = "تعذّر إكمال الحفظ.";
const char* const kClipboard = "لا يوجد نص في الحافظة";
const char* const kRender = "تعذّر عرض بعض الملاحظات.";

TEST(QuillaryErrorMessagesTest, TheFirstRuleThatAppliesGivesTheText) {
  // This one pointer is both the error passed in and the error kept in failedConflict, so the two
  // are the same object. The second QuillarySyncConflict made in the table is not the kept one and
  // gets the general conflict text.
  const std::exception_ptr syncConflict = std::make_exception_ptr(QuillarySyncConflict());
  const std::exception_ptr syncSetUp = std::make_exception_ptr(StateError(QStringLiteral("Sync is not open")));
  const std::exception_ptr offline = std::make_exception_ptr(TalvoOfflineException(QStringLiteral("invalid_download")));
  const std::exception_ptr engine = platform("quillary_error", "Local save failed.");
  const TalvoQuillaryErrorContext opening{};                      // before sync, no phase
  // The fields are given by position. As the cases use them, they are: access revoked, synced,
  // sync failed, the error kept from that failure, and the phase. A sixth flag, set in one case
  // only, turns a FormatException into the offline copy text. Swapping two of the bools would
  // still compile but select another rule.
  const TalvoQuillaryErrorContext synced{false, true, false, {}, QStringLiteral("sync")};
  const TalvoQuillaryErrorContext revoked{true, false, false, {}, QStringLiteral("access")};
  const TalvoQuillaryErrorContext failedConflict{false, false, true, syncConflict, QStringLiteral("sync")};
  const TalvoQuillaryErrorContext failedSetUp{false, false, true, syncSetUp, QStringLiteral("sync")};
  const std::exception_ptr full =
      platform("quillary_error", "Device out of space for private recovery");
  // The kept error here is a full disk, whose own text comes before the general set-up text that
  // failedSetUp gets.
  const TalvoQuillaryErrorContext failedFull{false, false, true, full, QStringLiteral("sync")};
  // The same error gets different texts as the context changes. The engine error gives kOpen while
  // opening and kLocalSave in the sync phase or once synced; a StateError gives kOpen in the
  // download phase and kAction once synced. "network_failed" gives kRevoked because access is
  // already revoked, while "rate_limited" without that flag gives kConnect. An offline copy error
  // comes before even the revoked rule.
  const struct {
    const char* name;
    std::exception_ptr error;
    TalvoQuillaryErrorContext context;
    const char* text;
  } cases[] = {
      {"offline copy, even when revoked", offline, revoked, kTalvoOfflineCopyFailure},
      {"revoked beats the access code", access("network_failed"), revoked, kRevoked},
      {"the kept sync conflict", syncConflict, failedConflict, kConflictReview},
      {"the kept set-up error", syncSetUp, failedSetUp, kSyncSetUp},
      {"a set-up the full disk refused", full, failedFull, kTalvoOutOfSpace},
      {"another conflict than the kept one", std::make_exception_ptr(QuillarySyncConflict()),
       failedSetUp, kConflict},
      {"unsupported older notes",
       std::make_exception_ptr(QuillaryXfdfError(QStringLiteral("unsupported_legacy_content"))),
       opening, kLegacyUnsupported},
      {"unreadable older notes",
       std::make_exception_ptr(QuillaryXfdfError(QStringLiteral("invalid_xml"))), opening,
       kLegacyUnreadable},
      {"conflict while opening", syncConflict, opening, kConflict},
      {"update required", access("update_required"), opening, kUpdate},
      {"migration required", access("migration_required"), opening, kMigration},
      {"unavailable", access("unavailable"), opening, kUnavailable},
      {"revision conflict", access("revision_conflict"), opening, kRevision},
      {"access denied", access("access_denied"), synced, kAccount},
      {"identity changed", access("authentication_changed"), opening, kAccount},
      {"other access code", access("rate_limited"), synced, kConnect},
      {"engine error while opening", engine, opening, kOpen},
      {"any error in an opening phase", std::make_exception_ptr(StateError(QStringLiteral("x"))),
       TalvoQuillaryErrorContext{false, false, false, {}, QStringLiteral("download")}, kOpen},
      {"engine error in the sync phase", engine,
       TalvoQuillaryErrorContext{false, false, false, {}, QStringLiteral("sync")}, kLocalSave},
      {"engine error once synced", engine, synced, kLocalSave},
      {"other error once synced", std::make_exception_ptr(StateError(QStringLiteral("x"))), synced,
       kAction},
      {"a download whose file fails its check",
       std::make_exception_ptr(FormatException(QStringLiteral("x"))),
       TalvoQuillaryErrorContext{false, false, false, {}, QStringLiteral("download"), true},
       kTalvoOfflineCopyFailure},
      {"an unreadable reply online", std::make_exception_ptr(FormatException(QStringLiteral("x"))),
       TalvoQuillaryErrorContext{false, false, false, {}, QStringLiteral("download")}, kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A prefix match leaves the wording after the prefix free to change without touching the
    // table.
    EXPECT_TRUE(talvoQuillaryErrorMessage(c.error, c.context).startsWith(QString::fromUtf8(c.text)))
        << talvoQuillaryErrorMessage(c.error, c.context).toStdString();
  }
}

TEST(QuillaryErrorMessagesTest, OnlyEngineChannelErrorsGetANativeText) {
  // The recovery text needs three things at once: an engine code, the phase "local_recovery", and
  // the reason "local_key" or "local_storage". The three rows after the accepted ones each break
  // one of these and fall back to kAction. All five have the message "whatever", so the message
  // plays no part in the choice.
  const struct {
    const char* name;
    std::exception_ptr error;
    const char* text;  // null: no text
  } cases[] = {
      {"local save", platform("quillary_error", "Local save failed."), kLocalSave},
      {"recovery key", platform("native_editor_state", "whatever", recoveryDetails("local_recovery", "local_key")), kLocalSave},
      {"recovery storage", platform("quillary", "whatever", recoveryDetails("local_recovery", "local_storage")), kLocalSave},
      {"recovery, other reason", platform("quillary", "whatever", recoveryDetails("local_recovery", "local_scope")), kAction},
      {"recovery details under another code", platform("open_failed", "whatever", recoveryDetails("local_recovery", "local_key")), kAction},
      {"other phase", platform("quillary_error", "whatever", recoveryDetails("open_validation", "local_key")), kAction},
      {"clipboard", platform("quillary_error", "Clipboard does not contain text"), kClipboard},
      {"ink", platform("native_editor_state", "Cannot render the saved ink."), kRender},
      {"image", platform("native_editor_state", "Cannot display an image. Saved annotations are retained."), kRender},
      {"no room for the notes", platform("quillary_error", "Device out of space for private recovery"), kTalvoOutOfSpace},
      {"unknown engine error", platform("quillary_error", "Something new"), kAction},
      {"a whole-archive book's pictures full", platform("quillary_error", "Images exceed the shared asset budget"),
       "This book's pictures are full on this device: remove a picture, or place it in a notebook"},
      {"a whole-archive book's notes full", platform("quillary_error", "Desktop annotations exceed the shared editing budget"),
       "This book's notes are full on this device: erase some marks, or write in a notebook"},
      {"not a platform error", std::make_exception_ptr(StateError(QStringLiteral("Local save failed."))), nullptr},
      {"an access error", access("network_failed"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QString> text = quillaryNativeErrorMessage(c.error);
    // A null text marks errors that did not come over the engine channel. The StateError row
    // repeats the words of a known engine message and still gets nothing, so the type decides
    // before the message does.
    if (!c.text) {
      EXPECT_FALSE(text);
    } else {
      // Stops before an empty optional is dereferenced. It ends the whole test, so the rows after
      // a failing one do not run.
      ASSERT_TRUE(text);
      EXPECT_TRUE(text->startsWith(QString::fromUtf8(c.text))) << text->toStdString();
    }
  }
}

// Leaving failed: the text says which notes stay only in memory and that Back again leaves.
TEST(QuillaryErrorMessagesTest, AFailedLeaveSaysWhatStaysOnlyInMemory) {
  // The out-of-space message gives kTalvoOutOfSpace in the tables above but has a text of its own
  // when leaving. The other write failure gets the unsaved text.
  EXPECT_EQ(talvoLeaveFailureMessage(platform("quillary_error", "Device out of space for private recovery")),
            QString::fromUtf8(kTalvoLeaveOutOfSpace));
  EXPECT_EQ(talvoLeaveFailureMessage(platform("quillary_error", "Cannot write private recovery")),
            QString::fromUtf8(kTalvoLeaveUnsaved));
  // A text is looked up by its own wording. Getting the same wording back, or an empty string,
  // would leave an English reader without a translation, so a text added to this loop needs an
  // English entry as well.
  for (const char* text : {kTalvoOutOfSpace, kTalvoLeaveOutOfSpace, kTalvoLeaveUnsaved}) {
    const QString english = TalvoQuillaryStrings(QLocale(QStringLiteral("en"))).text(QString::fromUtf8(text));
    EXPECT_NE(english, QString::fromUtf8(text));
    EXPECT_FALSE(english.isEmpty());
  }
}

}  // namespace
}  // namespace talvo
