/*
 * Checks rich text against its limits and brings it into a canonical form. RichText::validate
 * makes two passes: the first checks paragraphs, runs and styles and adds up their sizes without
 * changing anything, the second renumbers lists, fills in parents and merges neighbouring runs of
 * equal style. The second pass relies on the first, for example on a bounded list level and at
 * least one run per paragraph. The comparison and size functions at the end work on the finished
 * text.
 */
#include "text/rich_text.h"

#include <cmath>
#include <map>
#include <utility>

#include "desktop/error.h"

namespace quillary::text {
namespace {

uint32_t raw(ListKind kind) { return static_cast<uint32_t>(kind); }

// NaN fails every comparison, so it is out of range too.
bool inRange(double value, double low, double high) { return value >= low && value <= high; }

void requireNumeric(bool ok) {
  if (!ok) throw Error("Rich text numeric style is out of range");
}

// The checked state counts, so two checklist parents that differ only in their tick are different
// entries, and a list below them does not continue from one to the other.
bool sameEntry(const ListEntry& a, const ListEntry& b) {
  return a.kind == b.kind && a.start == b.start && a.identity == b.identity &&
         a.checked == b.checked;
}

void validateLink(const std::string& link) {
  if (link.size() > kRichTextMaxLinkBytes) throw Error("Rich text link exceeds 2048 bytes");
  validateRichTextUtf8(link, RichTextUtf8Mode::metadata);
  if (link.empty()) return;
  const size_t colon = link.find(':');
  if (colon == std::string::npos) throw Error("Rich text link must be absolute");
  std::string scheme = link.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "https" && scheme != "http" && scheme != "mailto") {
    throw Error("Unsupported rich text link scheme");
  }
  if (link.find(' ') != std::string::npos || colon + 1 == link.size()) {
    throw Error("Invalid rich text link");
  }
  if (scheme == "mailto") return;
  if (link.compare(colon + 1, 2, "//") != 0 || link.size() <= colon + 3) {
    throw Error("HTTP link requires a host");
  }
}

uint64_t metadataOf(const TextStyle& style) {
  return style.fontFamily.size() + style.fontFace.size() + style.link.size();
}

// Second pass: canonical numbered-list identities and explicit parents.
class ListCanonicaliser {
 public:
  // Call once per list or non-list paragraph, in document order, since both the previous path and
  // the identity map carry over. Afterwards the parents hold one entry per level, outermost first.
  void apply(TextParagraph& paragraph) {
    if (paragraph.listKind == ListKind::none) {
      // Ends the running path, so a later numbered item without an identity starts a new list. The
      // identity map is kept: an item that names an earlier identity still rejoins that list.
      previous_.clear();
      return;
    }
    const bool explicitParents = !paragraph.parents.empty();
    std::vector<ListEntry> path = paragraph.parents;
    // Missing parents are taken from the previous paragraph's path. Depths it lacks get a made-up
    // entry of this paragraph's kind with start 1: a level 2 item after a level 0 item inherits
    // depth 0 and gets a new entry at depth 1.
    if (!explicitParents) {
      for (uint32_t depth = 0; depth < paragraph.listLevel; ++depth) {
        path.push_back(depth < previous_.size() ? previous_[depth]
                                                : ListEntry{paragraph.listKind, 1, 0, false});
      }
    }
    path.push_back(paragraph.ownEntry());

    // Stays true while every shallower entry equals the one in the previous path.
    bool continuing = true;
    for (size_t depth = 0; depth < path.size(); ++depth) {
      ListEntry& entry = path[depth];
      const bool previousHasDepth = depth < previous_.size();
      const bool own = depth + 1 == path.size();
      // Parents inherited from the previous path are skipped, as their identities are canonical
      // already. Looking them up again would mistake a canonical number for one from the input.
      if (entry.kind == ListKind::numbered && (own || explicitParents || !previousHasDepth)) {
        if (entry.identity != 0) {
          // Numbers are given out in order of first appearance: input identities 7 and then 3
          // become 1 and 2. One identity must keep one start value throughout the text.
          auto [found, added] = identities_.try_emplace(entry.identity, nextIdentity_, entry.start);
          if (added) ++nextIdentity_;
          if (found->second.second != entry.start) throw Error("Inconsistent numbered list start");
          entry.identity = found->second.first;
        } else if (continuing && previousHasDepth && previous_[depth].kind == ListKind::numbered &&
                   previous_[depth].start == entry.start) {
          // Without an identity, an item joins the list at this depth only under the same
          // ancestors and with the same start. Two plain items starting at 1 both get identity 1;
          // a third with start 5 gets 2.
          entry.identity = previous_[depth].identity;
        } else {
          entry.identity = nextIdentity_++;
        }
      }
      // Must follow the numbering above, because the comparison includes the canonical identity.
      continuing = continuing && previousHasDepth && sameEntry(entry, previous_[depth]);
    }

    // The path's last entry is the paragraph itself. It is removed so that only ancestors go into
    // the parents, then added again because the next paragraph may inherit it.
    paragraph.listIdentity = path.back().identity;
    path.pop_back();
    paragraph.parents = path;
    path.push_back(paragraph.ownEntry());
    previous_ = std::move(path);
  }

 private:
  // The last paragraph's full path, indexed by depth; empty at the start and after a non-list
  // paragraph.
  std::vector<ListEntry> previous_;
  // identity found in the input -> {canonical identity, start}
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> identities_;
  // Starts at 1 because 0 stands for no identity.
  uint32_t nextIdentity_ = 1;
};

// Needs at least one run. Works in place, with kept as the last finished run: for styles A, A, B
// the second text is appended to run 0, B moves to index 1 and the size becomes 2. The kept != i
// test avoids moving a run onto itself.
void mergeRuns(std::vector<TextRun>& runs) {
  size_t kept = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    if (sameTextStyle(runs[kept].style, runs[i].style)) {
      runs[kept].text += runs[i].text;
    } else if (++kept != i) {
      runs[kept] = std::move(runs[i]);
    }
  }
  runs.resize(kept + 1);
}

}  // namespace

// One run, because validate refuses a paragraph without any.
TextParagraph::TextParagraph() : runs(1) {}

RichText::RichText() : RichText(validate(std::vector<TextParagraph>(1))) {}

// Takes the totals as given; validate is where they are computed.
RichText::RichText(std::vector<TextParagraph> paragraphs, uint64_t textBytes,
                   uint64_t metadataBytes)
    : paragraphs_(std::move(paragraphs)), textBytes_(textBytes), metadataBytes_(metadataBytes) {}

RichText RichText::validate(std::vector<TextParagraph> paragraphs) {
  if (paragraphs.empty() || paragraphs.size() > kRichTextMaxParagraphs) {
    throw Error("Rich text paragraph limit");
  }
  // Every total is compared with its limit minus the total so far, so none can overflow.
  uint64_t runCount = 0;
  // One byte for each line break that plainText puts between paragraphs: three paragraphs start at
  // 2.
  uint64_t textTotal = paragraphs.size() - 1;
  uint64_t metadataTotal = 0;
  for (const TextParagraph& paragraph : paragraphs) {
    validateParagraphFormat(paragraph);
    if (paragraph.runs.empty() || paragraph.runs.size() > kRichTextMaxRuns - runCount) {
      throw Error("Rich text run limit");
    }
    runCount += paragraph.runs.size();
    for (const TextRun& run : paragraph.runs) {
      if (run.text.size() > kRichTextMaxTextBytes - textTotal) throw Error("Rich text byte limit");
      textTotal += run.text.size();
      validateRichTextUtf8(run.text, RichTextUtf8Mode::text);
      validateTextStyle(run.style);
      const uint64_t metadata = metadataOf(run.style);
      if (metadata > kRichTextMaxMetadataBytes - metadataTotal) {
        throw Error("Rich text metadata limit");
      }
      metadataTotal += metadata;
      // With the check for at least one run, this leaves an empty paragraph exactly one empty run.
      if (run.text.empty() && paragraph.runs.size() >= 2) {
        throw Error("Empty runs are only valid in empty paragraphs");
      }
    }
  }

  ListCanonicaliser lists;
  // Counted afresh because merging drops repeated styles: two equal runs with 5 metadata bytes
  // each count 10 in the first pass and 5 here. The limit thus applies to the unmerged input. The
  // text total needs no recount, as merging only joins text.
  uint64_t mergedMetadata = 0;
  for (TextParagraph& paragraph : paragraphs) {
    lists.apply(paragraph);
    mergeRuns(paragraph.runs);
    for (const TextRun& run : paragraph.runs) mergedMetadata += metadataOf(run.style);
  }
  return RichText(std::move(paragraphs), textTotal, mergedMetadata);
}

std::string RichText::plainText() const {
  std::string text;
  // textBytes_ already includes the line breaks, so this is the full length.
  text.reserve(textBytes_);
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    if (i > 0) text.push_back('\n');
    for (const TextRun& run : paragraphs_[i].runs) text += run.text;
  }
  return text;
}

// Looks at one paragraph by itself and not at its runs. Consistent starts across paragraphs are
// checked later, by ListCanonicaliser.
void validateParagraphFormat(const TextParagraph& p) {
  if (static_cast<uint32_t>(p.alignment) > 4) throw Error("Invalid text alignment");
  if (static_cast<uint32_t>(p.direction) > 2) throw Error("Invalid text direction");
  if (raw(p.listKind) > 3) throw Error("Invalid list kind");
  if (p.listLevel > kRichTextMaxListLevel || p.listStart < 1 ||
      p.listStart > kRichTextMaxListStart) {
    throw Error("Invalid list level/start");
  }
  // Fields that do not apply to the list kind must hold their neutral value: level 0, start 1,
  // unchecked, identity 0. Paragraphs of one kind therefore cannot differ in a field that means
  // nothing for them.
  if (p.listKind == ListKind::none && p.listLevel != 0) {
    throw Error("Non-list paragraph has list nesting");
  }
  if (p.listKind != ListKind::numbered && p.listStart != 1) {
    throw Error("Non-numbered paragraph has list start");
  }
  if (p.listKind != ListKind::checklist && p.checked) {
    throw Error("Non-checklist paragraph is checked");
  }
  if (p.listKind != ListKind::numbered && p.listIdentity != 0) {
    throw Error("Non-numbered list identity");
  }
  // Empty parents are allowed at any level and are derived later. If given, there must be one per
  // level: level 2 needs two.
  if (!p.parents.empty() && p.parents.size() != p.listLevel) {
    throw Error("List parent depth mismatch");
  }
  for (const ListEntry& parent : p.parents) {
    // The lower bound is 1 because an ancestor must itself be a list entry.
    if (raw(parent.kind) < 1 || raw(parent.kind) > 3) throw Error("Invalid parent list kind");
    if (parent.start < 1 || parent.start > kRichTextMaxListStart) {
      throw Error("Invalid parent list start");
    }
    if (parent.kind != ListKind::numbered && (parent.start != 1 || parent.identity != 0)) {
      throw Error("Non-numbered parent definition");
    }
    if (parent.kind != ListKind::checklist && parent.checked) {
      throw Error("Non-checklist parent is checked");
    }
  }
  requireNumeric(inRange(p.leadingIndent, 0, 2048));
  requireNumeric(inRange(p.firstLineIndent, 0, 2048));
  requireNumeric(inRange(p.lineHeightMultiple, 1, 4));
  requireNumeric(inRange(p.lineSpacing, 0, 256));
  requireNumeric(inRange(p.spaceBefore, 0, 512));
  requireNumeric(inRange(p.spaceAfter, 0, 512));
}

void validateTextStyle(const TextStyle& style) {
  if (style.fontFamily.empty() || style.fontFamily.size() > kRichTextMaxFamilyBytes) {
    throw Error("Rich text font family must contain 1–256 UTF-8 bytes");
  }
  validateRichTextUtf8(style.fontFamily, RichTextUtf8Mode::metadata);
  // Testing for the plain space is enough for ASCII blanks: metadata mode has already refused tabs
  // and line breaks.
  if (style.fontFamily.find_first_not_of(' ') == std::string::npos) {
    throw Error("Blank font family");
  }
  if (style.fontFace.size() > kRichTextMaxFaceBytes) {
    throw Error("Rich text font face exceeds 256 bytes");
  }
  validateRichTextUtf8(style.fontFace, RichTextUtf8Mode::metadata);
  requireNumeric(inRange(style.fontSize, 1, 512));
  for (double channel : style.color) requireNumeric(inRange(channel, 0, 1));
  validateLink(style.link);
}

// Decodes one scalar at a time and throws at the first bad one; empty input passes. Text mode
// allows tab and U+2028, metadata mode neither. A newline is refused in both, since paragraphs are
// separate objects.
void validateRichTextUtf8(std::string_view bytes, RichTextUtf8Mode mode) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    size_t length;
    uint32_t value;
    uint32_t smallest;
    // Here smallest is the lowest value that needs this length. Leads C0 and C1 could only start
    // overlong forms, and those above F4 only values beyond 0x10FFFF.
    if (lead < 0x80) {
      length = 1, value = lead, smallest = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
      throw Error("Invalid rich text UTF-8");
    }
    // Must precede the loop, which reads length - 1 bytes further on.
    if (bytes.size() - i < length) throw Error("Truncated rich text UTF-8");
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) throw Error("Invalid rich text continuation");
      value = (value << 6) | (next & 0x3F);
    }
    // Catches what the lead byte cannot show: E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused as overlong; F4 90 80 80 gives 0x110000, which is too large.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      throw Error("Invalid rich text Unicode scalar");
    }
    if ((value < 0x20 && !(value == 0x09 && mode == RichTextUtf8Mode::text)) ||
        (value >= 0x7F && value <= 0x9F) || value == 0x2029) {
      throw Error("Unsupported rich text control or paragraph separator");
    }
    if (value == 0x2028 && mode == RichTextUtf8Mode::metadata) {
      throw Error("Line break in rich text metadata");
    }
    i += length;
  }
}

// Decides which runs mergeRuns joins, so a new style field must be compared here too; otherwise
// runs differing only in it would merge and the later style would be lost.
bool sameTextStyle(const TextStyle& a, const TextStyle& b) {
  return a.fontFamily == b.fontFamily && a.fontFace == b.fontFace && a.fontSize == b.fontSize &&
         a.color[0] == b.color[0] && a.color[1] == b.color[1] && a.color[2] == b.color[2] &&
         a.color[3] == b.color[3] && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline && a.strikethrough == b.strikethrough && a.link == b.link;
}

bool sameTextRun(const TextRun& a, const TextRun& b) {
  return a.text == b.text && sameTextStyle(a.style, b.style);
}

// Sizes are compared before each loop, because the loops index both sides. List identities are
// compared as numbers, so both paragraphs should come from validated texts.
bool sameParagraph(const TextParagraph& a, const TextParagraph& b) {
  if (a.alignment != b.alignment || a.direction != b.direction || a.listKind != b.listKind ||
      a.listLevel != b.listLevel || a.listStart != b.listStart ||
      a.listIdentity != b.listIdentity || a.parents.size() != b.parents.size()) {
    return false;
  }
  for (size_t i = 0; i < a.parents.size(); ++i) {
    if (!sameEntry(a.parents[i], b.parents[i])) return false;
  }
  if (a.checked != b.checked || a.leadingIndent != b.leadingIndent ||
      a.firstLineIndent != b.firstLineIndent || a.lineSpacing != b.lineSpacing ||
      a.spaceBefore != b.spaceBefore || a.spaceAfter != b.spaceAfter ||
      a.lineHeightMultiple != b.lineHeightMultiple || a.runs.size() != b.runs.size()) {
    return false;
  }
  for (size_t i = 0; i < a.runs.size(); ++i) {
    if (!sameTextRun(a.runs[i], b.runs[i])) return false;
  }
  return true;
}

bool sameRichText(const RichText& a, const RichText& b) {
  if (a.paragraphs().size() != b.paragraphs().size()) return false;
  for (size_t i = 0; i < a.paragraphs().size(); ++i) {
    if (!sameParagraph(a.paragraphs()[i], b.paragraphs()[i])) return false;
  }
  return a.textBytes() == b.textBytes() && a.metadataBytes() == b.metadataBytes();
}

// Uses sizes, not capacities, so equal texts give equal results. One paragraph with one run, no
// parents, 10 text bytes and 5 metadata bytes gives 128 + 2 * 143 + 384 = 798.
uint64_t richTextBudgetBytes(const RichText& text) {
  uint64_t perParagraph = 0;
  for (const TextParagraph& p : text.paragraphs()) {
    perParagraph += 64 * (p.parents.size() + 6 * p.runs.size());
  }
  return 128 + 2 * (128 * text.paragraphs().size() + text.textBytes() + text.metadataBytes()) +
         perParagraph;
}

// Uses capacities, so spare room counts and equal texts can give different totals. One paragraph
// with one run, no parents and no spare vector room gives 40 + 128 + 176 + 4 = 348 plus its string
// capacities.
uint64_t richTextHistoryBytes(const RichText& text) {
  uint64_t total = 40 + 128 * text.paragraphs().capacity();
  for (const TextParagraph& p : text.paragraphs()) {
    total += 16 * p.parents.capacity() + 176 * p.runs.capacity();
    for (const TextRun& run : p.runs) {
      total += 4 + run.text.capacity() + run.style.fontFamily.capacity() +
               run.style.fontFace.capacity() + run.style.link.capacity();
    }
  }
  return total;
}

}  // namespace quillary::text
