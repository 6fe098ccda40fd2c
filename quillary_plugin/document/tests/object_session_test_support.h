#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/desktop_annotation_session.h"
#include "document/desktop_session.h"
#include "document/recovery_annotation_store.h"
#include "document/tests/desktop_session_test_support.h"
#include "drawing/store/annotation_object.h"

// Object-mode sessions over real sealed stores: the prepared annotation session of the
// fixture's identity, and copies of stored objects into another identity's store, as an
// import of downloaded objects would leave them.
namespace quillary::desktop::testing {

class ObjectSessionTest : public DesktopSessionTest {
 protected:
  drawing::AnnotationObjectScope scopeOf() const {
    return {std::string(64, '7'), sha256Hex(pdf), std::string(64, '8')};
  }
  std::string identityOf(const DesktopSessionIdentityParts& of) const {
    return desktopSessionIdentity(of, sha256Hex(pdf));
  }
  std::shared_ptr<DesktopAnnotationSession> prepare(const DesktopSessionIdentityParts* of = nullptr) {
    return std::make_shared<DesktopAnnotationSession>(identityOf(of ? *of : parts), scopeOf(),
                                                      std::vector<PageSize>(2, {612, 792}),
                                                      factory());
  }
  std::unique_ptr<DesktopSession> openObjects(
      std::shared_ptr<DesktopAnnotationSession> annotations, std::span<const uint8_t> initial = {},
      const std::optional<drawing::AnnotationObjectRef>& root = std::nullopt, bool preview = false,
      bool requireLocal = false, std::span<const uint8_t> additions = {}) {
    return std::make_unique<DesktopSession>(Bytes(pdf), parts, std::move(annotations), initial,
                                            root, preview, false, "", requireLocal, additions);
  }

  // Every object reachable from `ref`, children first, written into `to`.
  static void copyGraph(const drawing::AnnotationObjects& from, drawing::AnnotationObjectStore& to,
                        const drawing::AnnotationObjectRef& ref) {
    if (to.contains(ref)) return;
    const drawing::AnnotationObject object = from.read(ref);
    for (const drawing::AnnotationObjectRef& child : object.children) copyGraph(from, to, child);
    to.write(ref, from.store()->read(ref));
  }

  DesktopSessionIdentityParts otherParts{"talvo", "member-2", "document-1", ""};
};

// The QLRYREF1 text of a checkpoint.
inline std::string referenceText(const DesktopCheckpoint& checkpoint) {
  return {checkpoint.bytes.begin(), checkpoint.bytes.end()};
}

}  // namespace quillary::desktop::testing
