#pragma once

// What the editor's tool actions decide without the editor: which tools a press opens the
// settings of, which tools the all-tools panel lists, the rows of the study tape sheet, and
// what the selection overlay reads of the engine state.

#include "chrome/selection_chrome.h"
#include "model/tool_types.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillary_vexa {

struct QuillaryState;

// Every tool but hand opens its settings when pressed while active.
bool quillaryIsSettingsTool(QuillaryTool tool);

// The configured tools the engine supports, in configured order (all of them without a list).
QList<QuillaryTool> quillarySupportedTools(const QList<QuillaryTool>& configured,
                                           const std::optional<std::vector<QuillaryTool>>& supported);

struct QuillaryStudyTapeRow {
  const char* key;    // "revealPage", "coverPage", "revealBook", "coverBook"
  const char* label;  // its English label
};
// The sheet's rows in order.
const std::vector<QuillaryStudyTapeRow>& quillaryStudyTapeRows();

// The selection fields of an engine state, as the overlay reads them.
QuillarySelectionFacts quillarySelectionFacts(const QuillaryState& state);

}  // namespace quillary_vexa
