#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/polygon.h"
#include "drawing/formats/session_file.h"
#include "drawing/formats/session_records.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/session/text_highlights.h"
#include "text/rich_text.h"

// Drawings that each need one record feature, and helpers that write and patch session files
// byte by byte.
namespace quillary::drawing::testing {

inline const std::string kZeroSource(64, '0');

inline Mark identified(Mark mark, uint8_t seed) {
  mark.identity = identityOf(seed);
  return mark;
}

inline Mark storedComment() {
  Mark mark = storedStroke(kCommentKind, {{0.1, 0.1}, {0.3, 0.2}});
  mark.style = commentStyle();
  mark.noteText = "note";
  return mark;
}

inline Mark storedTextBox() {
  Mark mark = storedImage(nullptr);
  mark.kind = kTextBoxKind;
  mark.richText = std::make_shared<const text::RichText>();
  return mark;
}

inline Mark storedPencil() {
  Mark mark = storedPen();
  mark.kind = kPencilKind;
  mark.hasPencil = true;
  mark.pencilSettings = {1, 77, 1, 0.5, 0.5, 0.5};
  mark.pencilFrame = {{0, 0}, {1, 0}, {0, 1}};
  return mark;
}

inline Mark storedPolygon() {
  Mark mark = storedStroke(
      kPolygonKind, polygonPathPoints(std::vector<Point>{{0.1, 0.1}, {0.6, 0.1}, {0.3, 0.5}}));
  mark.pathKind = kCubicPath;
  return mark;
}

inline Mark storedHighlight() {
  return storedStroke(kTextHighlightKind, {{0.1, 0.1}, {0.4, 0.12}, {0.1, 0.13}, {0.3, 0.15}});
}

inline Mark storedTape(uint8_t pattern = 0) {
  Mark mark = storedStroke(kTapeKind, {{0.1, 0.7}, {0.5, 0.75}});
  mark.tapePattern = pattern;
  return mark;
}

// A closed straight-edged rectangle as a 13-point cubic outline.
inline Mark storedCubicRectangle() {
  const std::vector<Point> corners{{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}};
  Mark mark = storedRectangle();
  mark.pathKind = kCubicPath;
  mark.points = {corners[0]};
  for (size_t k = 0; k < 4; ++k) {
    const Point a = corners[k];
    const Point b = corners[(k + 1) % 4];
    mark.points.push_back(interpolate(a, b, kOneThird));
    mark.points.push_back(interpolate(a, b, kTwoThirds));
    mark.points.push_back(b);
  }
  return mark;
}

// A cubic pen stroke whose controls leave the unit square while its curve stays on the page.
inline Mark storedCubicPen() {
  Mark mark = storedStroke(kPenKind, {{0.1, 0.5}, {0.3, -0.2}, {0.6, 1.2}, {0.9, 0.5}});
  mark.pathKind = kCubicPath;
  return mark;
}

inline SessionContents onePageContents(std::vector<Mark> drawings = {},
                                       PageSize page = {612, 792}) {
  SessionContents contents;
  contents.source = kZeroSource;
  contents.pages = {page};
  contents.drawings = std::move(drawings);
  return contents;
}

// The file at any version, laid out without validation (identities as given).
inline std::vector<uint8_t> fileAtVersion(const SessionContents& contents, uint32_t version) {
  std::vector<Uuid> pageIds = contents.pageIdentities;
  if (pageIds.empty()) {
    for (size_t k = 0; k < contents.pages.size(); ++k) {
      Uuid id = identityOf(static_cast<uint8_t>(200 + k));
      pageIds.push_back(id);
    }
  }
  return writeSessionFile(contents, version, buildSessionAssetTable(contents.drawings), pageIds);
}

// Recomputes the trailer after the payload was changed.
inline std::vector<uint8_t> resealed(std::vector<uint8_t> file) {
  const size_t payload = file.size() - 64;
  const std::string digest = sha256Hex(std::span<const uint8_t>(file.data(), payload));
  std::copy(digest.begin(), digest.end(), file.begin() + payload);
  return file;
}

inline void putLittleEndian(std::vector<uint8_t>& file, size_t offset, uint64_t value,
                            size_t count) {
  for (size_t i = 0; i < count; ++i) {
    file.at(offset + i) = static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0);
  }
}

// Where an identity's 16 bytes first stand in the file.
inline size_t offsetOf(const std::vector<uint8_t>& file, const Uuid& id) {
  const auto found = std::search(file.begin(), file.end(), id.begin(), id.end());
  return static_cast<size_t>(found - file.begin());
}

inline SessionContents decodeOnePage(std::span<const uint8_t> file, PageSize page = {612, 792},
                                     uint32_t geometryMode = kExactGeometry) {
  return decodeDrawingSession(file, kZeroSource, {page}, geometryMode);
}

// Every stored field of a drawing, as a version-27 record writes it.
inline std::vector<uint8_t> recordBytes(const Mark& mark) {
  std::vector<uint8_t> out;
  writeDrawingRecord(out, mark, 27, mark.image ? 1 : 0);
  return out;
}

}  // namespace quillary::drawing::testing
