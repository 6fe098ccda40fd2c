#pragma once

#include "reader_errors/quillary_presentation_issue.h"

#include <vector>

namespace vexa {
class EncodableValue;
}

namespace quillary_vexa {

using talvo::QuillaryPresentationIssue;

// The issues whose stage names occur among the first 16 elements of an engine list, in the
// enumeration's order, each once; empty for anything that is not a list. Never throws.
std::vector<QuillaryPresentationIssue> presentationIssuesFromNative(const vexa::EncodableValue& value);

}  // namespace quillary_vexa
