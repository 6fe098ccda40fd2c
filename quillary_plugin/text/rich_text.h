#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The formatted text of a text box or a page text story. Positions everywhere in this
// namespace are UTF-8 byte offsets into the plain text (paragraphs joined by one line feed).
namespace quillary::text {

// Fixed underlying types: a value read from an archive may be out of range and is refused
// by RichText::validate, so every u32 must be representable.
enum class TextAlignment : uint32_t { natural = 0, left = 1, center = 2, right = 3, justified = 4 };
enum class TextDirection : uint32_t { natural = 0, leftToRight = 1, rightToLeft = 2 };
enum class ListKind : uint32_t { none = 0, bullet = 1, numbered = 2, checklist = 3 };

inline constexpr uint64_t kRichTextMaxParagraphs = 2048;
inline constexpr uint64_t kRichTextMaxRuns = 16384;
inline constexpr uint64_t kRichTextMaxTextBytes = 1048576;
inline constexpr uint64_t kRichTextMaxMetadataBytes = 4194304;
inline constexpr uint64_t kRichTextMaxFamilyBytes = 256;
inline constexpr uint64_t kRichTextMaxFaceBytes = 256;
inline constexpr uint64_t kRichTextMaxLinkBytes = 2048;
inline constexpr uint32_t kRichTextMaxListLevel = 8;
inline constexpr uint32_t kRichTextMaxListStart = 999999;

struct TextStyle {
  std::string fontFamily = "Helvetica";
  std::string fontFace;  // empty: the family's regular face
  double fontSize = 18;
  std::array<double, 4> color{0, 0, 0, 1};  // red, green, blue, alpha
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  std::string link;  // empty: no link
};

struct TextRun {
  std::string text;
  TextStyle style;
};

// List membership at one nesting depth.
struct ListEntry {
  ListKind kind = ListKind::none;
  uint32_t start = 1;
  uint32_t identity = 0;
  bool checked = false;
};

struct TextParagraph {
  // The default paragraph: natural alignment and direction, no list, zero lengths, line
  // height 1 and one empty run in the default style.
  TextParagraph();

  TextAlignment alignment = TextAlignment::natural;
  TextDirection direction = TextDirection::natural;
  ListKind listKind = ListKind::none;
  uint32_t listLevel = 0;
  uint32_t listStart = 1;
  uint32_t listIdentity = 0;
  std::vector<ListEntry> parents;  // outermost first; empty or exactly listLevel entries
  bool checked = false;
  double leadingIndent = 0;
  double firstLineIndent = 0;
  double lineSpacing = 0;
  double spaceBefore = 0;
  double spaceAfter = 0;
  double lineHeightMultiple = 1;
  std::vector<TextRun> runs;

  ListEntry ownEntry() const { return {listKind, listStart, listIdentity, checked}; }
};

struct TextRange;
struct TextPosition;
struct ParagraphSpan;
struct TextStyleRequest;
struct ParagraphFormatRequest;
struct ParagraphBreakResult;

// An immutable, validated, canonical value; share it as std::shared_ptr<const RichText>.
// Every edit builds a new paragraph list and ends in validate().
class RichText {
 public:
  // One default paragraph.
  RichText();

  // Checks every limit (throws quillary::Error on the first rule broken), renumbers the
  // numbered lists canonically, makes parents explicit and merges runs of equal style.
  static RichText validate(std::vector<TextParagraph> paragraphs);

  const std::vector<TextParagraph>& paragraphs() const { return paragraphs_; }
  uint64_t textBytes() const { return textBytes_; }
  uint64_t metadataBytes() const { return metadataBytes_; }
  std::string plainText() const;

  // Ranges, character styles and paragraph formats (rich_text_ranges.h).
  void checkRange(const TextRange& range) const;
  TextPosition locate(uint64_t position) const;
  ParagraphSpan paragraphSpan(const TextRange& range) const;
  RichText applyTextStyle(const TextRange& range, const TextStyleRequest& request) const;
  RichText applyParagraphFormat(const TextRange& range,
                                const ParagraphFormatRequest& request) const;

  // Lists (rich_text_lists.h). kind is a raw ListKind value so that callers' input is checked.
  RichText setList(const TextRange& range, uint32_t kind,
                   std::optional<uint32_t> restart = std::nullopt) const;
  RichText setChecked(const TextRange& range, bool value) const;
  RichText indent(const TextRange& range, int direction) const;

  // Typing (rich_text_replace.h).
  RichText replaceText(const TextRange& range, std::string_view replacement,
                       const std::optional<TextStyle>& insertionStyle = std::nullopt) const;
  ParagraphBreakResult insertParagraphBreak(
      const TextRange& range, const std::optional<TextStyle>& insertionStyle = std::nullopt) const;

 private:
  RichText(std::vector<TextParagraph> paragraphs, uint64_t textBytes, uint64_t metadataBytes);

  std::vector<TextParagraph> paragraphs_;
  uint64_t textBytes_ = 0;
  uint64_t metadataBytes_ = 0;
};

enum class RichTextUtf8Mode { text, metadata };

// The first-pass checks of RichText::validate, each throwing on the first rule broken.
void validateParagraphFormat(const TextParagraph& paragraph);
void validateTextStyle(const TextStyle& style);
void validateRichTextUtf8(std::string_view bytes, RichTextUtf8Mode mode);

// Exact equality: strings byte for byte, doubles with == (a NaN is never equal).
bool sameTextStyle(const TextStyle& a, const TextStyle& b);
bool sameTextRun(const TextRun& a, const TextRun& b);
bool sameParagraph(const TextParagraph& a, const TextParagraph& b);
bool sameRichText(const RichText& a, const RichText& b);

// Byte costs added up by the drawing, catalog and history budgets. The history cost counts
// reserved capacity, so equal texts built differently may cost differently.
uint64_t richTextBudgetBytes(const RichText& text);
uint64_t richTextHistoryBytes(const RichText& text);

}  // namespace quillary::text
