/*
 * Builds styled paragraphs, a font collection over files in QUILLARY_TEST_FONT_DIR, a pinned
 * screen density and a layout engine that computes its answers from a script. A test keeps a
 * shared EngineScript and passes it to scriptedEngines, whose factory gives the same script to
 * each engine it makes. The engines read their answers at call time and write what they were told
 * back into it. Changing the script after a paragraph is built therefore affects only later calls.
 */
#pragma once

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "windows/font_names.h"
#include "windows/native_paragraph.h"
#include "windows/screen_text_dpi.h"
#include "windows/system_font_collection.h"
#include "windows/text_font_resolver.h"

// Paragraphs, fonts over real DejaVu files and a scripted layout engine for the native
// paragraph tests.
namespace quillary::windows::testing {

// A file that cannot be opened gives an empty vector and no error, so a wrong font directory shows
// only in what callers make of the empty bytes.
inline std::vector<uint8_t> fontFileBytes(const char* name) {
  QFile file(QStringLiteral(QUILLARY_TEST_FONT_DIR "/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

// A few families over real font files: "DejaVu Sans" (regular and bold), "Serif Only" and
// "Mono Only" (regular), "Too Heavy" (a weight of 1000), and two regular families whose names are 31 and 32 UTF-16 units long.
class ParagraphFonts : public SystemFontCollection {
 public:
  ParagraphFonts() {
    add(u"DejaVu Sans", {{400, "DejaVuSans.ttf"}, {700, "DejaVuSans-Bold.ttf"}});
    add(u"Serif Only", {{400, "DejaVuSerif.ttf"}});
    add(u"Mono Only", {{400, "DejaVuSansMono.ttf"}});
    // The weight comes from this table and not from the file: the same bold file is listed as 700
    // above and as 1000 here.
    add(u"Too Heavy", {{1000, "DejaVuSans-Bold.ttf"}});
    add(std::u16string(31, u'F'), {{400, "DejaVuSans.ttf"}});
    add(std::u16string(32, u'G'), {{400, "DejaVuSans.ttf"}});
  }
  size_t familyCount() const override { return families_.size(); }
  // The pointer stays good for the collection's lifetime, because families_ grows only in the
  // constructor.
  const SystemFontFamily* family(size_t i) const override {
    return i < families_.size() ? &families_[i] : nullptr;
  }
  std::optional<size_t> findFamily(const std::u16string& name) const override {
    for (size_t i = 0; i < families_.size(); ++i) {
      // Compares only the first name of each family, and the first match wins.
      if (sameFontNameIgnoringCase(families_[i].names.front().second, name)) return i;
    }
    return std::nullopt;
  }
  SystemFontFaceData faceData(size_t family, size_t font) const override {
    SystemFontFaceData data;
    // Reads the file again on each call. A family and font pair that was never added makes at()
    // throw std::out_of_range.
    const std::vector<uint8_t> bytes = fontFileBytes(files_.at({family, font}).c_str());
    readFaceTables(bytes, 0, data);
    data.files = {bytes};
    return data;
  }

 private:
  void add(const std::u16string& name, std::vector<std::pair<uint16_t, std::string>> fonts) {
    SystemFontFamily f;
    f.names = {{"en-us", name}};
    for (const auto& [weight, file] : fonts) {
      SystemFont font;
      // The file name doubles as PostScript and full name, so families over the same file, such as
      // "DejaVu Sans" and the two long-named ones, share these names.
      font.postScriptNames = {{"en-us", utf16OfValidUtf8(file)}};
      font.fullNames = font.postScriptNames;
      font.weight = weight;
      // Both sizes are taken before the pushes below, so they equal the indexes the font and
      // family are about to get: the bold "DejaVu Sans" is {0, 1}. Pushing first would shift the
      // keys that faceData looks up.
      files_[{families_.size(), f.fonts.size()}] = file;
      f.fonts.push_back(font);
    }
    families_.push_back(f);
  }
  std::vector<SystemFontFamily> families_;
  std::map<std::pair<size_t, size_t>, std::string> files_;
};

inline std::unique_ptr<TextFontResolver> paragraphResolver() {
  return std::make_unique<TextFontResolver>(std::make_unique<ParagraphFonts>(), "DejaVu Sans");
}

inline text::TextStyle sansStyle(double size = 12) {
  text::TextStyle style;
  style.fontFamily = "DejaVu Sans";
  style.fontSize = size;
  return style;
}

// Makes one run per string. The underline of the given style is overwritten: three strings come
// out as off, on, off.
inline text::TextParagraph paragraphOf(std::vector<std::string> runs,
                                       const text::TextStyle& style = sansStyle()) {
  text::TextParagraph p;
  p.runs.clear();
  for (size_t i = 0; i < runs.size(); ++i) {
    text::TextStyle s = style;
    s.underline = i % 2 == 1;  // keeps neighbouring runs apart
    p.runs.push_back({runs[i], s});
  }
  return p;
}

inline std::vector<uint8_t> archiveOf(std::vector<text::TextParagraph> paragraphs) {
  return text::encodeRichTextArchive(text::RichText::validate(std::move(paragraphs)));
}

// Pins the layout density for a test and restores the screen's afterwards.
class DpiOverride {
 public:
  explicit DpiOverride(TextDeviceDpi dpi = {96, 96}) { setScreenTextDpiForTesting(dpi); }
  // Clears the override instead of going back to an earlier one, so an inner DpiOverride that ends
  // also ends the pin of an outer one.
  ~DpiOverride() { setScreenTextDpiForTesting(std::nullopt); }
  void set(TextDeviceDpi dpi) { setScreenTextDpiForTesting(dpi); }
};

// What the scripted engine answers. Units are 10 pixels wide; line i starts at
// lineStarts[i] and lies 20 pixels below the previous one.
struct EngineScript {
  // Unset, the import reports the whole input as consumed; set to an inner nullopt, it answers
  // nullopt itself.
  std::optional<std::optional<size_t>> consumed;  // set: the import's answer
  std::optional<std::u16string> readBack;         // set: the text read back
  bool paragraphFormatOk = true;
  bool charFormatOk = true;
  std::optional<int64_t> height = 40;
  // Needs at least one entry, in ascending order: lineOf and charFromPos index it without checking
  // for empty, and lineOf stops at the first later start.
  std::vector<int64_t> lineStarts{0};
  // Lets the count disagree with lineStarts; lineIndex still answers -1 for lines beyond the
  // vector.
  std::optional<int64_t> lineCount;  // set: overrides lineStarts.size()
  double caretHeight = 20;           // pixels
  double cellHeight = 20;
  bool rangePointsAvailable = true;
  std::optional<int64_t> hit;  // set: the hit test's answer
  bool drawOk = true;
  std::vector<int64_t> lineStartsAfterDraw;  // non-empty: painting moves the lines
  // Recorded.
  std::u16string text;
  EngineParagraphFormat paragraphFormat;
  // Grows with each setCharFormat call, across all engines on this script; the ranges passed along
  // are not kept.
  std::vector<EngineCharFormat> charFormats;
  ParagraphPixelGrid grid;
  int created = 0;
  int draws = 0;
};

class ScriptedEngine : public ParagraphEngine {
 public:
  ScriptedEngine(std::shared_ptr<EngineScript> script, const ParagraphPixelGrid& grid)
      : s_(std::move(script)) {
    // The newest engine's grid replaces the earlier one, and draw uses it even when an older
    // engine paints.
    s_->grid = grid;
    ++s_->created;
  }
  std::optional<size_t> importRtf(std::string_view rtf) override {
    // Input that cannot be parsed leaves the previous text in place, and the answer below does not
    // depend on it.
    if (auto text = readParagraphRtf(rtf)) s_->text = *text;
    return s_->consumed ? *s_->consumed : std::optional<size_t>(rtf.size());
  }
  std::u16string readText() override { return s_->readBack ? *s_->readBack : s_->text; }
  bool setParagraphFormat(const EngineParagraphFormat& f) override {
    s_->paragraphFormat = f;
    return s_->paragraphFormatOk;
  }
  bool setCharFormat(uint64_t, uint64_t, const EngineCharFormat& f) override {
    s_->charFormats.push_back(f);
    return s_->charFormatOk;
  }
  std::optional<int64_t> naturalHeight() override { return s_->height; }
  int64_t lineCount() override {
    return s_->lineCount ? *s_->lineCount : int64_t(s_->lineStarts.size());
  }
  int64_t lineIndex(int64_t line) override {
    return line >= 0 && line < int64_t(s_->lineStarts.size()) ? s_->lineStarts[size_t(line)] : -1;
  }
  EnginePoint positionOf(uint64_t offset) override {
    const size_t line = lineOf(offset);
    return {double(int64_t(offset) - s_->lineStarts[line]) * 10, double(line) * 20};
  }
  std::optional<EnginePoint> rangePoint(uint64_t offset, RangeCorner corner) override {
    if (!s_->rangePointsAvailable) return std::nullopt;
    const EnginePoint p = positionOf(offset);
    if (corner == RangeCorner::topLeft) return p;
    if (corner == RangeCorner::bottomLeft) return EnginePoint{p.x, p.y + s_->caretHeight};
    // A high surrogate starts a character of two units, so its right edge lies 20 pixels on
    // instead of 10. An offset at or past the end of the text counts as one unit.
    const bool pair = offset < s_->text.size() && s_->text[offset] >= 0xD800 && s_->text[offset] <= 0xDBFF;
    return EnginePoint{p.x + (pair ? 20 : 10), p.y + s_->cellHeight};
  }
  int64_t charFromPos(int32_t x, int32_t y) override {
    if (s_->hit) return *s_->hit;
    // Points above or below the text fall on the first or last line: with two lines, y 50 gives 2,
    // which is cut to 1. The x position is not limited to the line's length.
    const size_t line = std::min<size_t>(size_t(std::max(0, y / 20)), s_->lineStarts.size() - 1);
    return s_->lineStarts[line] + x / 10;
  }
  bool draw(QPainter& painter, int32_t updateBottom) override {
    ++s_->draws;
    // Opaque white over the whole client width gives tests a raster with known bytes, whatever the
    // text or its colour.
    painter.fillRect(QRectF(0, 0, s_->grid.clientRight, updateBottom), Qt::white);
    // Happens after the fill, so the lines differ only for whoever asks again once painting is
    // done.
    if (!s_->lineStartsAfterDraw.empty()) s_->lineStarts = s_->lineStartsAfterDraw;
    return s_->drawOk;
  }

 private:
  size_t lineOf(uint64_t offset) const {
    // Finds the last line that starts at or before the offset; an offset equal to a line start
    // belongs to that line, not to the one before.
    size_t line = 0;
    while (line + 1 < s_->lineStarts.size() && s_->lineStarts[line + 1] <= int64_t(offset)) ++line;
    return line;
  }
  std::shared_ptr<EngineScript> s_;
};

// The factory and its engines share ownership, so the script lives as long as any of them.
inline ParagraphEngineFactory scriptedEngines(std::shared_ptr<EngineScript> script) {
  return [script](const ParagraphPixelGrid& grid) {
    return std::make_unique<ScriptedEngine>(script, grid);
  };
}

}  // namespace quillary::windows::testing
