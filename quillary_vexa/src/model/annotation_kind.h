#pragma once

#include "model/quillary_enum.h"

namespace quillary_vexa {

// The kinds of notes the engine's notes index reports; the name is what the engine exchanges.
enum class QuillaryAnnotationKind { highlight, comment, sticky, text, bookmark, ink, image, tape };

template <>
struct QuillaryEnumTraits<QuillaryAnnotationKind> {
  static constexpr const char* typeName = "QuillaryAnnotationKind";
  static constexpr std::array<const char*, 8> names{"highlight", "comment", "sticky", "text",
                                                    "bookmark",  "ink",     "image",  "tape"};
};

}  // namespace quillary_vexa
