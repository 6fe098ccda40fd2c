#include "text/rich_text_archive.h"

#include <string>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

// Layout, written once for both directions:
//   header    u32 magic "SXRT", u32 version 1|2, u32 paragraph count 1..2048
//   paragraph u32 alignment, u32 direction, entry own list membership, u32 listLevel,
//             u32 parent count 0..8, entry x parents, f64 leadingIndent, f64 firstLineIndent,
//             f64 lineSpacing, f64 spaceBefore, f64 spaceAfter, [v2: f64 lineHeightMultiple],
//             u32 run count >= 1, runs
//   entry     u32 kind, u32 start, u32 identity, flag checked              (16 bytes)
//   run       str text, str fontFamily, str fontFace, str link, f64 fontSize,
//             f64 red, green, blue, alpha, flag bold, italic, underline, strikethrough
// The link comes before the numbers although it is the last field of TextStyle.
namespace quillary::text {
namespace {

constexpr uint32_t kMaxParents = 8;

constexpr char kTruncated[] = "Truncated rich text archive";

// The archive's own field forms over the shared cursor: flags are whole u32 words and strings
// carry a u32 length.
class ArchiveWriter {
 public:
  void u32(uint32_t value) { out_.u32(value); }
  void f64(double value) { out_.f64(value); }
  void flag(bool value) { out_.u32(value ? 1 : 0); }
  void str(const std::string& value) {
    out_.u32(static_cast<uint32_t>(value.size()));
    out_.text(value);
  }
  void entry(const ListEntry& e) {
    u32(static_cast<uint32_t>(e.kind));
    u32(e.start);
    u32(e.identity);
    flag(e.checked);
  }
  std::vector<uint8_t> take() { return out_.take(); }

 private:
  desktop::ByteWriter out_;
};

// The string lengths are tested before anything is copied, so a hostile length never
// allocates.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const uint8_t> bytes) : in_(bytes, kTruncated) {}

  uint32_t u32() { return in_.u32(); }
  double f64() { return in_.f64(); }
  bool flag() {
    const uint32_t value = u32();
    if (value > 1) throw Error("Invalid rich text flag");
    return value == 1;
  }
  // budget: what the running total still allows for this string.
  std::string str(uint64_t limit, uint64_t budget) {
    const uint32_t size = u32();
    if (size > limit || size > budget || size > left()) {
      throw Error("Rich text archive string limit");
    }
    return std::string(in_.text(size));
  }
  ListEntry entry() {
    ListEntry e;
    e.kind = static_cast<ListKind>(u32());
    e.start = u32();
    e.identity = u32();
    e.checked = flag();
    return e;
  }
  size_t left() const { return in_.remaining(); }

 private:
  desktop::ByteReader in_;
};

}  // namespace

std::vector<uint8_t> encodeRichTextArchive(const RichText& text) {
  bool version2 = false;
  for (const TextParagraph& p : text.paragraphs()) version2 |= p.lineHeightMultiple != 1;

  ArchiveWriter out;
  out.u32(kRichTextArchiveMagic);
  out.u32(version2 ? 2 : 1);
  out.u32(static_cast<uint32_t>(text.paragraphs().size()));
  for (const TextParagraph& p : text.paragraphs()) {
    out.u32(static_cast<uint32_t>(p.alignment));
    out.u32(static_cast<uint32_t>(p.direction));
    out.entry(p.ownEntry());
    out.u32(p.listLevel);
    out.u32(static_cast<uint32_t>(p.parents.size()));
    for (const ListEntry& parent : p.parents) out.entry(parent);
    out.f64(p.leadingIndent);
    out.f64(p.firstLineIndent);
    out.f64(p.lineSpacing);
    out.f64(p.spaceBefore);
    out.f64(p.spaceAfter);
    if (version2) out.f64(p.lineHeightMultiple);
    out.u32(static_cast<uint32_t>(p.runs.size()));
    for (const TextRun& run : p.runs) {
      out.str(run.text);
      out.str(run.style.fontFamily);
      out.str(run.style.fontFace);
      out.str(run.style.link);
      out.f64(run.style.fontSize);
      for (double channel : run.style.color) out.f64(channel);
      out.flag(run.style.bold);
      out.flag(run.style.italic);
      out.flag(run.style.underline);
      out.flag(run.style.strikethrough);
    }
  }
  std::vector<uint8_t> bytes = out.take();
  if (bytes.size() > kRichTextArchiveMaxBytes) throw Error("Rich text archive size limit");
  return bytes;
}

RichText decodeRichTextArchive(std::span<const uint8_t> bytes) {
  if (bytes.size() > kRichTextArchiveMaxBytes) throw Error("Rich text archive size limit");
  ArchiveReader in(bytes);
  const uint32_t magic = in.u32();
  const uint32_t version = in.u32();
  if (magic != kRichTextArchiveMagic || (version != 1 && version != 2)) {
    throw Error("Unsupported rich text archive");
  }
  const uint32_t count = in.u32();
  if (count < 1 || count > kRichTextMaxParagraphs) throw Error("Rich text paragraph limit");

  std::vector<TextParagraph> paragraphs(count);
  uint64_t runsSoFar = 0;
  uint64_t textUsed = count - 1;
  uint64_t metadataUsed = 0;
  for (TextParagraph& p : paragraphs) {
    p.alignment = static_cast<TextAlignment>(in.u32());
    p.direction = static_cast<TextDirection>(in.u32());
    const ListEntry own = in.entry();
    p.listKind = own.kind;
    p.listStart = own.start;
    p.listIdentity = own.identity;
    p.checked = own.checked;
    p.listLevel = in.u32();
    const uint32_t parentCount = in.u32();
    if (parentCount > kMaxParents) throw Error("Rich text list nesting limit");
    for (uint32_t k = 0; k < parentCount; ++k) p.parents.push_back(in.entry());
    p.leadingIndent = in.f64();
    p.firstLineIndent = in.f64();
    p.lineSpacing = in.f64();
    p.spaceBefore = in.f64();
    p.spaceAfter = in.f64();
    if (version == 2) p.lineHeightMultiple = in.f64();
    const uint32_t runCount = in.u32();
    if (runCount == 0 || runCount > kRichTextMaxRuns - runsSoFar) {
      throw Error("Rich text run limit");
    }
    runsSoFar += runCount;
    p.runs.clear();
    for (uint32_t r = 0; r < runCount; ++r) {
      TextRun& run = p.runs.emplace_back();
      run.text = in.str(kRichTextMaxTextBytes, kRichTextMaxTextBytes - textUsed);
      textUsed += run.text.size();
      TextStyle& style = run.style;
      uint64_t metadata = metadataUsed;
      style.fontFamily = in.str(kRichTextMaxFamilyBytes, kRichTextMaxMetadataBytes - metadata);
      metadata += style.fontFamily.size();
      style.fontFace = in.str(kRichTextMaxFaceBytes, kRichTextMaxMetadataBytes - metadata);
      metadata += style.fontFace.size();
      style.link = in.str(kRichTextMaxLinkBytes, kRichTextMaxMetadataBytes - metadata);
      metadataUsed = metadata + style.link.size();
      style.fontSize = in.f64();
      for (double& channel : style.color) channel = in.f64();
      style.bold = in.flag();
      style.italic = in.flag();
      style.underline = in.flag();
      style.strikethrough = in.flag();
    }
  }
  if (in.left() != 0) throw Error("Trailing rich text archive data");
  return RichText::validate(std::move(paragraphs));
}

}  // namespace quillary::text
