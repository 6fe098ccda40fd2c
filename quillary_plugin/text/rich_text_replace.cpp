/*
 * Replaces a range with text or with one paragraph break and returns a new, validated text. Both
 * edits locate the two ends of the range, rebuild the paragraphs between them from the text before
 * the start and after the end, and copy the paragraphs outside unchanged. The first touched
 * paragraph gives its format to the new ones, except where a replacement with line feeds ends in
 * another paragraph. Enter in an empty list item changes only that item's list level.
 */
#include "text/rich_text_replace.h"

#include <algorithm>
#include <utility>

#include "desktop/error.h"

namespace quillary::text {
namespace {

// A paragraph's format (alignment, direction, list fields, lengths) without its runs.
TextParagraph formatOf(const TextParagraph& source) {
  TextParagraph p = source;
  p.runs.clear();
  return p;
}

// Leaves either one empty run in the given style or only runs with text. A paragraph without runs
// also counts as all empty and gets its one run back.
void cleanRuns(TextParagraph& p, const TextStyle& style) {
  const bool allEmpty =
      std::all_of(p.runs.begin(), p.runs.end(), [](const TextRun& r) { return r.text.empty(); });
  if (allEmpty) {
    p.runs.assign(1, TextRun{std::string(), style});
  } else {
    std::erase_if(p.runs, [](const TextRun& r) { return r.text.empty(); });
  }
}

void append(std::vector<TextRun>& runs, std::vector<TextRun> more) {
  for (TextRun& run : more) runs.push_back(std::move(run));
}

}  // namespace

RichText RichText::replaceText(const TextRange& range, std::string_view replacement,
                               const std::optional<TextStyle>& insertionStyle) const {
  checkRange(range);
  if (range.length == 0 && replacement.empty()) return *this;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (replacement.size() > kRichTextMaxTextBytes ||
      textBytes_ - range.length > kRichTextMaxTextBytes - replacement.size()) {
    throw Error("Text replacement exceeds budget");
  }
  const TextPosition a = locate(range.start);
  const TextPosition b = locate(range.start + range.length);
  const uint64_t breaks = std::count(replacement.begin(), replacement.end(), '\n');
  // Ends in different paragraphs merge them, and each line feed adds one. With 5 paragraphs, a
  // range from paragraph 1 to 3 and one line feed, 5 - 2 + 1 = 4 remain.
  if (paragraphs_.size() - (b.paragraph - a.paragraph) + breaks > kRichTextMaxParagraphs) {
    throw Error("Text replacement exceeds paragraph budget");
  }
  const TextParagraph& first = paragraphs_[a.paragraph];
  const TextParagraph& last = paragraphs_[b.paragraph];
  // Without a given style the text takes that of the character after the start. The empty request
  // only checks the style, which matters when the replacement is empty and its run is dropped
  // before the final validate.
  const TextStyle style = mergeTextStyle(
      insertionStyle ? *insertionStyle : sliceRuns(first, a.offset, a.offset)[0].style, {});

  std::vector<TextParagraph> built;
  TextParagraph current = formatOf(first);
  current.runs = sliceRuns(first, 0, a.offset);
  size_t pieceStart = 0;
  // Each line feed closes the current paragraph and opens an unticked one in the first paragraph's
  // format. Putting "X", a line feed and "Y" in the middle of "abcd" gives "abX" and "Ycd".
  while (true) {
    const size_t lineFeed = replacement.find('\n', pieceStart);
    const size_t pieceEnd = lineFeed == std::string_view::npos ? replacement.size() : lineFeed;
    current.runs.push_back(
        {std::string(replacement.substr(pieceStart, pieceEnd - pieceStart)), style});
    if (lineFeed == std::string_view::npos) break;
    built.push_back(std::move(current));
    current = formatOf(first);
    current.checked = false;
    pieceStart = lineFeed + 1;
  }
  append(current.runs, sliceRuns(last, b.offset, paragraphTextBytes(last)));
  // The text after the range keeps its own paragraph's format if a break still separates it from
  // the first. Within a single paragraph this is skipped, as it would bring back the tick cleared
  // above.
  if (breaks > 0 && a.paragraph != b.paragraph) {
    TextParagraph joined = formatOf(last);
    joined.runs = std::move(current.runs);
    current = std::move(joined);
  }
  built.push_back(std::move(current));
  for (TextParagraph& p : built) cleanRuns(p, style);

  std::vector<TextParagraph> paragraphs;
  paragraphs.reserve(paragraphs_.size() - (b.paragraph - a.paragraph) - 1 + built.size());
  paragraphs.insert(paragraphs.end(), paragraphs_.begin(), paragraphs_.begin() + a.paragraph);
  for (TextParagraph& p : built) paragraphs.push_back(std::move(p));
  paragraphs.insert(paragraphs.end(), paragraphs_.begin() + b.paragraph + 1, paragraphs_.end());
  return validate(std::move(paragraphs));
}

ParagraphBreakResult RichText::insertParagraphBreak(
    const TextRange& range, const std::optional<TextStyle>& insertionStyle) const {
  checkRange(range);
  const TextPosition a = locate(range.start);
  const TextPosition b = locate(range.start + range.length);
  std::optional<TextStyle> style;
  // Checked even when both halves turn out to hold text and the style goes unused.
  if (insertionStyle) style = mergeTextStyle(*insertionStyle, {});
  const TextParagraph& first = paragraphs_[a.paragraph];

  // Enter in an empty list item ends one level of the list instead of splitting.
  if (range.length == 0 && paragraphTextBytes(first) == 0 && first.listKind != ListKind::none) {
    std::vector<TextParagraph> paragraphs = paragraphs_;
    TextParagraph& p = paragraphs[a.paragraph];
    if (p.parents.empty()) {
      clearListMembership(p);
    } else {
      // A copy, since pop_back destroys the entry that back() refers to.
      const ListEntry parent = p.parents.back();
      p.parents.pop_back();
      p.listKind = parent.kind;
      p.listStart = parent.start;
      p.listIdentity = parent.identity;
      p.checked = parent.checked;
      p.listLevel -= 1;
    }
    // No byte was added, so the caret stays where it was.
    return {validate(std::move(paragraphs)), {range.start, 0}};
  }

  const TextParagraph& last = paragraphs_[b.paragraph];
  TextParagraph head = formatOf(first);
  head.runs = sliceRuns(first, 0, a.offset);
  // The second half follows the first paragraph's format even when the range ends in another one,
  // and starts unticked.
  TextParagraph tail = formatOf(first);
  tail.checked = false;
  tail.runs = sliceRuns(last, b.offset, paragraphTextBytes(last));
  if (style) {
    // Only an empty half takes the style. sliceRuns returns at least one run, so runs[0] exists.
    if (paragraphTextBytes(head) == 0) head.runs[0].style = *style;
    if (paragraphTextBytes(tail) == 0) tail.runs[0].style = *style;
  }

  std::vector<TextParagraph> paragraphs;
  paragraphs.reserve(paragraphs_.size() - (b.paragraph - a.paragraph) + 1);
  paragraphs.insert(paragraphs.end(), paragraphs_.begin(), paragraphs_.begin() + a.paragraph);
  paragraphs.push_back(std::move(head));
  paragraphs.push_back(std::move(tail));
  paragraphs.insert(paragraphs.end(), paragraphs_.begin() + b.paragraph + 1, paragraphs_.end());
  // The range became one break byte, so the caret lands at the start of the second half: {1, 2} in
  // "abcd" leaves "a" and "d" with the caret at 2.
  return {validate(std::move(paragraphs)), {range.start + 1, 0}};
}

}  // namespace quillary::text
