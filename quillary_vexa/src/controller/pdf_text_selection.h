#pragma once

#include "model/quillary_enum.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace vexa {
class EncodableValue;
}

namespace quillary_vexa {

enum class QuillaryTextSelectionPhase { idle, loading, selected, highlighting, empty };
enum class QuillaryTextSelectionAction { copy, highlight };

template <>
struct QuillaryEnumTraits<QuillaryTextSelectionPhase> {
  static constexpr const char* typeName = "QuillaryTextSelectionPhase";
  static constexpr std::array<const char*, 5> names{"idle", "loading", "selected", "highlighting",
                                                    "empty"};
};

template <>
struct QuillaryEnumTraits<QuillaryTextSelectionAction> {
  static constexpr const char* typeName = "QuillaryTextSelectionAction";
  static constexpr std::array<const char*, 2> names{"copy", "highlight"};
};

// The engine's selection of printed PDF text.
struct QuillaryTextSelectionState {
  bool active = false;
  bool canCopy = false;
  bool canHighlight = false;
  bool canSearch = false;
  bool canComment = false;
  QuillaryTextSelectionPhase phase = QuillaryTextSelectionPhase::idle;
  QString token;
  QString error;
  std::optional<QRectF> rect;

  // Anything that is not a map reads as the idle selection; never throws.
  static QuillaryTextSelectionState fromMap(const vexa::EncodableValue& value);
  // Neither loading nor highlighting: the selection may be acted on.
  bool isSettled() const {
    return phase != QuillaryTextSelectionPhase::loading &&
           phase != QuillaryTextSelectionPhase::highlighting;
  }
};

// [left, top, width, height] of four finite numbers; `allowEmpty` accepts zero width or height
// (never negative ones). Nothing for anything else.
std::optional<QRectF> nativeRect(const vexa::EncodableValue& value, bool allowEmpty);

}  // namespace quillary_vexa
