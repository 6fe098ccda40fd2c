#include <utility>
#include <vector>

#include "document/desktop_document.h"
#include "drawing/geometry/session_limits.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/legacy_ink.h"

namespace quillary::vexa_windows {

std::vector<uint8_t> prepareLegacyInkSnapshot(const vexa::EncodableValue& request) {
  const PreparedLegacyInk prepared = prepareLegacyInk(request, true);
  const auto& source = readBytePayload(commandField(std::get<vexa::EncodableMap>(request), "bytes"),
                                       kMaxSourceBytes);
  return openTemporaryDocument(source).prepareLegacyInk(prepared.records);
}

desktop::DesktopDocument openTemporaryDocument(const std::vector<uint8_t>& source) {
  return desktop::DesktopDocument::open(std::vector<uint8_t>(source), {}, true, "",
                                        drawing::kStrictValidation);
}

}  // namespace quillary::vexa_windows
