#pragma once

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"

#include <memory>

namespace quillary_vexa {

class QuillaryControllerObjects;

// Object sync's storage over the editor's object-store session: the journal and the objects
// live in the engine's store, and every call is the session's own, with its checks.
std::shared_ptr<QuillarySegmentedStorage> quillarySegmentedStorage(
    std::shared_ptr<QuillaryControllerObjects> objects);

}  // namespace quillary_vexa
