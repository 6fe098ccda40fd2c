/*
 * Turns a binary rich-text archive into paragraphs of styled runs, or throws at the first value
 * that breaks a rule. decode checks the header and then calls readParagraph, which calls readRun,
 * all on one Reader. The Reader holds the position and the running budgets, so the order of the
 * read calls is the archive's layout: adding, dropping or swapping one shifts everything after it.
 * Values that the result does not keep are still read and checked for that reason.
 */
#include "windows/rich_text.h"

#include "utils/exceptions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quillary_vexa {
namespace {

constexpr qsizetype kArchiveLimit = 8388608;
// Reader::integer is little-endian, so the bytes 53 58 52 54 at the start of an archive read as
// this value.
constexpr uint32_t kMagic = 0x54525853;  // "SXRT"
constexpr uint32_t kMaxParagraphs = 2048;
constexpr uint32_t kMaxRuns = 16384;
// Counts UTF-8 bytes over the whole archive, not per run, plus one for each break between
// paragraphs.
constexpr int64_t kContentLimit = 1048576;
constexpr int64_t kMetadataLimit = 4194304;

[[noreturn]] void fail(const char* message) { throw talvo::FormatException(QString::fromLatin1(message)); }

// Strict UTF-8 to code points: no overlong forms, no surrogates, nothing past U+10FFFF.
std::vector<char32_t> decodeUtf8(const uint8_t* bytes, std::size_t length) {
  std::vector<char32_t> points;
  points.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const uint8_t lead = bytes[i];
    int extra = 0;
    char32_t point = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form.
    // C0 80, for example, decodes to 0, which is under 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
      points.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, point = lead & 0x07, minimum = 0x10000;
    } else {
      fail("Invalid desktop rich text string");
    }
    // The remainder still includes the lead byte, so it must exceed the number of continuation
    // bytes.
    if (length - i <= std::size_t(extra)) fail("Invalid desktop rich text string");
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) fail("Invalid desktop rich text string");
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      point = (point << 6) | (next & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      fail("Invalid desktop rich text string");
    }
    points.push_back(point);
    i += extra + 1;
  }
  return points;
}

// Selects the budget a string is charged to and whether it may hold tabs and U+2028.
enum class StringKind { content, metadata };

// The cursor over one archive: every read reserves its bytes first, and the content,
// metadata and run budgets run along so a hostile archive stops at the first crossing.
class Reader {
 public:
  explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

  // Returns a pointer into the caller's bytes, not a copy, and moves the cursor past them.
  // Comparing with what is left keeps a large count from overflowing the position.
  const uint8_t* take(int64_t count) {
    if (count < 0 || count > int64_t(bytes_.size()) - position_) {
      fail("Truncated desktop rich text archive");
    }
    const auto* start = reinterpret_cast<const uint8_t*>(bytes_.data()) + position_;
    position_ += count;
    return start;
  }

  uint32_t integer(uint32_t min = 0, uint32_t max = 0xFFFFFFFFu) {
    const uint8_t* b = take(4);
    const uint32_t value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                           uint32_t(b[3]) << 24;
    if (value < min || value > max) fail("Invalid desktop rich text integer");
    return value;
  }

  // Takes a full four-byte integer; values other than 0 and 1 throw.
  bool flag() { return integer(0, 1) == 1; }

  double number(double min, double max) {
    const uint8_t* b = take(8);
    uint64_t bits = 0;
    // Builds the little-endian bits from the last byte down, whatever the byte order of the
    // machine.
    for (int k = 7; k >= 0; --k) bits = bits << 8 | b[k];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // The finite test is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(value) || value < min || value > max) {
      fail("Invalid desktop rich text number");
    }
    return value;
  }

  QString string(uint32_t maxBytes, StringKind kind) {
    const uint32_t length = integer(0, maxBytes);
    if (kind == StringKind::content) {
      // The declared length is charged before the bytes are taken, so an oversized claim stops
      // before any decoding.
      contentUsed_ += length;
      if (contentUsed_ > kContentLimit) fail("Desktop text content exceeds limit");
    } else {
      metadataUsed_ += length;
      if (metadataUsed_ > kMetadataLimit) fail("Desktop text metadata exceeds limit");
    }
    const uint8_t* bytes = take(length);
    const std::vector<char32_t> points = decodeUtf8(bytes, length);
    for (char32_t point : points) {
      const bool tab = point == 9 && kind == StringKind::content;
      const bool lineSeparator = point == 0x2028 && kind == StringKind::content;
      // Line feeds and carriage returns are rejected even in content, so a line feed in plainText
      // can only be a paragraph break. U+2028 is the line break allowed inside a paragraph.
      if ((point < 32 && !tab) || (point >= 127 && point <= 159) || point == 0x2029 ||
          (point == 0x2028 && !lineSeparator)) {
        fail("Unsupported desktop text control");
      }
    }
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
  }

  // Kind 0 is accepted only for a paragraph's own list, not for nested levels. Start and sequence
  // are checked but not returned: kind 2 with start 5 and sequence 9 yields just kind 2,
  // unchecked. Other kinds must carry start 1 and sequence 0.
  WindowsTextList list(bool first) {
    const uint32_t kind = integer(first ? 0 : 1, 3);
    const uint32_t start = integer(1, 999999);
    const uint32_t sequence = integer();
    const bool checked = flag();
    if ((kind != 2 && (start != 1 || sequence != 0)) || (kind != 3 && checked)) {
      fail("Invalid desktop text list");
    }
    return {int(kind), checked};
  }

  void chargeContent(int64_t count) { contentUsed_ += count; }
  // Cannot wrap below zero, because readParagraph caps its run count with this before calling
  // useRuns. Once it reaches 0, the range 1 to 0 rejects every further count.
  uint32_t runsLeft() const { return kMaxRuns - runsUsed_; }
  void useRuns(uint32_t count) { runsUsed_ += count; }
  bool atEnd() const { return position_ == int64_t(bytes_.size()); }

 private:
  QByteArrayView bytes_;
  int64_t position_ = 0;
  int64_t contentUsed_ = 0;
  int64_t metadataUsed_ = 0;
  uint32_t runsUsed_ = 0;
};

bool validLink(const QString& link) {
  if (link.contains(QLatin1Char(' '))) return false;
  const qsizetype colon = link.indexOf(QLatin1Char(':'));
  const QString scheme = colon < 0 ? QString() : link.left(colon).toLower();
  const QString rest = colon < 0 ? QString() : link.mid(colon + 1);
  if (scheme == QLatin1String("mailto")) return !rest.isEmpty();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return rest.startsWith(QLatin1String("//")) && rest.size() > 2;
  }
  return false;
}

WindowsTextRun readRun(Reader& reader, bool severalRuns) {
  WindowsTextRun run;
  run.text = reader.string(uint32_t(kContentLimit), StringKind::content);
  // An empty paragraph is stored as a single run with empty text, which still carries its font and
  // size.
  if (run.text.isEmpty() && severalRuns) fail("Empty desktop run in nonempty paragraph");
  run.fontFamily = reader.string(256, StringKind::metadata);
  run.face = reader.string(256, StringKind::metadata);
  // The link is validated, then dropped: the run has no field for it.
  const QString link = reader.string(2048, StringKind::metadata);
  if (run.fontFamily.trimmed().isEmpty()) fail("Empty desktop font family");
  if (!link.isEmpty() && !validLink(link)) fail("Invalid desktop text link");
  run.size = reader.number(1, 512);
  for (double& component : run.color) component = reader.number(0, 1);
  run.bold = reader.flag();
  run.italic = reader.flag();
  run.underline = reader.flag();
  run.strikethrough = reader.flag();
  return run;
}

WindowsTextParagraph readParagraph(Reader& reader, uint32_t version) {
  WindowsTextParagraph paragraph;
  paragraph.alignment = int(reader.integer(0, 4));
  paragraph.direction = int(reader.integer(0, 2));
  paragraph.list = reader.list(true);
  paragraph.level = int(reader.integer(0, 8));
  const uint32_t nested = reader.integer(0, 8);
  // Level 3 goes with either 0 or 3 nested lists. Without a list the level must be 0, which leaves
  // 0 as the only nested count.
  if ((paragraph.list.kind == 0 && paragraph.level != 0) ||
      (nested != 0 && int(nested) != paragraph.level)) {
    fail("Invalid desktop list depth");
  }
  // The nested lists are not kept; reading them checks them and brings the cursor to the indents.
  for (uint32_t k = 0; k < nested; ++k) reader.list(false);
  paragraph.startIndent = reader.number(0, 2048);
  paragraph.firstLineIndent = reader.number(0, 2048);
  paragraph.lineSpacing = reader.number(0, 256);
  paragraph.spaceBefore = reader.number(0, 512);
  paragraph.spaceAfter = reader.number(0, 512);
  // Version 1 archives lack this field; reading it there would swallow the run count and the bytes
  // after it.
  paragraph.lineHeightMultiple = version >= 2 ? reader.number(1, 4) : 1.0;
  const uint32_t runCount = reader.integer(1, reader.runsLeft());
  reader.useRuns(runCount);
  paragraph.runs.reserve(runCount);
  for (uint32_t k = 0; k < runCount; ++k) paragraph.runs.push_back(readRun(reader, runCount > 1));
  return paragraph;
}

}  // namespace

QString WindowsTextParagraph::text() const {
  QString joined;
  for (const WindowsTextRun& run : runs) joined += run.text;
  return joined;
}

WindowsRichText WindowsRichText::decode(QByteArrayView bytes) {
  if (bytes.size() > kArchiveLimit) fail("Desktop rich text archive exceeds limit");
  Reader reader(bytes);
  if (reader.integer() != kMagic) fail("Unknown desktop rich text archive");
  const uint32_t version = reader.integer(1, 2);
  const uint32_t count = reader.integer(1, kMaxParagraphs);
  // Accounts for the line feeds plainText puts between paragraphs: 3 paragraphs cost 2. The limit
  // is tested at the next content string, which exists because a paragraph has at least one run.
  reader.chargeContent(int64_t(count) - 1);
  auto paragraphs = std::make_shared<std::vector<WindowsTextParagraph>>();
  paragraphs->reserve(count);
  for (uint32_t k = 0; k < count; ++k) paragraphs->push_back(readParagraph(reader, version));
  if (!reader.atEnd()) fail("Trailing desktop rich text archive");
  return WindowsRichText(std::move(paragraphs));
}

QString WindowsRichText::plainText() const {
  QString text;
  for (std::size_t k = 0; k < paragraphs_->size(); ++k) {
    // Empty paragraphs keep their break: "a", "" and "b" give "a", two line feeds and "b".
    if (k > 0) text += QLatin1Char('\n');
    text += (*paragraphs_)[k].text();
  }
  return text;
}

}  // namespace quillary_vexa
