/*
 * Runs two commands on a temporary document opened from the request's bytes: one hands it the
 * typed stroke records to prepare, the other lists its page boxes and rotations. The geometry cost
 * and reply read their source through the same check, so they accept the same requests.
 */
#include <utility>
#include <vector>

#include "desktop/error.h"
#include "document/desktop_document.h"
#include "drawing/geometry/session_limits.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/legacy_ink.h"

namespace quillary::vexa_windows {

std::vector<uint8_t> prepareLegacyInkSnapshot(const vexa::EncodableValue& request) {
  // Goes first so that a bad record throws before any document is opened; it also establishes that
  // the request is a map, which std::get relies on.
  const PreparedLegacyInk prepared = prepareLegacyInk(request, true);
  const auto& source = readBytePayload(commandField(std::get<vexa::EncodableMap>(request), "bytes"),
                                       kMaxSourceBytes);
  return openTemporaryDocument(source).prepareLegacyInk(prepared.records);
}

namespace {

const std::vector<uint8_t>& geometrySource(const vexa::EncodableValue& request) {
  const auto* map = std::get_if<vexa::EncodableMap>(&request);
  // Size 1 together with the "bytes" lookup means no other key is accepted.
  if (map == nullptr || map->size() != 1) throw Error("Invalid legacy preparation request");
  const auto& source = readBytePayload(commandField(*map, "bytes"), kMaxSourceBytes);
  if (source.empty()) throw Error("Invalid legacy preparation input");
  return source;
}

}  // namespace

uint64_t legacyPageGeometryCost(const vexa::EncodableValue& request) {
  return 128 + geometrySource(request).size();
}

vexa::EncodableValue legacyPageGeometryReply(const vexa::EncodableValue& request) {
  vexa::EncodableList pages;
  for (const desktop::LegacyPageGeometry& page :
       openTemporaryDocument(geometrySource(request)).legacyPageGeometry()) {
    // The rotation is converted to double so that a page fits in one typed list of five numbers.
    pages.emplace_back(std::vector<double>{page.x0, page.y0, page.x1, page.y1,
                                           static_cast<double>(page.rotation)});
  }
  return vexa::EncodableValue(std::move(pages));
}

desktop::DesktopDocument openTemporaryDocument(const std::vector<uint8_t>& source) {
  return desktop::DesktopDocument::open(std::vector<uint8_t>(source), {}, true, "",
                                        drawing::kStrictValidation);
}

}  // namespace quillary::vexa_windows
