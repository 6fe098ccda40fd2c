/*
 * Turns an engine list of stage names into issues by walking the enumeration and searching the
 * list for each name, so the list's own order and repeats have no effect.
 */
#include "controller/presentation_issue.h"

#include "vexa/encodable_value.h"

#include <algorithm>
#include <array>
#include <string>

namespace quillary_vexa {

std::vector<QuillaryPresentationIssue> presentationIssuesFromNative(
    const vexa::EncodableValue& value) {
  const auto* list = std::get_if<vexa::EncodableList>(&value);
  if (!list) return {};
  constexpr std::size_t kExamined = 16;
  const std::size_t examined = std::min(list->size(), kExamined);
  std::vector<QuillaryPresentationIssue> issues;
  // Relies on draftOverlay being the last enumerator and on values running from 0 without gaps; an
  // issue placed after it would not be searched for.
  for (int index = 0; index <= static_cast<int>(QuillaryPresentationIssue::draftOverlay); ++index) {
    const auto issue = static_cast<QuillaryPresentationIssue>(index);
    const std::string stage = talvo::nativeStage(issue).toStdString();
    for (std::size_t i = 0; i < examined; ++i) {
      const auto* text = std::get_if<std::string>(&(*list)[i]);
      if (text && *text == stage) {
        issues.push_back(issue);
        break;
      }
    }
  }
  return issues;
}

}  // namespace quillary_vexa
