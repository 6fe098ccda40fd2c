#include "vexa_windows/plugin.h"

// The commands of the three process-level channels ("isAvailable"; editor "create" and
// "destroy"; headless "create" and "release") come with the editor table and the
// availability probe. Until then every call is answered as unknown to this side, so app's
// futures complete at once instead of waiting for an answer that would never come.

namespace quillary::vexa_windows {

void Plugin::handleAvailability(const vexa::MethodCall&,
                                std::unique_ptr<vexa::MethodResult> result) {
  result->NotImplemented();
}

void Plugin::handleWindows(const vexa::MethodCall&, std::unique_ptr<vexa::MethodResult> result) {
  result->NotImplemented();
}

void Plugin::handleAnnotationCache(const vexa::MethodCall&,
                                   std::unique_ptr<vexa::MethodResult> result) {
  result->NotImplemented();
}

}  // namespace quillary::vexa_windows
