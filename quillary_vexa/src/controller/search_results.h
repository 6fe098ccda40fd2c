#pragma once

#include "model/annotation_kind.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa {
class EncodableValue;
}

namespace quillary_vexa {

struct QuillarySearchMatch {
  int64_t page = 1;  // 1..10000; the excerpt is checked, not kept
};

struct QuillarySearchResults {
  QString token;  // 1..128 characters
  std::vector<QuillarySearchMatch> matches;  // at most 1000
  bool truncated = false;

  // The engine's "search" reply. Throws talvo::StateError "Missing search response" for a
  // reply, token or match list of the wrong shape, "Invalid search match" for a bad match.
  static QuillarySearchResults fromReply(const vexa::EncodableValue& reply);
};

struct QuillaryAnnotationEntry {
  QString pageId;                  // 32 lower-case hex digits
  std::optional<QString> objectId;  // the same form; none exactly for bookmarks
  int64_t page = 1;                // 1..10000
  QuillaryAnnotationKind kind = QuillaryAnnotationKind::highlight;
  QString excerpt;  // at most 384 characters, no NUL
  bool locked = false;
};

struct QuillaryAnnotationResults {
  QString token;
  int64_t revision = 0;
  int64_t pageRemovalEpoch = 0;  // the state's when the query was sent
  int64_t total = 0;
  bool truncated = false;
  std::vector<QuillaryAnnotationEntry> entries;

  // Throws talvo::StateError "Invalid notes response", "Invalid note", "Invalid note identity"
  // or "Invalid notes count".
  static QuillaryAnnotationResults fromMap(const vexa::EncodableValue& reply,
                                           int64_t pageRemovalEpoch);
};

}  // namespace quillary_vexa
