/*
 * Helpers for text tests: some build rich-text input, the others turn a result into a value that
 * is easy to compare. An archive can come from two places: ArchiveWriter puts plain structs into
 * bytes with no checks, so a test can form input of its own choice, while engineArchive goes
 * through the engine's validation and encoder. boxDraftReply wraps an archive of the second kind
 * in the map that WindowsTextDraft::decode reads. The helpers share no state, so they can be
 * called in any order.
 */
#pragma once

#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "utils/exceptions.h"
#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quillary_vexa::testing_support {

using V = vexa::EncodableValue;

// The widths of the blank column runs between the first and the last inked (dark) column of
// `image`: the gaps between words of painted text show here.
inline std::vector<int> inkGaps(const QImage& image) {
  // One flag per column; the inner loop leaves a column at its first dark pixel.
  std::vector<bool> inked(std::size_t(image.width()), false);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height() && !inked[std::size_t(x)]; ++y) {
      inked[std::size_t(x)] = qGray(image.pixel(x, y)) < 160;
    }
  }
  std::vector<int> gaps;
  // -1 means no inked column yet, so the left margin is not counted as a gap. The right margin is
  // left out too, because a gap is recorded only when a later inked column closes it. Inked
  // columns 2, 3 and 7 give one gap, 7 - 3 - 1 = 3.
  int last = -1;
  for (int x = 0; x < image.width(); ++x) {
    if (!inked[std::size_t(x)]) continue;
    if (last >= 0 && x - last > 1) gaps.push_back(x - last - 1);
    last = x;
  }
  return gaps;
}

// "Kind: message" of what `run` throws, or "ok".
template <typename F>
std::string outcome(F&& run) {
  return talvo::testing::outcomeOfCall(std::forward<F>(run));
}

template <typename T>
std::string taskOutcome(QCoro::Task<T> task) {
  // A QCoro task can be moved but not copied, so it is handed on with std::move.
  return talvo::testing::outcomeOf(std::move(task));
}

// An "SXRT" archive written field by field, so a test can put any value in any place.
struct ArchiveRun {
  std::string text = "Hello";
  std::string family = "DejaVu Sans";
  std::string face;
  std::string link;
  double size = 12;
  std::array<double, 4> color{0, 0, 0, 1};
  std::array<uint32_t, 4> flags{0, 0, 0, 0};  // bold, italic, underline, strikethrough
};

// Written as four 32-bit values in the declared order, both for a paragraph's own list and for
// each nested one.
struct ArchiveList {
  uint32_t kind = 0, start = 1, sequence = 0, checked = 0;
};

struct ArchiveParagraph {
  uint32_t alignment = 0, direction = 0;
  ArchiveList list;
  // Independent of the length of `nested`, so a test can make the two disagree.
  uint32_t level = 0;
  std::vector<ArchiveList> nested;
  std::array<double, 5> spacing{0, 0, 0, 0, 0};  // start, first line, line spacing, before, after
  // Reaches the archive only from version 2 on.
  double multiple = 1;
  // A default paragraph holds one "Hello" run; clear the vector to write a paragraph without runs.
  std::vector<ArchiveRun> runs{ArchiveRun{}};
};

class ArchiveWriter {
 public:
  QByteArray bytes;

  // Lowest byte first whatever the host's byte order: 0x54525853 becomes 53 58 52 54, which reads
  // "SXRT".
  void u32(uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes.append(char((value >> (8 * k)) & 0xFF));
  }
  void f64(double value) {
    uint64_t bits;
    // Copies the bit pattern without conversion, so NaN and infinities can be written as well.
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k) bytes.append(char((bits >> (8 * k)) & 0xFF));
  }
  void str(const std::string& text) {
    // The prefix counts bytes, not characters, and no terminator follows: "Hello" takes 4 + 5 = 9
    // bytes.
    u32(uint32_t(text.size()));
    bytes.append(text.data(), qsizetype(text.size()));
  }
  void list(const ArchiveList& list) {
    u32(list.kind), u32(list.start), u32(list.sequence), u32(list.checked);
  }

  // The order of the writes is the format, so a field moved here shifts everything after it. One
  // default paragraph at version 2 takes 12 bytes of header, 84 of paragraph fields and 88 for its
  // run, 184 in all; version 1 takes 176.
  static QByteArray write(const std::vector<ArchiveParagraph>& paragraphs, uint32_t version = 2) {
    ArchiveWriter w;
    w.u32(0x54525853);
    w.u32(version);
    w.u32(uint32_t(paragraphs.size()));
    for (const ArchiveParagraph& p : paragraphs) {
      w.u32(p.alignment), w.u32(p.direction);
      w.list(p.list);
      w.u32(p.level);
      w.u32(uint32_t(p.nested.size()));
      for (const ArchiveList& nested : p.nested) w.list(nested);
      for (double value : p.spacing) w.f64(value);
      if (version >= 2) w.f64(p.multiple);
      w.u32(uint32_t(p.runs.size()));
      for (const ArchiveRun& run : p.runs) {
        w.str(run.text), w.str(run.family), w.str(run.face), w.str(run.link);
        w.f64(run.size);
        for (double c : run.color) w.f64(c);
        for (uint32_t flag : run.flags) w.u32(flag);
      }
    }
    return w.bytes;
  }
};

// The engine's own writer, for archives as the engine sends them.
inline quillary::text::TextParagraph engineParagraph(const std::string& text, double size = 12) {
  quillary::text::TextParagraph paragraph;
  quillary::text::TextRun run;
  run.text = text;
  run.style.fontFamily = "DejaVu Sans";
  run.style.fontSize = size;
  paragraph.runs = {run};
  return paragraph;
}

inline std::vector<uint8_t> engineArchive(std::vector<quillary::text::TextParagraph> paragraphs) {
  return quillary::text::encodeRichTextArchive(
      quillary::text::RichText::validate(std::move(paragraphs)));
}

// A draft reply of one box at (0.1, 0.1)-(0.6, 0.35) of a 600 × 800 page, one paragraph per
// item, checklist items unless `checklist` is false; generation 4, the selection [start, length].
inline vexa::EncodableMap boxDraftReply(std::vector<std::string> items, std::string pageId,
                                        bool checklist = true, double size = 12,
                                        std::pair<int64_t, int64_t> selection = {0, 0}) {
  std::vector<quillary::text::TextParagraph> paragraphs;
  vexa::EncodableList markers;
  for (const std::string& text : items) {
    auto paragraph = engineParagraph(text, size);
    if (checklist) paragraph.listKind = quillary::text::ListKind::checklist;
    paragraphs.push_back(paragraph);
    // One marker for each paragraph, empty for plain text, so both lists keep the same length and
    // order.
    markers.push_back(V(checklist ? "\xE2\x98\x90" : ""));
  }
  const auto point = [](double x, double y) { return V(vexa::EncodableList{V(x), V(y)}); };
  return vexa::EncodableMap{
      {V("generation"), V(int64_t(4))},
      {V("page"), V(int32_t(1))},
      {V("pageId"), V(pageId)},
      {V("targetId"), V(std::string(32, 'e'))},
      {V("archive"), V(engineArchive(paragraphs))},
      {V("markers"), V(markers)},
      {V("pageSize"), V(vexa::EncodableList{V(600.0), V(800.0)})},
      {V("corners"), V(vexa::EncodableList{point(0.1, 0.1), point(0.6, 0.1), point(0.6, 0.35), point(0.1, 0.35)})},
      {V("selection"), V(vexa::EncodableList{V(selection.first), V(selection.second)})},
      {V("opacity"), V(1.0)},
  };
}

inline QByteArray toBytes(const std::vector<uint8_t>& bytes) {
  // Copies the data, so the result may outlive the vector.
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace quillary_vexa::testing_support
