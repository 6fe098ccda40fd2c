#pragma once

#include "controller/object_checkpoint.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quillary_vexa {

inline constexpr qsizetype kSegmentedJournalLimit = 8192;

// The object-sync journal "quillary-object-sync-1": the server head the local tree is based
// on and the one outstanding commit, if any.
struct QuillarySegmentedJournal {
  QuillarySegmentedHead head;
  std::optional<QuillaryObjectCommit> pending;
};

// Compact JSON {"schema","scope","head","pending"}; over 8192 bytes is talvo::FormatException
// "Invalid annotation reference journal size".
QByteArray encodeSegmentedJournal(const QuillarySegmentedJournal& journal,
                                  const QuillaryObjectScope& scope);
// Any fault, a journal of another scope included, is talvo::FormatException "Cannot read
// annotation reference sync history".
QuillarySegmentedJournal decodeSegmentedJournal(QByteArrayView bytes,
                                                const QuillaryObjectScope& scope);

}  // namespace quillary_vexa
