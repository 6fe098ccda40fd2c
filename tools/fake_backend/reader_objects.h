#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fake_backend/reader_state.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

struct ObjectScope {
  std::string document, source, legacy;
};

// Checks one QLRYOBJ1 object against the reference naming it and the document's scope and
// gives its children in stored order; none when anything is off.
std::optional<std::vector<ObjectRef>> objectChildren(const std::string& bytes,
                                                     const ObjectRef& ref,
                                                     const ObjectScope& scope);

// {"kind","bytes","sha256"} with kind 1..3, bytes 277..262144 and a lower-case hash.
std::optional<ObjectRef> objectRefFromJson(const Json& json);
Json objectRefJson(const ObjectRef& ref);

// Every address reachable from `root` in `objects`; none when one of them is missing.
std::optional<std::vector<std::string>> reachableObjects(
    const std::map<std::string, std::string>& objects, const ObjectRef& root,
    const ObjectScope& scope);

// Whether the document holds the whole tree under `root`, every object checked. Trees found
// whole are remembered in the document, and a later check stops at them.
bool holdsWholeTree(ReaderDocumentOverrides& document, const ObjectRef& root,
                    const ObjectScope& scope);

}  // namespace talvo::fake_backend
