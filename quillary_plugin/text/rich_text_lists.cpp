/*
 * Edits and displays the list structure of a rich text. Each edit copies the paragraph vector,
 * changes list fields in the copy and passes it to validate, so the source value stays untouched
 * and the result is canonical again. Nesting is handled as a path: a paragraph's parents,
 * outermost first, followed by its own entry. New numbered lists take identities above the largest
 * one in use, and the marker code later counts items by identity, so sharing an identity is what
 * makes paragraphs one numbered list.
 */
#include "text/rich_text_lists.h"

#include <algorithm>
#include <map>

#include "desktop/error.h"

namespace quillary::text {
namespace {

// Block membership and sibling lookups ignore the checked state.
bool sameListDefinition(const ListEntry& a, const ListEntry& b) {
  return a.kind == b.kind && a.start == b.start && a.identity == b.identity;
}

bool sameListEntry(const ListEntry& a, const ListEntry& b) {
  return sameListDefinition(a, b) && a.checked == b.checked;
}

// Compares only the first count entries. A path or prefix shorter than count fails, while a count
// of 0 matches anything, which is how level 0 items pass the sibling lookup in indent.
bool beginsWith(const std::vector<ListEntry>& path, const std::vector<ListEntry>& prefix,
                size_t count) {
  if (path.size() < count || prefix.size() < count) return false;
  for (size_t d = 0; d < count; ++d) {
    if (!sameListDefinition(path[d], prefix[d])) return false;
  }
  return true;
}

// Parents are explicit in every validated list paragraph, and this edit keeps them so.
std::vector<ListEntry> pathOf(const TextParagraph& p) {
  std::vector<ListEntry> path = p.parents;
  path.push_back(p.ownEntry());
  return path;
}

// Inverse of pathOf. The path must hold at least one entry, since the last becomes the paragraph's
// own; the level is taken from what remains, so listLevel and the parent count cannot drift apart.
void setPath(TextParagraph& p, std::vector<ListEntry> path) {
  const ListEntry own = path.back();
  path.pop_back();
  p.listKind = own.kind;
  p.listStart = own.start;
  p.listIdentity = own.identity;
  p.checked = own.checked;
  p.listLevel = static_cast<uint32_t>(path.size());
  p.parents = std::move(path);
}

// A numbered list continues only from the paragraph directly before, at the same level and under
// equal parents. Unlike beginsWith, this comparison includes the parents' checked state.
bool joinsPreviousList(const TextParagraph& previous, const TextParagraph& p) {
  if (previous.listKind != ListKind::numbered || previous.listLevel != p.listLevel ||
      previous.parents.size() != p.parents.size()) {
    return false;
  }
  for (size_t d = 0; d < p.parents.size(); ++d) {
    if (!sameListEntry(previous.parents[d], p.parents[d])) return false;
  }
  return true;
}

}  // namespace

void clearListMembership(TextParagraph& paragraph) {
  paragraph.listKind = ListKind::none;
  paragraph.listLevel = 0;
  paragraph.listStart = 1;
  paragraph.listIdentity = 0;
  paragraph.parents.clear();
  paragraph.checked = false;
}

uint32_t nextListIdentity(const RichText& text) {
  // Validated identities are canonical (1, 2, ...), far below the u32 range.
  uint32_t largest = 0;
  for (const TextParagraph& p : text.paragraphs()) {
    largest = std::max(largest, p.listIdentity);
    for (const ListEntry& parent : p.parents) largest = std::max(largest, parent.identity);
  }
  // A text without numbered lists yields 1, leaving 0 as the identity of entries that belong to no
  // numbered list.
  return std::max<uint32_t>(1, largest + 1);
}

RichText RichText::setList(const TextRange& range, uint32_t kind,
                           std::optional<uint32_t> restart) const {
  const ParagraphSpan span = paragraphSpan(range);
  if (kind > 3) throw Error("Invalid list kind");
  const ListKind listKind = static_cast<ListKind>(kind);
  if (restart &&
      (listKind != ListKind::numbered || *restart < 1 || *restart > kRichTextMaxListStart)) {
    throw Error("Invalid list restart");
  }
  uint32_t next = nextListIdentity(*this);
  std::vector<TextParagraph> paragraphs = paragraphs_;
  for (uint64_t i = span.first; i <= span.last; ++i) {
    TextParagraph& p = paragraphs[i];
    if (listKind == ListKind::none) {
      clearListMembership(p);
      continue;
    }
    // Items already of the requested kind keep their numbering and ticks; only an explicit restart
    // rewrites them.
    if (p.listKind == listKind && !restart) continue;
    p.listKind = listKind;
    p.checked = false;
    p.listIdentity = 0;
    p.listStart = restart.value_or(1);
    if (listKind != ListKind::numbered) continue;
    // Reads the edited copy, so a paragraph converted in the previous pass can be joined by this
    // one.
    const TextParagraph* previous = i > 0 ? &paragraphs[i - 1] : nullptr;
    // With a restart, the first paragraph of the span always opens a new list, and later ones join
    // it through the equal start. Restarting three plain paragraphs at 5 gives all three start 5
    // and one identity, shown as 5, 6, 7.
    if (previous && joinsPreviousList(*previous, p) &&
        (!restart || (i != span.first && previous->listStart == *restart))) {
      p.listStart = previous->listStart;
      p.listIdentity = previous->listIdentity;
    } else {
      p.listIdentity = next++;
    }
  }
  return validate(std::move(paragraphs));
}

RichText RichText::setChecked(const TextRange& range, bool value) const {
  const ParagraphSpan span = paragraphSpan(range);
  std::vector<TextParagraph> paragraphs = paragraphs_;
  for (uint64_t i = span.first; i <= span.last; ++i) {
    // Other kinds in the range are passed over, so a mixed selection is accepted.
    if (paragraphs[i].listKind == ListKind::checklist) paragraphs[i].checked = value;
  }
  return validate(std::move(paragraphs));
}

// Moves whole subtrees: a list item takes its nested items along, even those beyond the end of the
// range, and the loop then resumes after the block so that no paragraph moves twice. Paragraphs
// outside lists shift their indents instead.
RichText RichText::indent(const TextRange& range, int direction) const {
  const ParagraphSpan span = paragraphSpan(range);
  if (direction != 1 && direction != -1) throw Error("Indent direction must be +1 or -1");
  uint32_t next = nextListIdentity(*this);
  std::vector<TextParagraph> paragraphs = paragraphs_;
  uint64_t i = span.first;
  while (i <= span.last) {
    TextParagraph& p = paragraphs[i];
    if (p.listKind == ListKind::none) {
      // Each indent stops at zero separately: outdenting a leading indent of 10 and a first line
      // indent of 30 gives 0 and 6.
      p.leadingIndent = std::max(p.leadingIndent + 24.0 * direction, 0.0);
      p.firstLineIndent = std::max(p.firstLineIndent + 24.0 * direction, 0.0);
      ++i;
      continue;
    }
    // The subtree under p: the following items nested inside p's own entry.
    const uint32_t level = p.listLevel;
    const std::vector<ListEntry> path = pathOf(p);
    uint64_t blockEnd = i + 1;
    uint32_t deepest = level;
    while (blockEnd < paragraphs.size()) {
      const TextParagraph& q = paragraphs[blockEnd];
      if (q.listKind == ListKind::none || q.listLevel <= level ||
          !beginsWith(q.parents, path, level + 1)) {
        break;
      }
      deepest = std::max(deepest, q.listLevel);
      ++blockEnd;
    }
    // The block moves as a unit or not at all. One descendant at the deepest level stops the
    // indent for the entire block, and an outdent of a level 0 item leaves its children in place
    // too.
    if ((direction == -1 && level == 0) || (direction == 1 && deepest == kRichTextMaxListLevel)) {
      i = blockEnd;
      continue;
    }

    std::vector<ListEntry> newPath = p.parents;
    if (direction == -1) {
      // On outdent the innermost parent entry becomes the item's own, so the item takes over that
      // list's kind, start and identity. Its own tick survives only when both entries are
      // checklists.
      if (newPath.back().kind == ListKind::checklist && p.listKind == ListKind::checklist) {
        newPath.back().checked = p.checked;
      }
    } else {
      const TextParagraph* previous =
          i > 0 && paragraphs[i - 1].listKind != ListKind::none ? &paragraphs[i - 1] : nullptr;
      const std::vector<ListEntry> previousPath = previous ? pathOf(*previous) : path;
      ListEntry parent = p.ownEntry();
      // The new parent is the preceding paragraph's entry at this level when both share the same
      // outer parents, which nests the item under that sibling. Otherwise the item's own entry
      // serves as the parent.
      if (previous && previousPath.size() > level && beginsWith(previousPath, p.parents, level)) {
        parent = previousPath[level];
      }
      newPath.push_back(parent);
      ListEntry own = p.ownEntry();
      if (own.kind == ListKind::numbered) {
        // If the preceding paragraph already sits in or below a numbered list at the new depth
        // under the same parents, the item continues that list; otherwise it opens one starting at
        // 1.
        if (previous && previousPath.size() > level + 1 &&
            beginsWith(previousPath, newPath, level + 1) &&
            previousPath[level + 1].kind == ListKind::numbered) {
          own.start = previousPath[level + 1].start;
          own.identity = previousPath[level + 1].identity;
        } else {
          own.start = 1;
          own.identity = next++;
        }
      }
      newPath.push_back(own);
    }

    for (uint64_t j = i; j < blockEnd; ++j) {
      const std::vector<ListEntry> old = pathOf(paragraphs[j]);
      std::vector<ListEntry> moved = newPath;
      // Replaces the first level + 1 entries of each path and keeps the deeper tail. Outdenting B
      // in A > B turns its child's path A > B > C into A > C; for the item itself the tail is
      // empty.
      moved.insert(moved.end(), old.begin() + level + 1, old.end());
      setPath(paragraphs[j], std::move(moved));
    }
    i = blockEnd;
  }
  return validate(std::move(paragraphs));
}

std::vector<std::string> paragraphListMarkers(const RichText& text) {
  std::vector<std::string> markers;
  markers.reserve(text.paragraphs().size());
  std::map<uint32_t, uint32_t> counts;  // numbered list identity -> last number shown
  for (const TextParagraph& p : text.paragraphs()) {
    switch (p.listKind) {
      case ListKind::bullet:
        markers.emplace_back("\u2022");
        break;
      case ListKind::checklist:
        markers.emplace_back(p.checked ? "\u2611" : "\u2610");
        break;
      case ListKind::numbered: {
        // The first item of an identity shows the list's start and each later one adds 1, even
        // when other paragraphs stand between them.
        auto [found, added] = counts.try_emplace(p.listIdentity, p.listStart);
        if (!added) ++found->second;
        markers.push_back(formatListNumber(found->second, p.listLevel));
        break;
      }
      default:
        // An empty marker keeps the result index-aligned with the paragraphs.
        markers.emplace_back();
    }
  }
  return markers;
}

std::string formatListNumber(uint32_t number, uint32_t level) {
  if (number == 0) throw Error("List marker number must be positive");
  if (level != 1 && level != 2) return std::to_string(number) + ".";
  const char first = level == 1 ? 'A' : 'a';
  std::string letters;
  while (number > 0) {
    // Letters have no zero digit, so 1 is subtracted before each division. At level 1, 26 gives
    // "Z." and 28 gives 27, hence B, then 1, hence A, reversed to "AB."
    --number;
    letters.push_back(static_cast<char>(first + number % 26));
    number /= 26;
  }
  std::reverse(letters.begin(), letters.end());
  return letters + ".";
}

}  // namespace quillary::text
