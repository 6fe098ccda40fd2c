#include "platform/quillary/talvo_legacy_import.h"

#include "controller/controller.h"
#include "utils/exceptions.h"

namespace talvo {

QCoro::Task<TalvoLegacyImport> talvoImportLegacyInk(quillary_vexa::QuillaryController& controller,
                                                    quillary_vexa::QuillaryXfdfInkMigration migration,
                                                    QByteArray sourceBytes, bool always) {
  TalvoLegacyImport result;
  try {
    if (always) {
      QCoro::Task<QByteArray> preparing = controller.prepareLegacyInk(std::move(migration), std::move(sourceBytes));
      result.archive = co_await std::move(preparing);
    } else {
      QCoro::Task<std::optional<QByteArray>> preparing =
          controller.prepareLegacyInkIfNeeded(std::move(migration), std::move(sourceBytes));
      result.archive = co_await std::move(preparing);
    }
  } catch (const PlatformException& refusal) {
    // Only the engine's own refusal of the records; a channel or session failure still fails.
    if (refusal.code() != QLatin1String("quillary_error")) throw;
    result.archive.reset();
    result.refused = true;
  }
  co_return result;
}

}  // namespace talvo
