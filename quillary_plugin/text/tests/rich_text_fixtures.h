/*
 * Builds styles, paragraphs and texts for the tests with little setup. The paragraph helpers only
 * fill in fields, so a test can still change them or make them invalid; checking happens in
 * richText, through which plainRichText also goes.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"
#include "text/rich_text.h"

namespace quillary::text::testing {

// The message of the quillary::Error thrown by f, or "" when it returns normally.
inline std::string errorOf(const std::function<void()>& f) {
  return ::quillary::test_support::errorOf(f, "");
}

inline TextStyle boldStyle() {
  TextStyle s;
  s.bold = true;
  return s;
}

inline TextParagraph paragraph(std::vector<TextRun> runs) {
  TextParagraph p;
  p.runs = std::move(runs);
  return p;
}

inline TextParagraph paragraph(const std::string& text) { return paragraph({{text, TextStyle{}}}); }

// Sets the level but neither parents nor a tick, so a nested item relies on validation for its
// parents. The identity defaults to 0, which leaves the grouping of items into lists to validation
// too.
inline TextParagraph listItem(ListKind kind, uint32_t level, const std::string& text,
                              uint32_t start = 1, uint32_t identity = 0) {
  TextParagraph p = paragraph(text);
  p.listKind = kind;
  p.listLevel = level;
  p.listStart = start;
  p.listIdentity = identity;
  return p;
}

// Throws for invalid paragraphs, so a test that expects such an error must call this inside
// errorOf.
inline RichText richText(std::vector<TextParagraph> paragraphs) {
  return RichText::validate(std::move(paragraphs));
}

// One plain paragraph per line of `lines`.
inline RichText plainRichText(const std::vector<std::string>& lines) {
  std::vector<TextParagraph> paragraphs;
  for (const std::string& line : lines) paragraphs.push_back(paragraph(line));
  return richText(std::move(paragraphs));
}

}  // namespace quillary::text::testing
